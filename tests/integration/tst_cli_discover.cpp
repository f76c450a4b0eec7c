/*
 * Runs the built corvana-cli binary as a child process with its discover command and checks the
 * exit code and the JSON it prints. A test writes a config table into a temporary folder, passes
 * its path with --config and, where peers are needed, starts HTTP servers in this process on local
 * ports. The table or the --resolvers option carries those ports to the tool, so the servers must
 * be started before either is built.
 */
#include "config/obfuscation.h"
#include "support/local_http_server.h"
#include "support/process_teardown.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

using corvana::test::LocalHttpServer;
using json = nlohmann::ordered_json;

// corvana-cli discover against real local resolvers and panels.
class TestCliDiscover : public QObject
{
    Q_OBJECT

    // Runs the tool while this process keeps serving its local peers.
    static std::pair<int, QByteArray> discover(const QStringList &args)
    {
        QProcess process;
        process.start(
            QStringLiteral(CORVANA_BINARY_DIR "/tools/corvana-cli"), QStringList{QStringLiteral("discover")} + args);
        // Negative codes mark runs that gave no result: -1 when the tool did not start, -2 when it
        // ran past 20 seconds. They can't be mistaken for the 0, 1 and 2 that the tests expect
        // from the tool.
        if (!process.waitForStarted())
            return {-1, {}};
        // Waiting on the spy runs an event loop in this thread. A blocking waitForFinished() would
        // not, and servers that depend on that loop could not answer the tool.
        QSignalSpy finished(&process, &QProcess::finished);
        if (!finished.wait(20000)) {
            corvana::test::stopProcess(process);
            return {-2, {}};
        }
        // Standard error stays on its own channel, so messages printed there can't break the JSON
        // parsing.
        return {process.exitCode(), process.readAllStandardOutput()};
    }

private slots:
    void findsEndpointThroughTxtRecord()
    {
        LocalHttpServer doh, panel;
        QVERIFY(doh.start() && panel.start());
        const QString panelBase = QStringLiteral("http://127.0.0.1:%1").arg(panel.port());
        const json answer = {{"Status", 0}, {"Answer", {{{"data", "\"" + panelBase.toStdString() + "/\""}}}}};
        doh.respond(QStringLiteral("/resolve"), 200, QByteArray::fromStdString(answer.dump()));
        panel.respond(QStringLiteral("/api/v1/guest/comm/config"), 200,
            R"({"data":{"is_email_verify":1,"email_whitelist_suffix":["qq.com"]}})");

        QTemporaryDir dir;
        const QString table = dir.filePath(QStringLiteral("brand.json"));
        QFile file(table);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Protected values may be written obfuscated, as in a real table.
        file.write(QByteArray::fromStdString(json{
            {"dns_api_list", corvana::obfuscate(QStringLiteral("api.brand.test")).toStdString()}, {"title", "Brand"},
            {"api_prefix", "api/v1/"}}.dump()));
        // Closing flushes the buffered text to disk; the child process could otherwise read an
        // empty or partial table.
        file.close();

        const auto [code, out] = discover({QStringLiteral("--config"), table, QStringLiteral("--resolvers"),
            QStringLiteral("http://127.0.0.1:%1/resolve").arg(doh.port())});
        QCOMPARE(code, 0);
        const json result = json::parse(out.toStdString());
        QCOMPARE(QString::fromStdString(result["base"].get<std::string>()), panelBase);
        QCOMPARE(result["guest"]["is_email_verify"], 1);
        // The resolver must be asked for the plain host name, which shows that the table value was
        // decoded before the query.
        QCOMPARE(doh.lastRequest().query.queryItemValue(QStringLiteral("name")), QStringLiteral("api.brand.test"));
    }

    void reportsNullWhenNothingAnswers()
    {
        QTemporaryDir dir;
        const QString table = dir.filePath(QStringLiteral("t.json"));
        QFile file(table);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("{\"fallback_api\": \"http://127.0.0.1:%1/\"}")
                       .arg(LocalHttpServer::refusingPort())
                       .toUtf8());
        file.close();
        const auto [code, out] = discover({QStringLiteral("--config"), table});
        // Finding no endpoint is a valid result, not an error, so the exit code stays 0 and the
        // null base tells the caller.
        QCOMPARE(code, 0);
        QCOMPARE(out.trimmed(), QByteArray(R"({"base":null,"guest":{}})"));
    }

    // A list file or a probe answer nested thousands deep makes its candidate fail, like any
    // answer that is not JSON; the tool neither crashes nor takes the candidate.
    void hostileNestingFailsTheCandidate()
    {
        // The brackets balance, so this is well-formed JSON and its depth of 50,000 arrays is what
        // sets it apart.
        const QByteArray deep = "{\"x\":" + QByteArray(50000, '[') + QByteArray(50000, ']') + ",\"y\":1}";
        LocalHttpServer lists, panel;
        QVERIFY(lists.start() && panel.start());
        lists.respond(QStringLiteral("/list.json"), 200, deep);
        panel.respond(QStringLiteral("/api/v1/guest/comm/config"), 200, deep);

        QTemporaryDir dir;
        const QString table = dir.filePath(QStringLiteral("t.json"));
        QFile file(table);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(
            json{{"oss_api_list", QStringLiteral("http://127.0.0.1:%1/list.json").arg(lists.port()).toStdString()},
                {"fallback_api", QStringLiteral("http://127.0.0.1:%1").arg(panel.port()).toStdString()}}
                .dump()));
        file.close();
        const auto [code, out] = discover({QStringLiteral("--config"), table});
        QCOMPARE(code, 0);
        QCOMPARE(out.trimmed(), QByteArray(R"({"base":null,"guest":{}})"));
        // A null base would also come out if the tool had contacted nobody, so both servers must
        // have seen a request.
        QVERIFY(!lists.requests().isEmpty());
        QVERIFY(!panel.requests().isEmpty());
    }

    void rejectsBadTables()
    {
        QTemporaryDir dir;
        const QString table = dir.filePath(QStringLiteral("bad.json"));
        QFile file(table);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"show_ticket": true})"); // values must be texts
        file.close();
        // A table that is invalid or can't be opened gives 1; an option lacking its value gives 2.
        QCOMPARE(discover({QStringLiteral("--config"), table}).first, 1);
        QCOMPARE(discover({QStringLiteral("--config"), dir.filePath(QStringLiteral("missing.json"))}).first, 1);
        QCOMPARE(discover({QStringLiteral("--resolvers")}).first, 2);
    }
};

// A core application without a GUI supplies the event loop that discover() needs, so no display is
// required.
QTEST_GUILESS_MAIN(TestCliDiscover)
#include "tst_cli_discover.moc"
