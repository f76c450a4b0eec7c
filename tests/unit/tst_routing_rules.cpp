#include "base/preferences.h"
#include "services/singbox/config_builder.h"
#include "services/singbox/routing_rule.h"
#include "support/json_diff.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using corvana::Preferences;
using corvana::RoutingRule;
using corvana::RoutingRuleStore;
using corvana::SingboxConfigBuilder;
using json = nlohmann::ordered_json;

namespace {

const QString kRulesKey = QStringLiteral("custom_routing_rules");

RoutingRule rule(
    const char *type, const char *value, const char *outbound, bool enabled = true, const char *comment = "")
{
    RoutingRule r;
    r.type = QString::fromUtf8(type);
    r.value = QString::fromUtf8(value);
    r.comment = QString::fromUtf8(comment);
    r.outbound = QString::fromUtf8(outbound);
    r.enabled = enabled;
    return r;
}

QString describe(const QList<RoutingRule> &rules)
{
    json list = json::array();
    for (const RoutingRule &r : rules)
        list.push_back(r.toJson());
    return QString::fromStdString(list.dump());
}

} // namespace

class TestRoutingRules : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString prefsPath() const { return m_dir.filePath(QStringLiteral("preferences.ini")); }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QFile::remove(prefsPath());
    }

    void valueCheck_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("piece");
        auto ok = [](const char *type, const char *value) {
            QTest::addRow("%s ok: %s", type, value) << type << value << QString() << QString();
        };
        auto bad = [](const char *type, const char *value, const char *reason, const char *piece) {
            QTest::addRow("%s refused: %s", type, value) << type << value << reason << piece;
        };
        ok("ip_cidr", "192.168.0.0/16");
        ok("ip_cidr", "10.0.0.1");
        ok("ip_cidr", "0.0.0.0/0, 255.255.255.255/32");
        ok("ip_cidr", "2001:db8::/32\n::1/128");
        ok("ip_cidr", "fe80::1");
        bad("ip_cidr", "999.1.1.1/40", "routing.invalid_cidr", "999.1.1.1/40");
        bad("ip_cidr", "10.0.0.0/8, 10.0.0.0/33", "routing.invalid_cidr", "10.0.0.0/33");
        bad("ip_cidr", "2001:db8::/129", "routing.invalid_cidr", "2001:db8::/129");
        bad("ip_cidr", "10.1", "routing.invalid_cidr", "10.1");
        bad("ip_cidr", "01.2.3.4", "routing.invalid_cidr", "01.2.3.4");
        bad("ip_cidr", "10.0.0.0/", "routing.invalid_cidr", "10.0.0.0/");
        bad("ip_cidr", "10.0.0.0/-1", "routing.invalid_cidr", "10.0.0.0/-1");
        bad("ip_cidr", "example.com", "routing.invalid_cidr", "example.com");
        ok("domain", "www.example.com");
        ok("domain", "xn--fiqs8s.example, 例子.中国");
        ok("domain", "_dmarc.example.com");
        bad("domain", "exa mple.com", "routing.invalid_domain", "exa mple.com");
        bad("domain", "-bad.example.com", "routing.invalid_domain", "-bad.example.com");
        bad("domain", "a..b", "routing.invalid_domain", "a..b");
        bad("domain", "http://example.com", "routing.invalid_domain", "http://example.com");
        bad("domain", ".example.com", "routing.invalid_domain", ".example.com");
        ok("domain_suffix", ".example.com");
        ok("domain_suffix", "cn");
        bad("domain_suffix", "example.com/path", "routing.invalid_domain", "example.com/path");
        bad("domain_suffix", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com",
            "routing.invalid_domain", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com");
        ok("domain_keyword", "google");
        bad("domain_keyword", "goo gle", "routing.invalid_keyword", "goo gle");
        ok("domain_regex", "^(.+\\.)?example\\.com$");
        bad("domain_regex", "(unclosed", "routing.invalid_regex", "(unclosed");
        ok("process_name", "chrome.exe, firefox-esr");
        bad("process_name", "/usr/bin/curl", "routing.invalid_process", "/usr/bin/curl");
        bad("process_name", "C:\\Tools\\app.exe", "routing.invalid_process", "C:\\Tools\\app.exe");
        ok("package_name", "com.example.app, firefox-esr.desktop");
        bad("package_name", "com example", "routing.invalid_package", "com example");
        ok("port", "443, 8000:8080");
        bad("port", "0", "routing.invalid_port", "0");
        bad("port", "65536", "routing.invalid_port", "65536");
        bad("port", "9000:8000", "routing.invalid_port", "9000:8000");
        bad("domain", " , \n ", "routing.value_empty", "");
        // Kinds it does not know are the configuration builder's business.
        ok("geosite", "anything goes");
    }
    void valueCheck()
    {
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        QFETCH(QString, piece);
        const auto problem = corvana::checkRuleValue(type, value);
        if (reason.isEmpty()) {
            QVERIFY2(!problem, qPrintable(problem ? problem->reasonKey + u' ' + problem->value : QString()));
        } else {
            QVERIFY(problem);
            QCOMPARE(problem->reasonKey, reason);
            QCOMPARE(problem->value, piece);
        }
    }

    void translation_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QString>("expected");
        QTest::addRow("comma, blank, empty line and newline")
            << R"([{"type":"domain_suffix","value":"a.com, b.com\n\nc.com","outbound":"direct"}])"
            << R"([{"domain_suffix":["a.com","b.com","c.com"],"outbound":"direct"}])";
        QTest::addRow("Windows line ends and blanks around the kind")
            << R"([{"type":" ip_cidr ","value":"10.0.0.0/8\r\n192.168.0.0/16\r\n","outbound":"proxy"}])"
            << R"([{"ip_cidr":["10.0.0.0/8","192.168.0.0/16"],"outbound":"节点选择"}])";
        QTest::addRow("only commas and blanks") << R"([{"type":"domain","value":" , ,\n ,","outbound":"direct"}])"
                                                << "[]";
        QTest::addRow("unknown kind") << R"([{"type":"ip","value":"1.1.1.1","outbound":"direct"}])"
                                      << "[]";
        QTest::addRow("block rejects without an outbound")
            << R"([{"type":"domain_keyword","value":"ads","outbound":"block"}])"
            << R"([{"domain_keyword":["ads"],"action":"reject"}])";
        QTest::addRow("reject, absent and odd outbounds go through the selector")
            << R"([{"type":"process_name","value":"a.exe","outbound":"reject"},{"type":"package_name","value":"com.x"},)"
               R"({"type":"domain","value":"d.com","outbound":7}])"
            << R"([{"process_name":["a.exe"],"outbound":"节点选择"},{"package_name":["com.x"],"outbound":"节点选择"},)"
               R"({"domain":["d.com"],"outbound":"节点选择"}])";
        QTest::addRow("only the boolean false disables")
            << R"([{"type":"domain","value":"off.com","enabled":false},{"type":"domain","value":"text.com","enabled":"false"},)"
               R"({"type":"domain","value":"on.com","enabled":true},{"type":"domain","value":"missing.com"}])"
            << R"([{"domain":["text.com"],"outbound":"节点选择"},{"domain":["on.com"],"outbound":"节点选择"},)"
               R"({"domain":["missing.com"],"outbound":"节点选择"}])";
        QTest::addRow("values passed as written, order kept")
            << R"([{"type":"ip_cidr","value":"999.1.1.1/99","outbound":"direct"},{"type":"domain","value":".","outbound":"block"}])"
            << R"([{"ip_cidr":["999.1.1.1/99"],"outbound":"direct"},{"domain":["."],"action":"reject"}])";
        QTest::addRow("maps that are not rules") << R"([null,"domain",[1],{}])"
                                                 << "[]";
    }

    void translation()
    {
        QFETCH(QString, rules);
        QFETCH(QString, expected);
        const json input = json::parse(rules.toStdString());
        const auto translated
            = SingboxConfigBuilder::buildCustomRouteRules(std::vector<json>(input.begin(), input.end()));
        CORVANA_COMPARE_JSON(json(translated), json::parse(expected.toStdString()));
    }

    void fromJson_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::addRow("complete")
            << R"({"type":"domain","value":"a.com","comment":"c","outbound":"block","enabled":false})"
            << R"({"type":"domain","value":"a.com","comment":"c","outbound":"block","enabled":false})";
        QTest::addRow("empty object") << "{}"
                                      << R"({"type":"","value":"","comment":"","outbound":"proxy","enabled":true})";
        QTest::addRow("reject reads back as proxy")
            << R"({"type":"domain","value":"a.com","outbound":"reject"})"
            << R"({"type":"domain","value":"a.com","comment":"","outbound":"proxy","enabled":true})";
        QTest::addRow("members out of order, texts of other values, enabled as text")
            << R"({"enabled":"false","outbound":"direct","comment":null,"value":42,"type":"ip_cidr"})"
            << R"({"type":"ip_cidr","value":"42","comment":"","outbound":"direct","enabled":true})";
    }

    void fromJson()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        CORVANA_COMPARE_JSON(
            RoutingRule::fromJson(json::parse(stored.toStdString())).toJson(), json::parse(expected.toStdString()));
    }

    void loadReadsWhatIsStored_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");
        QTest::addRow("nothing stored") << QVariant() << "[]";
        QTest::addRow("empty text") << QVariant(QString()) << "[]";
        QTest::addRow("not JSON") << QVariant(QStringLiteral("[{\"type\":")) << "[]";
        QTest::addRow("an object") << QVariant(QStringLiteral("{}")) << "[]";
        QTest::addRow("elements that are not objects are skipped")
            << QVariant(QStringLiteral(R"([1,"x",null,{"type":"domain","value":"a.com"},[],{"outbound":"direct"}])"))
            << R"([{"type":"domain","value":"a.com","comment":"","outbound":"proxy","enabled":true},)"
               R"({"type":"","value":"","comment":"","outbound":"direct","enabled":true}])";
    }

    void loadReadsWhatIsStored()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        Preferences prefs(prefsPath());
        if (stored.isValid())
            prefs.settings().setValue(kRulesKey, stored);
        QCOMPARE(describe(RoutingRuleStore(prefs).load()),
            QString::fromStdString(json::parse(expected.toStdString()).dump()));
    }

    // Values full of the characters an INI file treats specially survive a restart.
    void savedRulesSurviveARestart()
    {
        const QList<RoutingRule> rules = {
            rule("domain_suffix", "a.com, b.com\n\nc.com", "direct", true, "公司; \"内网\" = yes"),
            rule("ip_cidr", "10.0.0.0/8", "block", false),
            rule("process_name", "C:\\Program Files\\app.exe", "proxy", true, "#not a comment"),
        };
        {
            Preferences prefs(prefsPath());
            RoutingRuleStore(prefs).save(rules);
        }
        Preferences reopened(prefsPath());
        RoutingRuleStore store(reopened);
        QCOMPARE(describe(store.load()), describe(rules));

        // Saving replaces the whole list.
        store.save({rules.at(1)});
        QCOMPARE(describe(RoutingRuleStore(reopened).load()), describe({rules.at(1)}));
        store.save({});
        QCOMPARE(store.load().size(), 0);
    }

    void loadForConfigKeepsTheEnabledRulesInOrder()
    {
        Preferences prefs(prefsPath());
        RoutingRuleStore store(prefs);
        store.save({rule("domain", "one.com", "direct"), rule("domain", "two.com", "block", false),
            rule("domain_keyword", "three", "proxy")});
        CORVANA_COMPARE_JSON(json(store.loadForConfig()), json::parse(R"([
            {"type":"domain","value":"one.com","comment":"","outbound":"direct","enabled":true},
            {"type":"domain_keyword","value":"three","comment":"","outbound":"proxy","enabled":true}])"));
    }

    // A rule list that could not be written must not look saved.
    void saveFailureIsReported()
    {
        // A regular file where the preference file's directory should be: no one can write there.
        const QString blocker = m_dir.filePath(QStringLiteral("not-a-directory"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        Preferences prefs(blocker + QStringLiteral("/preferences.ini"));
        RoutingRuleStore store(prefs);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.save({rule("domain", "a.com", "direct")}));
    }
};

QTEST_GUILESS_MAIN(TestRoutingRules)
#include "tst_routing_rules.moc"
