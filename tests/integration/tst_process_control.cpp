// Process control on Linux: ending stray cores by their executable, and the signals that ask
// the client to quit.

#include "platform/exit_request.h"
#include "platform/stray_processes.h"
#include "support/process_teardown.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace corvana;

namespace {

// A program that stays up until it is ended: the test helper, run as a core with a config
// whose first word is not one of its modes.
const QString kHelper = QStringLiteral(CORE_CHANNEL_HELPER);

bool copyExecutable(const QString &from, const QString &to)
{
    return QDir().mkpath(QFileInfo(to).path()) && QFile::copy(from, to)
        && QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeOwner);
}

} // namespace

class TestProcessControl : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString writeConfig(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QFile::remove(path + QStringLiteral(".pid"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("idle");
        return path;
    }

    // Started and up: the helper has written its pid file.
    bool startIdle(QProcess &process, const QString &program, const QString &configName)
    {
        const QString config = writeConfig(configName);
        process.start(program, {QStringLiteral("run"), QStringLiteral("-c"), config});
        if (!process.waitForStarted(10000))
            return false;
        return QTest::qWaitFor([&] { return QFile::exists(config + QStringLiteral(".pid")); }, 10000);
    }

private slots:
    // Only a process whose executable is the core's file dies: not one of the same name
    // elsewhere, not one of another program, not the caller.
    void strayCoresAreKilledByTheirExecutable_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::addRow("the core's path") << false;
        QTest::addRow("a link to the core") << true;
    }
    void strayCoresAreKilledByTheirExecutable()
    {
        QFETCH(bool, throughLink);
        const QString core = m_dir.filePath(QStringLiteral("core/sing-box"));
        const QString twin = m_dir.filePath(QStringLiteral("elsewhere/sing-box"));
        QVERIFY(QFile::exists(core) || copyExecutable(kHelper, core));
        QVERIFY(QFile::exists(twin) || copyExecutable(kHelper, twin));

        QProcess stray, sameName, other;
        QVERIFY(startIdle(stray, core, QStringLiteral("stray.json")));
        QVERIFY(startIdle(sameName, twin, QStringLiteral("twin.json")));
        QVERIFY(startIdle(other, kHelper, QStringLiteral("other.json")));
        QSignalSpy strayEnded(&stray, &QProcess::finished);

        QString target = core;
        if (throughLink) {
            target = m_dir.filePath(QStringLiteral("link-to-core"));
            QFile::remove(target);
            QVERIFY(QFile::link(core, target));
        }
        killStrayCoreProcesses(target);

        QVERIFY(strayEnded.wait(10000));
        QCOMPARE(stray.exitStatus(), QProcess::CrashExit);
        QCOMPARE(sameName.state(), QProcess::Running);
        QCOMPARE(other.state(), QProcess::Running);
        test::stopProcess(sameName);
        test::stopProcess(other);
    }

    void nothingAtThePathKillsNothing()
    {
        QProcess other;
        QVERIFY(startIdle(other, kHelper, QStringLiteral("untouched.json")));
        killStrayCoreProcesses(m_dir.filePath(QStringLiteral("no-such-core")));
        killStrayCoreProcesses(QString());
        QCOMPARE(other.state(), QProcess::Running);
        test::stopProcess(other);
    }

    // Each of the three signals, raised at this process, is one exit request; once the
    // watcher is gone the signal's earlier disposition is back.
    void signalsBecomeOneExitRequest_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addRow("SIGTERM") << SIGTERM;
        QTest::addRow("SIGINT") << SIGINT;
        QTest::addRow("SIGHUP") << SIGHUP;
    }
    void signalsBecomeOneExitRequest()
    {
        QFETCH(int, signalNumber);
        struct sigaction ignore
        {
        };
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        struct sigaction before
        {
        };
        QCOMPARE(::sigaction(signalNumber, &ignore, &before), 0);
        {
            ExitRequestWatcher watcher;
            QSignalSpy requested(&watcher, &ExitRequestWatcher::exitRequested);
            QCOMPARE(::raise(signalNumber), 0);
            QVERIFY(requested.wait(5000));
            // Whatever else the loop has to deliver, the one signal stays one request.
            QCoreApplication::processEvents();
            QCOMPARE(requested.size(), 1);

            QCOMPARE(::raise(signalNumber), 0);
            QVERIFY(requested.wait(5000));
            QCoreApplication::processEvents();
            QCOMPARE(requested.size(), 2);
        }
        struct sigaction after
        {
        };
        QCOMPARE(::sigaction(signalNumber, &before, &after), 0);
        QVERIFY(after.sa_handler == SIG_IGN);
    }
};

QTEST_GUILESS_MAIN(TestProcessControl)
#include "tst_process_control.moc"
