/*
 * Runs the command-line tool and compares its output with the library's own encoder, so that text
 * encoded by either can be decoded by the tool. It also checks that misuse gives a failing exit
 * code.
 */
#include "config/obfuscation.h"

#include "support/cli_runner.h"

#include <QtTest>

class TestCli : public QObject
{
    Q_OBJECT

    static QString run(const QStringList &args, int *exitCode = nullptr)
    {
        const auto result = corvana::test::runCli(args);
        if (exitCode)
            *exitCode = result.exitCode;
        return QString::fromUtf8(result.out);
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
        // The tool ends its output with a newline that is not part of the value, so it is cut off
        // before comparing and before decoding.
        QCOMPARE(hidden.chopped(1), corvana::obfuscate(plain));
        QCOMPARE(run({QStringLiteral("deobfuscate"), hidden.chopped(1)}), plain + QLatin1Char('\n'));
    }

    void badUsageFails()
    {
        // Covers a known command without its argument, then an unknown command.
        int code = 0;
        run({QStringLiteral("obfuscate")}, &code);
        QVERIFY(code != 0);
        run({QStringLiteral("frobnicate"), QStringLiteral("x")}, &code);
        QVERIFY(code != 0);
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
