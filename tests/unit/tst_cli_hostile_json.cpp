/*
 * Feeds JSON nested tens of thousands of levels deep to the commands that read outside data,
 * through share links, panel nodes, node records and a rules file. The links command skips such an
 * entry and carries on, while the others exit with code 1 and print no document. The input is
 * assembled as plain text, so the test itself never builds or walks the deep structure.
 */
#include "support/cli_runner.h"

#include <QtTest>

#include <nlohmann/json.hpp>

#include <string>

using corvana::test::runCli;
using json = nlohmann::ordered_json;

namespace {

// Far deeper than any document the client reads, deep enough to exhaust the stack of any
// recursive copy or print.
constexpr int kHostileDepth = 50000;

// A depth of 3 gives "[[[]]]": balanced and valid JSON, so only the depth can be the reason for a
// refusal.
std::string nestedArrays(int depth)
{
    return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
}

QByteArray vmessLink(const std::string &body)
{
    return "vmess://" + QByteArray::fromStdString(body).toBase64();
}

} // namespace

// Outside JSON nested thousands deep: every command refuses it with its normal failure
// instead of crashing.
class TestCliHostileJson : public QObject
{
    Q_OBJECT

private slots:
    void linksSkipsANestedVmessBody()
    {
        // This link follows the nested one and must still be read, which shows that one bad line
        // does not end the list.
        const QByteArray good = "trojan://pw@h.example.com:443#ok";
        const QByteArray input
            = vmessLink(R"({"add":"a.example.com","port":443,"ps":)" + nestedArrays(kHostileDepth) + "}") + "\n" + good
            + "\n";
        const auto result = runCli({QStringLiteral("links")}, input);
        QCOMPARE(result.exitCode, 0);
        const json nodes = json::parse(result.out.toStdString());
        QCOMPARE(nodes.size(), std::size_t(1));
        QCOMPARE(nodes[0]["name"], "ok");

        // Here the nested text is the whole body instead of one member. With nothing left to read,
        // the result is an empty list and still exit code 0.
        const auto alone = runCli({QStringLiteral("links")}, vmessLink(nestedArrays(kHostileDepth)));
        QCOMPARE(alone.exitCode, 0);
        QCOMPARE(alone.out, QByteArray("[]\n"));
    }

    void panelLinksRefusesNestedNodes_data()
    {
        QTest::addColumn<QByteArray>("input");
        const std::string deep = nestedArrays(kHostileDepth);
        // The two rows put the depth in a direct field and then inside a settings object.
        QTest::addRow("host") << QByteArray::fromStdString(
            R"([{"type":"vless","name":"n","host":)" + deep + R"(,"port":443}])");
        QTest::addRow("network_settings") << QByteArray::fromStdString(
            R"([{"type":"vless","name":"n","host":"h.example.com","port":443,"network":"ws","network_settings":{"path":)"
            + deep + "}}]");
    }

    void panelLinksRefusesNestedNodes()
    {
        QFETCH(QByteArray, input);
        for (const char *dialect : {"V2Board", "XBoard"}) {
            const auto result = runCli({QStringLiteral("panel-links"), QStringLiteral("--dialect"),
                                           QString::fromLatin1(dialect), QStringLiteral("--uuid"), QStringLiteral("u")},
                input);
            QCOMPARE(result.exitCode, 1);
            QVERIFY(result.out.isEmpty());
            // The expected text stops before the number, so the limit can change without touching
            // this test.
            QVERIFY2(result.err.contains("standard input is not a JSON array of panel nodes (JSON nested deeper than"),
                result.err.constData());
        }
    }

    void coreConfigRefusesNestedRecordsAndRules()
    {
        const std::string deep = nestedArrays(kHostileDepth);
        // The deep value stands where the name should be, in an otherwise ordinary record.
        const QByteArray nodes
            = QByteArray::fromStdString(R"([{"protocol":"vless","name":)" + deep + R"(,"address":"h","port":443}])");
        const auto result = runCli({QStringLiteral("core-config")}, nodes);
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.out.isEmpty());
        QVERIFY2(
            result.err.contains("standard input is not a JSON array (JSON nested deeper than"), result.err.constData());

        QTemporaryDir dir;
        QFile rules(dir.filePath(QStringLiteral("rules.json")));
        QVERIFY(rules.open(QIODevice::WriteOnly));
        rules.write(QByteArray::fromStdString(R"([{"type":"domain","value":)" + deep + "}]"));
        // The file has to be closed before the child starts, or buffered bytes might not be there
        // to read.
        rules.close();
        const auto withRules
            = runCli({QStringLiteral("core-config"), QStringLiteral("--rules"), rules.fileName()}, QByteArray("[]"));
        // The node list on standard input was a valid empty one, so this failure can only come
        // from the rules file.
        QCOMPARE(withRules.exitCode, 1);
        QVERIFY(withRules.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCliHostileJson)
#include "tst_cli_hostile_json.moc"
