#include <QFile>
#include <QProcess>
#include <QtTest>

#include "support/cli_runner.h"

#include <nlohmann/json.hpp>

namespace {

using Result = corvana::test::CliResult;
using corvana::test::runCli;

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
        QTest::addRow("plain list") << QStringList{ "links" } << plain << QStringList{ "SG", "TR", "V6", "HY" };
        QTest::addRow("Base64 list, filtered")
            << QStringList{ "links", "--filter", "^(SG|V6)$" } << plain.toBase64() << QStringList{ "TR", "HY" };
        QTest::addRow("nothing readable") << QStringList{ "links" } << QByteArray("hello\n") << QStringList{};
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
        QVERIFY2(doc.is_array(), result.out.constData());
        QCOMPARE(QByteArray::fromStdString(doc.dump(2)) + '\n', result.out);
        QStringList got;
        for (const auto &node : doc)
            got << QString::fromStdString(node.at("name").get<std::string>());
        QCOMPARE(got, names);
        if (!names.isEmpty())
            QCOMPARE(QString::fromStdString(doc.front().begin().key()), QStringLiteral("protocol"));
        QVERIFY(result.err.contains("[订阅解析]"));
    }

    void badArgumentsFail()
    {
        QVERIFY(runCli({ "links", "--filter" }, {}).exitCode != 0);
        QVERIFY(runCli({ "links", "--bogus", "x" }, {}).exitCode != 0);
    }
};

QTEST_GUILESS_MAIN(TestCliLinks)
#include "tst_cli_links.moc"
