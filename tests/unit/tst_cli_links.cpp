/*
 * Covers the two commands that deal in share links. The links command turns a subscription text
 * into JSON node records, and panel-links goes the other way, turning a JSON list of panel nodes
 * into links in the form of a chosen dialect. Both are run as child processes, and their output is
 * parsed, printed again with a two-space indent and compared with the original bytes. Failing runs
 * are checked by exit code.
 */
#include <QFile>
#include <QProcess>
#include <QtTest>

#include "support/cli_runner.h"

#include <nlohmann/json.hpp>

namespace {

using Result = corvana::test::CliResult;
using corvana::test::runCli;

// A missing file gives an empty array; the data function checks for that, as an empty subscription
// would make its rows meaningless.
QByteArray subscriptionFixture()
{
    QFile file(QStringLiteral(CORVANA_SOURCE_DIR "/tests/data/share_links/subscription_plain.txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCliLinks : public QObject
{
    Q_OBJECT

private slots:
    void printsRecordsAsJson_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("names");
        const QByteArray plain = subscriptionFixture();
        QVERIFY(!plain.isEmpty());
        QTest::addRow("plain list") << QStringList{"links"} << plain << QStringList{"SG", "TR", "V6", "HY"};
        // The filter drops the names it matches: out of SG, TR, V6 and HY, the pattern removes SG
        // and V6. The same row shows that a Base64 list is recognised without an option.
        QTest::addRow("Base64 list, filtered")
            << QStringList{"links", "--filter", "^(SG|V6)$"} << plain.toBase64() << QStringList{"TR", "HY"};
        // A text without a single link is not an error. It gives an empty array and exit code 0.
        QTest::addRow("nothing readable") << QStringList{"links"} << QByteArray("hello\n") << QStringList{};
    }

    void printsRecordsAsJson()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QStringList, names);
        const Result result = runCli(args, input);
        QCOMPARE(result.exitCode, 0);
        // Indented by two, so people can read it; the log stays on standard error.
        const auto doc = nlohmann::ordered_json::parse(result.out.toStdString(), nullptr, false);
        // Malformed output parses to a discarded value, which is not an array, so the raw text is
        // shown instead of an exception.
        QVERIFY2(doc.is_array(), result.out.constData());
        QCOMPARE(QByteArray::fromStdString(doc.dump(2)) + '\n', result.out);
        QStringList got;
        for (const auto &node : doc)
            got << QString::fromStdString(node.at("name").get<std::string>());
        QCOMPARE(got, names);
        // An ordered_json object keeps the order of the text, so its first key is the first one
        // printed. The guard is needed because front() must not be called on an empty array.
        if (!names.isEmpty())
            QCOMPARE(QString::fromStdString(doc.front().begin().key()), QStringLiteral("protocol"));
        QVERIFY(result.err.contains("[订阅解析]"));
    }

    void badArgumentsFail()
    {
        QVERIFY(runCli({"links", "--filter"}, {}).exitCode != 0);
        QVERIFY(runCli({"links", "--bogus", "x"}, {}).exitCode != 0);
    }

    // One entry per panel node, in order: the link of the named panel form or null.
    void panelLinksPerDialect_data()
    {
        QTest::addColumn<QString>("dialect");
        QTest::addColumn<QStringList>("links");
        const QString uuid = QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811");
        // For the trojan node this dialect uses the node's own password, where the V2Board row
        // expects the user's uuid. In "#TR%2001" the space of "TR 01" is written as %20, followed
        // by 01. The IPv6 host gets brackets.
        QTest::addRow("XBoard") << "XBoard"
                                << QStringList{"trojan://node-pass@tr.example.com:443?allowInsecure=false#TR%2001",
                                       "null",
                                       "anytls://" + uuid + "@[2001:db8::9]:443?insecure=true#%E9%A6%99%E6%B8%AF",
                                       "null"};
        // The same anytls node carries insecure=0 here, although its protocol_settings ask for 1,
        // which the XBoard row does turn into insecure=true.
        QTest::addRow("V2Board")
            << "V2Board"
            << QStringList{"trojan://" + uuid + "@tr.example.com:443?allowInsecure=0&type=tcp#TR%2001", "null",
                   "anytls://" + uuid + "@[2001:db8::9]:443/?type=tcp&insecure=0&fp=chrome#%E9%A6%99%E6%B8%AF", "null"};
    }

    void panelLinksPerDialect()
    {
        QFETCH(QString, dialect);
        QFETCH(QStringList, links);
        // The second node is of type tuic and the fourth has no host; both expect null in either
        // dialect, which keeps the positions aligned with the input. The third gives its port as
        // text, and that is accepted.
        const QByteArray nodes = "[{\"type\":\"trojan\",\"name\":\"TR 01\",\"host\":\"tr.example.com\",\"port\":443,"
                                 "\"password\":\"node-pass\",\"protocol_settings\":{}},"
                                 "{\"type\":\"tuic\",\"host\":\"t.example.com\",\"port\":443},"
                                 "{\"type\":\"anytls\",\"name\":\"香港\",\"host\":\"2001:db8::9\",\"port\":\"443\","
                                 "\"protocol_settings\":{\"tls\":{\"allow_insecure\":1}}},"
                                 "{\"type\":\"vless\",\"port\":443}]";
        const Result result
            = runCli({"panel-links", "--dialect", dialect, "--uuid", "b831381d-6324-4d53-ad4f-8cda48b30811"}, nodes);
        QCOMPARE(result.exitCode, 0);
        const auto doc = nlohmann::ordered_json::parse(result.out.toStdString(), nullptr, false);
        QVERIFY2(doc.is_array(), result.out.constData());
        QCOMPARE(QByteArray::fromStdString(doc.dump(2)) + '\n', result.out);
        QStringList got;
        // Null entries become the word "null" so that the whole result fits one string list.
        for (const auto &link : doc)
            got << (link.is_null() ? QStringLiteral("null") : QString::fromStdString(link.get<std::string>()));
        QCOMPARE(got, links);
    }

    void panelLinksRejectsBadInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        // These arguments are complete, so rows using them fail with 1 because of their input.
        // Rows with code 2 have a valid empty list and fail on the command line.
        const QStringList good{"panel-links", "--dialect", "XBoard", "--uuid", "u"};
        QTest::addRow("not JSON") << good << QByteArray("vless://u@h:443") << 1;
        QTest::addRow("an object instead of a list") << good << QByteArray("{\"type\":\"vless\"}") << 1;
        QTest::addRow("no uuid") << QStringList{"panel-links", "--dialect", "XBoard"} << QByteArray("[]") << 2;
        QTest::addRow("no dialect") << QStringList{"panel-links", "--uuid", "u"} << QByteArray("[]") << 2;
        QTest::addRow("dialect twice") << QStringList{"panel-links", "--dialect", "XBoard", "--dialect", "V2Board"}
                                       << QByteArray("[]") << 2;
        QTest::addRow("unknown option") << QStringList{"panel-links", "--dialect", "XBoard", "--uuid", "u", "--x", "y"}
                                        << QByteArray("[]") << 2;
    }

    void panelLinksRejectsBadInput()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        const Result result = runCli(args, input);
        QCOMPARE(result.exitCode, exitCode);
        // Neither kind of failure may leave a partial list on standard output.
        QVERIFY(result.out.isEmpty());
    }

    void panelLinksOfAnEmptyList()
    {
        // A uuid that is given but empty passes, unlike a missing --uuid option, which ends with
        // code 2.
        const Result result = runCli({"panel-links", "--dialect", "V2Board", "--uuid", ""}, "[]");
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QByteArray("[]\n"));
    }
};

QTEST_GUILESS_MAIN(TestCliLinks)
#include "tst_cli_links.moc"
