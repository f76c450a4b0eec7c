#include "config/obfuscation.h"

#include <QProcess>
#include <QtTest>

class TestCli : public QObject
{
    Q_OBJECT

    static QString run(const QStringList &args, int *exitCode = nullptr)
    {
        QProcess process;
        process.start(QStringLiteral(CORVANA_BINARY_DIR "/tools/corvana-cli"), args);
        process.waitForFinished(10000);
        if (exitCode)
            *exitCode = process.exitCode();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

private slots:
    void obfuscationRoundTrip_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addRow("address") << "https://panel.example.com/";
        QTest::addRow("list") << "a.example,b.example";
        QTest::addRow("chinese") << "节点选择";
    }

    void obfuscationRoundTrip()
    {
        QFETCH(QString, plain);
        const QString hidden = run({QStringLiteral("obfuscate"), plain});
        QVERIFY(hidden.startsWith(QLatin1Char('~')));
        QVERIFY(hidden.endsWith(QLatin1Char('\n')));
        QCOMPARE(hidden.chopped(1), corvana::obfuscate(plain));
        QCOMPARE(run({QStringLiteral("deobfuscate"), hidden.chopped(1)}), plain + QLatin1Char('\n'));
    }

    void badUsageFails()
    {
        int code = 0;
        run({QStringLiteral("obfuscate")}, &code);
        QVERIFY(code != 0);
        run({QStringLiteral("frobnicate"), QStringLiteral("x")}, &code);
        QVERIFY(code != 0);
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
