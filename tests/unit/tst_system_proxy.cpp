// The Linux system-proxy backend: which desktop setting it writes, with which commands, and
// what a failure looks like. Commands are recorded instead of run, so the developer's own
// desktop is never touched.

#include "platform/linux/system_proxy_linux.h"
#include "support/local_http_server.h"

#include <QtTest>

using namespace corvana;

namespace {

struct Recorder
{
    QList<QStringList> commands;
    int exitCode = 0;
    QStringList installed;

    LinuxSystemProxy::Environment environment(const QString &desktop)
    {
        return { desktop,
            [this](const QString &name) {
                return installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
            },
            [this](QString program, QStringList arguments) -> QCoro::Task<int> {
                commands << (QStringList{ program } + arguments);
                co_return exitCode;
            } };
    }
};

QStringList gsettings(const QString &schema, const QString &key, const QString &value)
{
    return { QStringLiteral("/usr/bin/gsettings"), QStringLiteral("set"), schema, key, value };
}

QStringList kwrite(const QString &writer, const QString &key, const QString &value)
{
    return { QStringLiteral("/usr/bin/") + writer, QStringLiteral("--file"), QStringLiteral("kioslaverc"),
        QStringLiteral("--group"), QStringLiteral("Proxy Settings"), QStringLiteral("--key"), key, value };
}

} // namespace

class TestSystemProxy : public QObject
{
    Q_OBJECT

private slots:
    void desktopDetection_data()
    {
        QTest::addColumn<QString>("currentDesktop");
        QTest::addColumn<int>("desktop");
        QTest::newRow("gnome") << QStringLiteral("GNOME") << int(LinuxSystemProxy::Desktop::Gnome);
        QTest::newRow("ubuntu") << QStringLiteral("ubuntu:GNOME") << int(LinuxSystemProxy::Desktop::Gnome);
        QTest::newRow("cinnamon") << QStringLiteral("X-Cinnamon") << int(LinuxSystemProxy::Desktop::Gnome);
        QTest::newRow("kde") << QStringLiteral("KDE") << int(LinuxSystemProxy::Desktop::Kde);
        QTest::newRow("lower case") << QStringLiteral("kde") << int(LinuxSystemProxy::Desktop::Kde);
        QTest::newRow("xfce") << QStringLiteral("XFCE") << int(LinuxSystemProxy::Desktop::Unsupported);
        QTest::newRow("unset") << QString() << int(LinuxSystemProxy::Desktop::Unsupported);
    }
    void desktopDetection()
    {
        QFETCH(QString, currentDesktop);
        QFETCH(int, desktop);
        QCOMPARE(int(LinuxSystemProxy::desktopOf(currentDesktop)), desktop);
    }

    void gnomeSetAndClear()
    {
        Recorder recorder;
        recorder.installed = { QStringLiteral("gsettings") };
        LinuxSystemProxy proxy(recorder.environment(QStringLiteral("ubuntu:GNOME")));
        test::await(proxy.set(QStringLiteral("127.0.0.1"), 12452));
        const QString http = QStringLiteral("org.gnome.system.proxy.http");
        const QString https = QStringLiteral("org.gnome.system.proxy.https");
        const QList<QStringList> expected{
            gsettings(http, QStringLiteral("host"), QStringLiteral("127.0.0.1")),
            gsettings(http, QStringLiteral("port"), QStringLiteral("12452")),
            gsettings(https, QStringLiteral("host"), QStringLiteral("127.0.0.1")),
            gsettings(https, QStringLiteral("port"), QStringLiteral("12452")),
            gsettings(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode"), QStringLiteral("manual")),
        };
        QCOMPARE(recorder.commands, expected);

        recorder.commands.clear();
        test::await(proxy.clear());
        QCOMPARE(recorder.commands,
            QList<QStringList>{
                gsettings(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode"), QStringLiteral("none")) });
    }

    // Plasma 6 ships kwriteconfig6; the older writer is only used where it is the one present.
    void kdeSetAndClear_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("writer");
        QTest::newRow("plasma 6") << QStringList{ QStringLiteral("kwriteconfig5"), QStringLiteral("kwriteconfig6") }
                                  << QStringLiteral("kwriteconfig6");
        QTest::newRow("plasma 5") << QStringList{ QStringLiteral("kwriteconfig5") } << QStringLiteral("kwriteconfig5");
    }
    void kdeSetAndClear()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, writer);
        Recorder recorder;
        recorder.installed = installed;
        LinuxSystemProxy proxy(recorder.environment(QStringLiteral("KDE")));
        test::await(proxy.set(QStringLiteral("127.0.0.1"), 7890));
        const QList<QStringList> expected{
            kwrite(writer, QStringLiteral("httpProxy"), QStringLiteral("http://127.0.0.1 7890")),
            kwrite(writer, QStringLiteral("httpsProxy"), QStringLiteral("http://127.0.0.1 7890")),
            kwrite(writer, QStringLiteral("ProxyType"), QStringLiteral("1")),
        };
        QCOMPARE(recorder.commands, expected);
        recorder.commands.clear();
        test::await(proxy.clear());
        QCOMPARE(
            recorder.commands, QList<QStringList>{ kwrite(writer, QStringLiteral("ProxyType"), QStringLiteral("0")) });
    }

    // Without a desktop setting to write, setting fails with a text for the user and clearing
    // stays quiet: it runs on every stop and exit.
    void unsupportedDesktop_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QStringList>("installed");
        QTest::newRow("xfce") << QStringLiteral("XFCE") << QStringList{ QStringLiteral("gsettings") };
        QTest::newRow("gnome without gsettings") << QStringLiteral("GNOME") << QStringList{};
        QTest::newRow("kde without writer") << QStringLiteral("KDE") << QStringList{ QStringLiteral("gsettings") };
    }
    void unsupportedDesktop()
    {
        QFETCH(QString, desktop);
        QFETCH(QStringList, installed);
        Recorder recorder;
        recorder.installed = installed;
        LinuxSystemProxy proxy(recorder.environment(desktop));
        try {
            test::await(proxy.set(QStringLiteral("127.0.0.1"), 12450));
            QFAIL("setting the proxy must fail");
        } catch (const SystemProxyError &error) {
            QVERIFY(!QString::fromUtf8(error.what()).isEmpty());
        }
        test::await(proxy.clear());
        QVERIFY(recorder.commands.isEmpty());
    }

    void failingCommandIsReported()
    {
        Recorder recorder;
        recorder.installed = { QStringLiteral("gsettings") };
        recorder.exitCode = 1;
        LinuxSystemProxy proxy(recorder.environment(QStringLiteral("GNOME")));
        QVERIFY_THROWS_EXCEPTION(SystemProxyError, test::await(proxy.set(QStringLiteral("127.0.0.1"), 12450)));
        // The first failure stops the sequence: the mode is never switched to manual.
        QCOMPARE(recorder.commands.size(), 1);
        test::await(proxy.clear());
    }

    void processRunnerReportsExitCodes()
    {
        const CommandRunner run = processRunner();
        QCOMPARE(test::await(run(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("exit 3") })), 3);
        QCOMPARE(test::await(run(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("true") })), 0);
        QCOMPARE(test::await(run(QStringLiteral("/nonexistent/program"), {})), -1);
    }
};

QTEST_GUILESS_MAIN(TestSystemProxy)
#include "tst_system_proxy.moc"
