/*
 * Checks that one instance holds a name, that a later claim on the name asks the holder to show
 * itself and fails, and that the default name lies where other accounts cannot reach it. The
 * holder lives in the test's thread while the later claim runs in a second thread, so the test
 * must keep its event loop turning until that claim is settled. Cases about other accounts need
 * root and use a forked child or a folder with a changed owner. Tests of the default name change
 * XDG_RUNTIME_DIR for the whole process and put it back before they compare anything.
 */
#include "app/single_instance.h"

#include <QLocalServer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>
#include <QtTest>

#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvana;

namespace {

// Twelve hex digits of a random UUID keep tests, and runs side by side, from meeting on one name.
// Id128 has no braces or dashes, so the cut holds digits alone.
QString uniqueName()
{
    return QStringLiteral("corvana-test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// A later launch runs in its own process; a thread stands in for it here, so the running
// instance's event loop stays free to answer.
bool claimElsewhere(const QString &name)
{
    // Stays -1 until the claim is decided, which reads as not claimed. It is atomic because the
    // other thread writes it.
    std::atomic<int> result{-1};
    std::unique_ptr<QThread> launch(QThread::create([&] {
        SingleInstance second(name);
        result = second.claim(5000) ? 1 : 0;
    }));
    launch->start();
    // The first instance belongs to this thread, so a plain blocking wait would leave the second
    // launch without an answer for its whole 5000 ms. Waiting in steps of 10 ms lets events
    // through in between.
    while (!launch->wait(10))
        QCoreApplication::processEvents();
    return result == 1;
}

// Another account's process listening at path and answering as an instance would: a child
// that drops to "nobody" first. Returns its PID.
pid_t foreignListener(const QByteArray &path)
{
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    // The group goes first: once the process has given up root through setuid, it may no longer
    // change its group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
        ::_exit(3);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and at most one byte less than its size is copied, so the path
    // stays terminated.
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0)
        ::_exit(4);
    // The child never returns into the test code; it serves until it is killed.
    for (;;) {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer >= 0) {
            [[maybe_unused]] const auto written = ::write(peer, "ok\n", 3);
            ::close(peer);
        }
    }
}

// Kills the child and then waits for it, so that no zombie is left. A failed QVERIFY returns from
// the test early, and the destructor still runs then.
struct EndsWithScope
{
    pid_t pid;
    ~EndsWithScope()
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondLaunchAsksTheFirstAndLeaves()
    {
        const QString name = uniqueName();
        SingleInstance first(name);
        QVERIFY(first.claim(1000));
        QSignalSpy shown(&first, &SingleInstance::activationRequested);

        QVERIFY(!claimElsewhere(name));
        // The signal may come only after the second launch has its answer, so the count is polled
        // rather than read once.
        QTRY_COMPARE(shown.count(), 1);
        // Asking again shows that the holder goes on listening after its first request.
        QVERIFY(!claimElsewhere(name));
        QTRY_COMPARE(shown.count(), 2);
    }

    void nameIsFreeAgainAfterTheFirstEnds()
    {
        const QString name = uniqueName();
        {
            SingleInstance first(name);
            QVERIFY(first.claim(1000));
        }
        SingleInstance next(name);
        QVERIFY(next.claim(1000));
        // The spy sits on the new holder, so the count proves that the request reached it and not
        // a remnant of the first.
        QSignalSpy shown(&next, &SingleInstance::activationRequested);
        QVERIFY(!claimElsewhere(name));
        QTRY_COMPARE(shown.count(), 1);
    }

    void differentNamesDoNotMeet()
    {
        SingleInstance a(uniqueName());
        SingleInstance b(uniqueName());
        QVERIFY(a.claim(1000));
        QVERIFY(b.claim(1000));
    }

    // Another user who binds our name first must not keep the client from starting.
    void anotherUsersListenerDoesNotStopTheClient()
    {
        if (::getuid() != 0)
            QSKIP("needs root to listen as another account");
        QTemporaryDir dir;
        // QTemporaryDir makes a folder for its owner alone; mode 01777 lets the child create its
        // socket there, as in a shared temp folder.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 01777) == 0);
        const QString name = dir.filePath(QStringLiteral("corvana-instance"));
        const pid_t squatter = foreignListener(QFile::encodeName(name));
        QVERIFY(squatter > 0);
        // Ended however the test ends, or it would outlive a failing run.
        const EndsWithScope ender{squatter};
        QTRY_VERIFY(QFileInfo::exists(name));
        // Ownership by 65534 shows that the child had dropped root before it bound the path.
        QTRY_VERIFY(QFileInfo(name).ownerId() == 65534u);
        SingleInstance client(name);
        QVERIFY(client.claim(1000));
    }

    // The default name lies in a folder only this user can enter.
    void defaultNameIsInAPrivateFolder_data()
    {
        QTest::addColumn<int>("runtimeMode"); // of XDG_RUNTIME_DIR; 0 when unset
        QTest::addColumn<bool>("inRuntime");
        QTest::addRow("private runtime folder") << 0700 << true;
        QTest::addRow("runtime folder others can enter") << 0755 << false;
        QTest::addRow("runtime folder others can write") << 0777 << false;
        QTest::addRow("no runtime folder") << 0 << false;
    }

    void defaultNameIsInAPrivateFolder()
    {
        QFETCH(int, runtimeMode);
        QFETCH(bool, inRuntime);
        const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
        QTemporaryDir runtime;
        // The row without a runtime folder has mode 0, and its unused folder gets 0700 instead.
        QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), mode_t(runtimeMode ? runtimeMode : 0700)) == 0);
        if (runtimeMode)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        // The name is chosen from the environment at this call, so the variable has to be changed
        // before it.
        const QString name = SingleInstance::defaultServerName();
        qputenv("XDG_RUNTIME_DIR", before);

        const QString folder = QFileInfo(name).path();
        QCOMPARE(QFileInfo(name).fileName(), QStringLiteral("tst_single_instance-instance"));
        if (inRuntime)
            QCOMPARE(folder, runtime.path());
        else
            QCOMPARE(folder, QDir::tempPath() + QStringLiteral("/tst_single_instance-") + QString::number(::getuid()));
        // lstat looks at the path itself, so a symbolic link would be seen as a link and not as
        // the folder it points to.
        struct stat info
        {
        };
        QVERIFY(::lstat(QFile::encodeName(folder).constData(), &info) == 0);
        QCOMPARE(info.st_uid, ::getuid());
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
        // And it works as a name.
        SingleInstance first(name);
        QVERIFY(first.claim(1000));
        QVERIFY(!claimElsewhere(name));
    }

    // The fallback folder's name taken by another account: the data folder of this user.
    void takenFallbackFolderIsPassedOver()
    {
        if (::getuid() != 0)
            QSKIP("needs root to make a folder another account's");
        // The suffix is the user's id, which is 0 here because the test runs as root.
        const QString taken = QDir::tempPath() + QStringLiteral("/tst_single_instance-0");
        QDir(taken).removeRecursively();
        QVERIFY(QDir().mkpath(taken));
        QVERIFY(::chown(QFile::encodeName(taken).constData(), 65534, 65534) == 0);
        const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        // Asked while the folder still belongs to 65534. The folder is removed before the
        // comparison, so a failure leaves nothing behind.
        const QString name = SingleInstance::defaultServerName();
        qputenv("XDG_RUNTIME_DIR", before);
        QDir(taken).removeRecursively();
        QCOMPARE(QFileInfo(name).path(), QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    }

    void defaultNameIsStableAndPlain()
    {
        const QString name = SingleInstance::defaultServerName();
        // A later launch works the name out for itself and finds the first only if both get the
        // same one.
        QCOMPARE(name, SingleInstance::defaultServerName());
        // A path on Unix (the socket's folder is chosen, not the shared temp folder).
        QVERIFY(QDir::isAbsolutePath(name));
        QVERIFY(!name.contains(u'\\'));
        QVERIFY(name.endsWith(QStringLiteral("/tst_single_instance-instance")));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
