/*
 * Runs the command-line tool's core-config command on JSON node lists and checks its exit code,
 * standard output and standard error. Node lists and expected documents come from fixture files or
 * short literals, pass through runCli, and the output is parsed again before single fields are
 * compared. On success the tool must print one JSON document and send warnings to standard error;
 * on bad input it must print nothing but an error. The slots share no state, so they can run in
 * any order.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "services/singbox/core_constants.h"
#include "support/cli_runner.h"
#include "support/json_diff.h"

#include <nlohmann/json.hpp>

namespace {

using corvana::test::runCli;
using json = nlohmann::ordered_json;

// The directory macro is joined to the path at compile time, so the build has to define it as a
// string literal.
QString fixturePath(const char *name)
{
    return QStringLiteral(CORVANA_SOURCE_DIR "/tests/data/core_config/") + QLatin1String(name);
}

// A file that cannot be opened gives an empty array, the same as an empty file, so a caller that
// needs to tell why a run failed checks for emptiness first.
QByteArray readFixture(const char *name)
{
    QFile file(fixturePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Exceptions are switched off: malformed output gives a discarded value, for which is_object() is
// false, so the caller's QVERIFY2 can print the raw output instead of the test ending in an
// exception.
json parsed(const QByteArray &out)
{
    return json::parse(out.constData(), out.constData() + out.size(), nullptr, false);
}

// Collects the tags of the urltest groups in document order, leaving out the automatic group,
// which has the same type. A missing key makes at() throw.
QStringList regionTags(const json &doc)
{
    QStringList tags;
    for (const json &outbound : doc.at("outbounds")) {
        if (outbound.at("type") == "urltest" && outbound.at("tag") != corvana::core::kAutoGroupTag)
            tags << QString::fromStdString(outbound.at("tag").get<std::string>());
    }
    return tags;
}

} // namespace

class TestCliCoreConfig : public QObject
{
    Q_OBJECT

private slots:
    // Every option at once gives exactly the hand-written document for the same settings.
    void everyOptionGivesTheGoldenDocument()
    {
#ifdef Q_OS_WIN
        QSKIP("the golden document carries '/' paths");
#endif
        const QByteArray nodes = readFixture("nodes.json");
        // Tells a missing fixture apart from a tool that fails on its input.
        QVERIFY(!nodes.isEmpty());
        const auto result
            = runCli({"core-config", "--tun", "--allow-lan", "--controller-port", "23456", "--mixed-port", "23457",
                         "--data-dir", "/var/lib/corvana/", "--rules", fixturePath("rules.json"), "--secret",
                         "s3cret-Token", "--lan-user", "lan-7Qx2:p4ssW0rdFromTheKeychain", "--lan-port", "23458"},
                nodes);
        QCOMPARE(result.exitCode, 0);
        // Unlike parsed(), this call throws on malformed JSON, so a damaged golden file cannot
        // pass as an ordinary mismatch.
        const json expected = json::parse(readFixture("doc_tun_lan_rules.json").toStdString());
        const json doc = parsed(result.out);
        QVERIFY2(doc.is_object(), result.out.constData());
        CORVANA_COMPARE_JSON(doc, expected);
        // Stricter than the comparison above: it also fixes the key order, which ordered_json
        // keeps as read, the two-space indent and the single newline at the end.
        QCOMPARE(result.out, QByteArray::fromStdString(expected.dump(2)) + '\n');
    }

    void defaults()
    {
        const auto result = runCli({"core-config"}, readFixture("nodes.json"));
        QCOMPARE(result.exitCode, 0);
        const json doc = parsed(result.out);
        QVERIFY2(doc.is_object(), result.out.constData());
        const json &clashApi = doc.at("experimental").at("clash_api");
        // Comparing the whole object also proves that no secret or other key is written when none
        // was asked for.
        QCOMPARE(clashApi.dump(), std::string(R"({"external_controller":"127.0.0.1:12440"})"));
        // Without --tun and --allow-lan there is just one inbound, and the next line shows it
        // bound to the local machine.
        QCOMPARE(doc.at("inbounds").size(), std::size_t(1));
        QCOMPARE(doc.at("inbounds").at(0).at("listen").get<std::string>(), std::string("127.0.0.1"));
        QCOMPARE(doc.at("inbounds").at(0).at("listen_port").get<int>(), 12450);
        // The parentheses around the list are needed because the preprocessor would otherwise
        // split the braces at their commas into extra macro arguments.
        QCOMPARE(regionTags(doc), (QStringList{"香港优选", "日本优选", "美国优选", "新加坡优选"}));
        // The files are looked for in the directory the tool runs in.
        QCOMPARE(QString::fromStdString(doc.at("experimental").at("cache_file").at("path").get<std::string>()),
            QDir::toNativeSeparators(QDir::currentPath() + QStringLiteral("/cache.db")));
    }

    void switchesAndPorts()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto result
            = runCli({"core-config", "--no-region-groups", "--mixed-port", "7890", "--data-dir", dir.path()},
                readFixture("nodes.json"));
        QCOMPARE(result.exitCode, 0);
        const json doc = parsed(result.out);
        QVERIFY2(doc.is_object(), result.out.constData());
        // An empty list still allows the automatic group, since regionTags skips it.
        QCOMPARE(regionTags(doc), QStringList{});
        QCOMPARE(doc.at("inbounds").at(0).at("listen_port").get<int>(), 7890);
        // Moving the mixed port must leave the controller on its default port.
        QCOMPARE(doc.at("experimental").at("clash_api").at("external_controller").get<std::string>(),
            std::string("127.0.0.1:12440"));
        // Looks the rule set up by position, so a change in the order of the rule sets breaks this
        // line even if the path is right.
        QCOMPARE(QString::fromStdString(doc.at("route").at("rule_set").at(1).at("path").get<std::string>()),
            QDir::toNativeSeparators(dir.path() + QStringLiteral("/geosite-cn.srs")));
    }

    // An empty list is valid input: the run succeeds, the first outbound still offers the
    // automatic choice, and the list at index 1, which would hold the nodes, is empty.
    void emptyNodeList()
    {
        const auto result = runCli({"core-config"}, "[]");
        QCOMPARE(result.exitCode, 0);
        const json doc = parsed(result.out);
        QVERIFY2(doc.is_object(), result.out.constData());
        QCOMPARE(doc.at("outbounds").at(0).at("outbounds").dump(), std::string(R"(["自动选择（推荐）"])"));
        QCOMPARE(doc.at("outbounds").at(1).at("outbounds").dump(), std::string("[]"));
    }

    // A node the core would refuse is left out with a warning; the warning goes to standard
    // error, so standard output is still exactly one JSON document.
    void leftOutNodesWarnOnStandardError()
    {
        // One good node and two that are refused for different reasons: obfs without its password,
        // and a plugin that is not available.
        const QByteArray nodes = R"([
            {"protocol":"trojan","name":"kept","address":"k.example.net","port":443,"rawConfig":{"password":"p"}},
            {"protocol":"hysteria2","name":"no obfs password","address":"h.example.net","port":443,
             "rawConfig":{"password":"p","obfs":"salamander"}},
            {"protocol":"ss","name":"kcptun","address":"s.example.net","port":8388,
             "rawConfig":{"method":"aes-128-gcm","password":"p","plugin":"kcptun"}}
        ])";
        const auto result = runCli({"core-config"}, nodes);
        QCOMPARE(result.exitCode, 0);
        const json doc = parsed(result.out);
        QVERIFY2(doc.is_object(), result.out.constData());
        QCOMPARE(doc.at("outbounds").at(1).at("outbounds").dump(), std::string(R"(["kept"])"));
        QVERIFY(!result.out.contains("left out"));
        // A warning gives the reason in brackets and then the node's name, so the user can find
        // the entry.
        QVERIFY2(
            result.err.contains("node left out, the core would refuse it (missing obfs password): no obfs password"),
            result.err.constData());
        // The word appears twice because the plugin and the node have the same name; the second
        // one is the node.
        QVERIFY2(result.err.contains("(plugin not found: kcptun): kcptun"), result.err.constData());

        // What a shell pipe into a JSON reader sees.
        QProcess tool;
        tool.start(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("json.tool")});
        // A machine without Python skips only this last part, as the checks above have already run
        // by then.
        if (!tool.waitForStarted(10000))
            QSKIP("python3 is not installed");
        tool.write(result.out);
        // json.tool reads until its input ends, so without closing the channel it would wait and
        // the next line would time out.
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
    }

    void badInputFails_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        // emptyNodeList shows that this input is accepted, so in the rows using it the failure
        // must come from the arguments.
        const QByteArray ok = "[]";
        QTest::addRow("input not JSON") << QStringList{"core-config"} << QByteArray("vless://a@b:1");
        QTest::addRow("input an object") << QStringList{"core-config"} << QByteArray(R"({"nodes":[]})");
        // An entry that is no object fails the whole run, whereas a node object the core would
        // refuse is merely left out with a warning.
        QTest::addRow("a node that is not an object") << QStringList{"core-config"} << QByteArray(R"([{}, "x"])");
        // Together with the next row this marks the limits: 0 and 65536 lie just outside the valid
        // ports 1 to 65535.
        QTest::addRow("port zero") << QStringList{"core-config", "--mixed-port", "0"} << ok;
        QTest::addRow("port too large") << QStringList{"core-config", "--controller-port", "65536"} << ok;
        QTest::addRow("port not a number") << QStringList{"core-config", "--controller-port", "http"} << ok;
        // The option comes last, so nothing follows that could be taken as its value.
        QTest::addRow("option without value") << QStringList{"core-config", "--secret"} << ok;
        QTest::addRow("unknown option") << QStringList{"core-config", "--tun-mode", "x"} << ok;
        QTest::addRow("empty data directory") << QStringList{"core-config", "--data-dir", ""} << ok;
        QTest::addRow("rules file missing")
            << QStringList{"core-config", "--rules", fixturePath("no-such-file.json")} << ok;
        // The file exists and is read, so this row reaches the check of its content, unlike the
        // missing file above.
        QTest::addRow("rules file holding an object")
            << QStringList{"core-config", "--rules", fixturePath("doc_empty.json")} << ok;
    }

    void badInputFails()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        const auto result = runCli(args, input);
        QVERIFY2(result.exitCode > 0, result.out.constData());
        // Standard output has to stay empty on failure, so a program reading from a pipe never
        // receives part of a document.
        QVERIFY(result.out.isEmpty());
        QVERIFY(!result.err.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCliCoreConfig)
#include "tst_cli_core_config.moc"
