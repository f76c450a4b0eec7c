/*
 * Holds checkCoreDocument and guardCoreDocumentFile to the configurations SingboxConfigBuilder
 * produces: what the builder writes must pass, and small departures from it must not. build()
 * turns a broad node list into JSON text, tests parse and alter that text, and check() hands the
 * result to the guard. The verdict is then judged by its accepted flag, its reason and its
 * rewritten document. A reason about a member starts with that member's path, and the tests pin
 * this wording. Tests that depend on the raw text, such as a key given twice, call the guard
 * directly.
 */
#include "platform/core_document_guard.h"
#include "services/singbox/config_builder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using corvana::ConfigInputs;
using corvana::NodeList;
using corvana::NodeRecord;
using corvana::SingboxConfigBuilder;
using corvana::guard::checkCoreDocument;
using corvana::guard::GuardVerdict;
using json = nlohmann::ordered_json;

namespace {

// A fixture that cannot be opened ends the whole program through qFatal instead of failing a
// single test. Malformed JSON throws from parse.
json readFixture(const QString &name)
{
    // The two adjacent literals are joined at compile time, so CORVANA_SOURCE_DIR has to be
    // defined as a string literal, not as a bare path.
    QFile file(QStringLiteral(CORVANA_SOURCE_DIR "/tests/data/core_config/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return json::parse(file.readAll().toStdString());
}

// The fixture's nodes (VLESS, VMess, Trojan, Hysteria2, Shadowsocks, AnyTLS) and the kinds the
// fixture lacks: WireGuard, transports, REALITY and plugins.
NodeList everyKindOfNode()
{
    const json fixture = readFixture(QStringLiteral("nodes.json"));
    // The fixture must be a JSON array: each element becomes one node, in file order.
    NodeList nodes(fixture.begin(), fixture.end());
    // The extra nodes go after the fixture's own. refusals_data() addresses an outbound by its
    // position in the built document (/outbounds/8), so inserting or reordering nodes can change
    // which entry those rows hit.
    nodes.push_back(
        json::parse("{\"name\":\"wg\",\"protocol\":\"wireguard\",\"address\":\"10.1.1.1\",\"port\":51820,"
                    "\"rawConfig\":{\"private-key\":\"a\",\"public-key\":\"b\",\"reserved\":[1,2,3],\"mtu\":1400}}"));
    nodes.push_back(json::parse(
        "{\"name\":\"ws\",\"protocol\":\"vmess\",\"address\":\"v.example.net\",\"port\":443,"
        "\"uuid\":\"u\",\"rawConfig\":{\"net\":\"ws\",\"path\":\"/p\",\"host\":\"h.example.net\",\"tls\":\"tls\"}}"));
    // One node covers two features: net selects grpc while security selects reality.
    nodes.push_back(json::parse("{\"name\":\"grpc\",\"protocol\":\"vless\",\"address\":\"g.example.net\",\"port\":443,"
                                "\"uuid\":\"u\",\"rawConfig\":{\"net\":\"grpc\",\"serviceName\":\"s\",\"security\":"
                                "\"reality\",\"pbk\":\"k\",\"sid\":\"1\",\"fp\":\"chrome\"}}"));
    // Here host is an array, while the ws node above gives it as a single string, so the builder
    // meets both shapes.
    nodes.push_back(json::parse("{\"name\":\"h2\",\"protocol\":\"trojan\",\"address\":\"t.example.net\",\"port\":443,"
                                "\"rawConfig\":{\"net\":\"h2\",\"host\":[\"a\",\"b\"],\"path\":\"/x\"}}"));
    // The plugin name is split across two literals and reads obfs-local once they are joined.
    nodes.push_back(json::parse("{\"name\":\"ss\",\"protocol\":\"ss\",\"address\":\"s.example.net\",\"port\":8388,"
                                "\"rawConfig\":{\"method\":\"aes-128-gcm\",\"password\":\"p\",\"plugin\":\"obfs-"
                                "local\",\"plugin_opts\":\"obfs=http\"}}"));
    nodes.push_back(
        json::parse("{\"name\":\"hy\",\"protocol\":\"hysteria2\",\"address\":\"h.example.net\",\"port\":443,"
                    "\"rawConfig\":{\"obfs\":\"salamander\",\"obfs-password\":\"o\"}}"));
    return nodes;
}

// Returns the configuration as JSON text. The folder and the separator are independent arguments,
// which lets a test build a document whose paths do not suit the platform the guard is told about.
QByteArray build(bool tun, bool lan, bool rules, const QString &dir, QChar separator)
{
    ConfigInputs inputs;
    inputs.tunMode = tun;
    inputs.allowLan = lan;
    // LAN access as the client writes it: its own inbound for other machines, with an account.
    if (lan)
        inputs.lanUser
            = corvana::InboundUser{QStringLiteral("lan-a1b2c3d4"), QStringLiteral("Pw0rdPw0rdPw0rdPw0rdPw0r")};
    inputs.dataDir = dir;
    inputs.pathSeparator = separator;
    inputs.secret = QStringLiteral("secret");
    // Without this step customRules keeps its default, so the caller's flag alone decides whether
    // the fixture's rules take part.
    if (rules) {
        const json list = readFixture(QStringLiteral("rules.json"));
        inputs.customRules.assign(list.begin(), list.end());
    }
    return SingboxConfigBuilder::buildConfigForNodes(everyKindOfNode(), inputs);
}

const QString kLinuxDir = QStringLiteral("/var/lib/corvana");
// Each doubled backslash is one character in the string. The expected reason in
// windowsPathsUseTheirOwnSeparator() spells the same folder and has to change with it.
const QString kWindowsDir = QStringLiteral("C:\\ProgramData\\Corvana\\runtime");

// Serializes a parsed value before checking it, so the text is always well formed. Comments or
// broken syntax cannot be expressed this way; tests for those pass their own text to
// checkCoreDocument.
GuardVerdict check(const json &document, const QString &dir = kLinuxDir, char separator = '/')
{
    const std::string text = document.dump();
    return checkCoreDocument(text, dir.toStdString(), separator);
}

} // namespace

// Qt Test runs each private slot as a test and, before a slot X, calls X_data if there is one,
// then runs X once for each row. The two names must stay in step, or the test loses its table.
class TestCoreDocumentGuard : public QObject
{
    Q_OBJECT

private slots:
    void acceptsWhatTheClientWrites_data()
    {
        // Column names and types must match the QFETCH lines in the test body; a mismatch shows up
        // only at run time.
        QTest::addColumn<bool>("tun");
        QTest::addColumn<bool>("lan");
        QTest::addColumn<bool>("rules");
        QTest::addColumn<bool>("windows");
        // clang-format off
        QTest::addRow("TUN") << true << false << false << false;
        QTest::addRow("TUN, LAN access, user rules") << true << true << true << false;
        QTest::addRow("system proxy") << false << false << false << false;
        QTest::addRow("system proxy, user rules") << false << false << true << false;
        QTest::addRow("system proxy, LAN access") << false << true << false << false;
        // The windows flag switches folder and separator together, and builder and guard both
        // receive the same pair.
        QTest::addRow("TUN on Windows, user rules") << true << false << true << true;
        // clang-format on
    }

    void acceptsWhatTheClientWrites()
    {
        QFETCH(bool, tun);
        QFETCH(bool, lan);
        QFETCH(bool, rules);
        QFETCH(bool, windows);
        const QString dir = windows ? kWindowsDir : kLinuxDir;
        const char separator = windows ? '\\' : '/';
        const QByteArray text = build(tun, lan, rules, dir, QChar::fromLatin1(separator));
        json document = json::parse(text.toStdString());
        // Replaces the users of the last inbound, so this relies on the builder placing the mixed
        // inbound at the end of the list.
        if (lan) {
            // The credentials LAN access puts on the mixed inbound.
            document["inbounds"].back()["users"] = json::parse("[{\"username\":\"u\",\"password\":\"p\"}]");
        }
        const GuardVerdict verdict = check(document, dir, separator);
        // The guard's reason is the failure message, so a newly written member that the guard does
        // not know is named in the test output.
        QVERIFY2(verdict.accepted, verdict.reason.c_str());
        QVERIFY(verdict.reason.empty());
        // Both sides are compared as parsed values, so spacing may differ, but the guard must not
        // drop, add or alter a member of an accepted document.
        QCOMPARE(json::parse(verdict.document), document);
    }

    void pathsMustBeTheCoresFilesInItsFolder_data()
    {
        QTest::addColumn<QString>("cachePath");
        QTest::addColumn<bool>("accepted");
        // clang-format off
        QTest::addRow("its cache") << "/var/lib/corvana/cache.db" << true;
        // The cache path equals the one in the row above. What differs is the folder given to the
        // guard: the test body looks for the tag prefix "trailing" and appends a slash, so
        // renaming this row would silently remove its purpose.
        QTest::addRow("trailing separator on the folder is the same folder") << "/var/lib/corvana/cache.db" << true;
        QTest::addRow("relative") << "cache.db" << false;
        // Resolved, this path leads back to the accepted cache file, yet it must be refused: the
        // spelling counts, not the place it ends up at. The doubled separator below is the same
        // case.
        QTest::addRow("climbing out") << "/var/lib/corvana/../corvana/cache.db" << false;
        QTest::addRow("another folder") << "/tmp/cache.db" << false;
        QTest::addRow("doubled separator") << "/var/lib/corvana//cache.db" << false;
        QTest::addRow("another file in the folder") << "/var/lib/corvana/config.json" << false;
        // The folder is right and the name has the form of a rule set file, but this member may
        // name only the cache.
        QTest::addRow("a rule set's name") << "/var/lib/corvana/geoip-cn.srs" << false;
        QTest::addRow("empty") << "" << false;
        // clang-format on
    }

    void pathsMustBeTheCoresFilesInItsFolder()
    {
        QFETCH(QString, cachePath);
        QFETCH(bool, accepted);
        json document = json::parse(build(true, false, false, kLinuxDir, u'/').toStdString());
        // Only this member changes in a document that otherwise passes, so a refusal can come from
        // nothing but the path.
        document["experimental"]["cache_file"]["path"] = cachePath.toStdString();
        const bool trailing = QByteArray(QTest::currentDataTag()).startsWith("trailing");
        const GuardVerdict verdict = check(document, trailing ? kLinuxDir + u'/' : kLinuxDir);
        QCOMPARE(verdict.accepted, accepted);
        // rfind with start position 0 can match only at the beginning, which makes this a prefix
        // test. The wording after the colon is left open.
        if (!accepted)
            QVERIFY2(verdict.reason.rfind("experimental.cache_file.path: ", 0) == 0, verdict.reason.c_str());
    }

    void windowsPathsUseTheirOwnSeparator()
    {
        // The builder joins with a slash while the guard is told to expect a backslash. The path
        // becomes C:\ProgramData\Corvana\runtime/cache.db: the right folder and file name, refused
        // for one character.
        const QByteArray text = build(true, false, false, kWindowsDir, u'/');
        const GuardVerdict verdict = checkCoreDocument(text.toStdString(), kWindowsDir.toStdString(), '\\');
        QVERIFY(!verdict.accepted);
        QCOMPARE(verdict.reason,
            std::string(
                "experimental.cache_file.path: \"C:\\ProgramData\\Corvana\\runtime/cache.db\" is not one of the "
                "core's files in C:\\ProgramData\\Corvana\\runtime"));
    }

    // Each row sets one value at a JSON pointer. The value is JSON text, so strings carry their
    // own quotes, and the reason is the expected beginning of the guard's message.
    void refusals_data()
    {
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("reason");
        // clang-format off
        QTest::addRow("log file") << "/log/output" << QByteArray("\"/root/x\"") << "log.output: a log file is not allowed";
        // Members outside the known set are refused even when they name no file or address, so a
        // new builder option needs a matching entry in the guard.
        QTest::addRow("log timestamp") << "/log/timestamp" << QByteArray("true") << "log.timestamp: unknown member";
        QTest::addRow("UI folder") << "/experimental/clash_api/external_ui" << QByteArray("\"/\"") << "experimental.clash_api.external_ui: serving or downloading a user interface is not allowed";
        QTest::addRow("UI download") << "/experimental/clash_api/external_ui_download_detour" << QByteArray("\"direct\"") << "experimental.clash_api.external_ui_download_detour: serving or downloading a user interface is not allowed";
        QTest::addRow("controller elsewhere") << "/experimental/clash_api/external_controller" << QByteArray("\"127.0.0.2:9090\"") << "experimental.clash_api.external_controller: the control API must listen on 127.0.0.1";
        // The address is right here, so the check gets as far as the port: 99999 is above the
        // highest port, 65535, and yields a different reason.
        QTest::addRow("controller port") << "/experimental/clash_api/external_controller" << QByteArray("\"127.0.0.1:99999\"") << "experimental.clash_api.external_controller: is no port on 127.0.0.1";
        // Replaces the whole cache_file object, which removes its path. A missing path and one of
        // the wrong type, in the next row, have separate reasons.
        QTest::addRow("cache without path") << "/experimental/cache_file" << QByteArray("{\"enabled\":true}") << "experimental.cache_file.path: missing";
        QTest::addRow("cache as object") << "/experimental/cache_file/path" << QByteArray("{\"a\":1}") << "experimental.cache_file.path: is not a path";
        QTest::addRow("V2Ray API") << "/experimental/v2ray_api" << QByteArray("{}") << "experimental.v2ray_api: unknown member";
        QTest::addRow("remote rule set") << "/route/rule_set/0/type" << QByteArray("\"remote\"") << "route.rule_set[0].type: remote rule sets are not allowed";
        QTest::addRow("inline rule set") << "/route/rule_set/0/type" << QByteArray("\"inline\"") << "route.rule_set[0].type: rule set type \"inline\" is not allowed";
        QTest::addRow("rule set url") << "/route/rule_set/0/url" << QByteArray("\"http://127.0.0.1/x.srs\"") << "route.rule_set[0].url: unknown member";
        // The expected text stops at the colon, so this row pins the member but not the
        // explanation that follows.
        QTest::addRow("rule set elsewhere") << "/route/rule_set/1/path" << QByteArray("\"/etc/shadow\"") << "route.rule_set[1].path:";
        // For a DNS server the tls member itself is unknown, so the reason stops there. An
        // outbound may have tls, so the outbound row further down is refused one level deeper, at
        // certificate_path.
        QTest::addRow("DNS over TLS file") << "/dns/servers/0/tls" << QByteArray("{\"certificate_path\":\"/etc/shadow\"}") << "dns.servers[0].tls: unknown member";
        QTest::addRow("DNS hosts file") << "/dns/servers/0/type" << QByteArray("\"hosts\"") << "dns.servers[0].type: DNS server type \"hosts\" is not allowed";
        QTest::addRow("outbound TLS file") << "/outbounds/8/tls/certificate_path" << QByteArray("\"/etc/shadow\"") << "outbounds[8].tls.certificate_path: unknown member";
        QTest::addRow("outbound detour") << "/outbounds/8/detour" << QByteArray("\"direct\"") << "outbounds[8].detour: unknown member";
        QTest::addRow("SSH outbound") << "/outbounds/8/type" << QByteArray("\"ssh\"") << "outbounds[8].type: outbound type \"ssh\" is not allowed";
        QTest::addRow("server as object") << "/outbounds/8/server" << QByteArray("{\"path\":\"/etc/shadow\"}") << "outbounds[8].server: is not a plain value";
        QTest::addRow("tun platform") << "/inbounds/0/platform" << QByteArray("{}") << "inbounds[0].platform: unknown member";
        QTest::addRow("route action") << "/route/rules/0/action" << QByteArray("\"route-options\"") << "route.rules[0].action: action is not allowed";
        // Even an empty array is refused: the presence of the member decides, not its content.
        QTest::addRow("endpoints") << "/endpoints" << QByteArray("[]") << "endpoints: unknown member";
        QTest::addRow("services") << "/services" << QByteArray("[]") << "services: unknown member";
        QTest::addRow("certificate store") << "/certificate" << QByteArray("{\"certificate_path\":[\"/etc/shadow\"]}") << "certificate: unknown member";
        // clang-format on
    }

    void refusals()
    {
        QFETCH(QString, pointer);
        QFETCH(QByteArray, value);
        QFETCH(QString, reason);
        json document = json::parse(build(true, false, true, kLinuxDir, u'/').toStdString());
        // Indexing by pointer creates an object member that does not exist yet, so the same line
        // can overwrite a value such as a type or add one such as /services.
        document[json::json_pointer(pointer.toStdString())] = json::parse(value.toStdString());
        const GuardVerdict verdict = check(document);
        QVERIFY(!verdict.accepted);
        // A refused verdict carries no document, so a caller has nothing to write out by mistake.
        QVERIFY(verdict.document.empty());
        QVERIFY2(verdict.reason.rfind(reason.toStdString(), 0) == 0, verdict.reason.c_str());
        // The reason must stay on a single line.
        QVERIFY(verdict.reason.find('\n') == std::string::npos);
    }

    // Rules that match sources (LAN access refusing other hosts' private destinations) are
    // matchers like any other; a nested member is checked as closely as a top-level one.
    void nestedRouteRules_data()
    {
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<QString>("reason"); // empty: accepted
        // clang-format off
        QTest::addRow("LAN hosts kept off private destinations")
            << QByteArray("{\"type\":\"logical\",\"mode\":\"and\",\"rules\":[{\"source_ip_cidr\":[\"127.0.0.0/8\",\"::1/128\"],\"invert\":true},"
                          "{\"ip_is_private\":true}],\"action\":\"reject\"}") << "";
        // Matching on the inbound's account name is allowed, and an accepted row must leave the
        // reason empty.
        QTest::addRow("inbound user") << QByteArray("{\"auth_user\":[\"u\"],\"inbound\":[\"mixed-in\"],\"outbound\":\"proxy\"}") << "";
        QTest::addRow("nested unknown matcher")
            << QByteArray("{\"type\":\"logical\",\"mode\":\"or\",\"rules\":[{\"process_path\":[\"/x\"]}],\"outbound\":\"direct\"}")
            << "route.rules[8].rules[0].process_path: unknown member";
        QTest::addRow("nested rule that is no object") << QByteArray("{\"type\":\"logical\",\"mode\":\"or\",\"rules\":[1],\"outbound\":\"direct\"}")
            << "route.rules[8].rules[0]: is not an object";
        QTest::addRow("route options action") << QByteArray("{\"ip_is_private\":true,\"action\":\"route-options\"}")
            << "route.rules[8].action: action is not allowed";
        // clang-format on
    }

    void nestedRouteRules()
    {
        QFETCH(QByteArray, rule);
        QFETCH(QString, reason);
        json document = json::parse(build(true, true, false, kLinuxDir, u'/').toStdString());
        // The built rules occupy indexes 0 to 7, so the rule pushed next is the route.rules[8] of
        // the expected reasons. If the builder's rule count changes, this line fails first and
        // those reasons need new numbers.
        QCOMPARE(document["route"]["rules"].size(), std::size_t(8));
        document["route"]["rules"].push_back(json::parse(rule.toStdString()));
        const GuardVerdict verdict = check(document);
        QCOMPARE(verdict.accepted, reason.isEmpty());
        QCOMPARE(QString::fromStdString(verdict.reason), reason);
    }

    // The core reads what was checked, not the text as sent: with a key twice, the one the
    // checker kept is the one written out.
    void writesTheCheckedDocumentAnew()
    {
        const std::string dir = kLinuxDir.toStdString();
        // The later log object wins, so its output member is found although the first one is
        // harmless.
        const GuardVerdict hidden
            = checkCoreDocument("{\"log\":{\"level\":\"warn\"},\"log\":{\"output\":\"/root/x\"}}", dir, '/');
        QVERIFY(!hidden.accepted);
        QCOMPARE(hidden.reason, std::string("log.output: a log file is not allowed"));
        // The same two objects in reverse order: output sits in the discarded one, so the document
        // passes and the rewritten text must not contain it.
        const GuardVerdict kept
            = checkCoreDocument("{\"log\":{\"output\":\"/root/x\"},\"log\":{\"level\":\"warn\"}}", dir, '/');
        QVERIFY2(kept.accepted, kept.reason.c_str());
        QCOMPARE(json::parse(kept.document), json::parse("{\"log\":{\"level\":\"warn\"}}"));
        QCOMPARE(
            checkCoreDocument("{\"log\": /* c */ {}}", dir, '/').reason, std::string("the document is not valid JSON"));
        // JSON decodes the escape into a real line break inside the key. The reason shows a
        // question mark in its place, which keeps it on one line.
        QCOMPARE(checkCoreDocument("{\"a\\nb\":1}", dir, '/').reason, std::string("a?b: unknown member"));
    }

    void fileIsReplacedOnlyWhenAccepted()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("config.json"));
        // The local QFile closes when the lambda returns, so the bytes are on disk before the
        // guard opens the path. QVERIFY expands to a bare return, so the lambda must return void.
        const auto write = [&](const QByteArray &bytes) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        };
        write("{\"log\":{\"output\":\"/root/x\"},\"log\":{\"level\":\"warn\"}}");
        GuardVerdict verdict = corvana::guard::guardCoreDocumentFile(path.toStdString(), "/var/lib/corvana", '/');
        QVERIFY(verdict.accepted);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file now holds the checked document: the first log object, present in the bytes
        // written above, is gone.
        QCOMPARE(json::parse(file.readAll().toStdString()), json::parse("{\"log\":{\"level\":\"warn\"}}"));
        // The same QFile object is opened again below, and open fails on one that is still open.
        file.close();
        write("{\"log\":{\"output\":\"/root/x\"}}");
        verdict = corvana::guard::guardCoreDocumentFile(path.toStdString(), "/var/lib/corvana", '/');
        QVERIFY(!verdict.accepted);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Raw bytes are compared here, not parsed values, because a refused file has to stay
        // exactly as it was.
        QCOMPARE(file.readAll(), QByteArray("{\"log\":{\"output\":\"/root/x\"}}"));
        // No additional listed file may be left beside the document after either the accepted or
        // the refused run.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("config.json")});
        verdict = corvana::guard::guardCoreDocumentFile(dir.filePath(QStringLiteral("none")).toStdString(), "/x", '/');
        QCOMPARE(verdict.reason, std::string("cannot read the document"));
    }
};

// Starts the tests without a GUI application, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCoreDocumentGuard)
#include "tst_core_document_guard.moc"
