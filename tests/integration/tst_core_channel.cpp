#include "platform/core_channel.h"
#include "platform/linux/core_channel_linux.h"
#include "platform/linux/desktop_apps.h"
#include "platform/windows/command_line.h"
#include "services/singbox/config_builder.h"
#include "support/local_http_server.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvana;
using namespace std::chrono_literals;
using corvana::test::await;

namespace {

// The same file is handed to start() as the core, hashed to get the trusted digest, and linked to
// by elevator(). The digest is computed from it at run time, so rebuilding the helper needs no
// constant changed here.
const QString kHelper = QStringLiteral(CORE_CHANNEL_HELPER);
// Read from the source tree when the tests run, so they exercise the script text that is packaged,
// with its three @...@ marks filled in by installHelper.
const QString kHelperTemplate = QStringLiteral(CORVANA_SOURCE_DIR "/packaging/linux/corvana-core-helper.in");
const QString kGuard = QStringLiteral(CORE_GUARD);
// Run as root, the helper starts the core as this account; every Debian system has it.
const QString kCoreAccount = QStringLiteral("nobody");

// A file that cannot be opened reads as empty, just like a file without content. Where that
// difference matters, check that the file exists as well.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives 64 lower-case hex digits, the form that goes both into the helper script and into the
// channel's coreSha256.
QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Returns 0 when the path cannot be examined. The modes the tests expect are all non-zero, so a
// missing file fails the comparison instead of passing unnoticed.
mode_t modeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // Drops the file type and keeps the permission bits with set-user-ID, set-group-ID and sticky.
    // A directory with st_mode 040750 gives 0750, while one that also carries set-group-ID gives
    // 02750 and fails a comparison with 0750.
    return info.st_mode & 07777;
}

// The privileged side as a test can have it: the shipped helper script and its document
// checker, installed in a folder of the test's own, trusting the core_channel_helper as the
// core, working in runtimeDir and running the core as kCoreAccount.
struct HelperInstall
{
    QString root;
    // installHelper only writes this path into the script; it does not create the folder. The
    // channel's runtimeDir option must name the same folder.
    QString runtimeDir;
    QString helper() const { return root + QStringLiteral("/corvana-core-helper"); }
    // Absent after installHelper. The tests take a file here as the sign that the helper accepted
    // a core and made its copy, and its absence as the sign of a refusal.
    QString core() const { return root + QStringLiteral("/sing-box"); }
    QString guard() const { return root + QStringLiteral("/corvana-core-guard"); }
};

// Builds the installation from the template and may be called again for the same root, as the
// data-driven document test does for each of its rows. The digest is a parameter, so the caller
// decides which core this helper accepts.
HelperInstall installHelper(const QString &root, const QString &runtimeDir, const QString &trustedSha256)
{
    QDir().mkpath(root);
    // Sets 0755 explicitly, because the mode mkpath leaves depends on the umask. A umask of 002
    // would give 0775, and a folder its group can write is refused as unsafe, which would fail
    // every elevated start.
    QFile::setPermissions(root,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::ExeOther);
    QString script = QString::fromUtf8(readAll(kHelperTemplate));
    script.replace(QStringLiteral("@CORE_SHA256@"), trustedSha256);
    script.replace(QStringLiteral("@RUNTIME_DIR@"), runtimeDir);
    script.replace(QStringLiteral("@CORE_ACCOUNT@"), kCoreAccount);
    const HelperInstall install{root, runtimeDir};
    QFile file(install.helper());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(script.toUtf8());
    // Writes out the text QFile still buffers, so the script is complete on disk before it is made
    // executable.
    file.close();
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(install.helper(), executable);
    // QFile::copy does not overwrite an existing file. Without the removal, a second installation
    // in the same root would silently keep the guard from the first.
    QFile::remove(install.guard());
    QFile::copy(kGuard, install.guard());
    QFile::setPermissions(install.guard(), executable);
    return install;
}

// Signal 0 delivers nothing and only asks whether the process can be signalled. The test for a
// positive PID is needed because kill(0, 0) addresses the caller's own process group and would
// succeed, making an empty record look alive. A process that has ended but was not reaped still
// counts as alive, so !alive after a stop also shows that it was reaped.
bool alive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// The core helper's record of itself: its PID and working directory.
struct CoreRecord
{
    // Stays 0 when there is no record; the tests use that value as proof that no core was started
    // on a configuration.
    qint64 pid = 0;
    QString cwd;
};

// Where the stand-in core records itself (see core_channel_helper.cpp): a folder every account
// can write, as the elevated core runs as kCoreAccount.
QString g_records;

// The record's name is the configuration path with ".pid" added and the slashes turned into
// underscores: /tmp/t/run/a.json becomes _tmp_t_run_a.json.pid. Records are not removed when a
// core ends, so a record alone says that a core once ran, not that it still does.
CoreRecord readRecord(const QString &config)
{
    QFile file(g_records + u'/' + QString(config + QStringLiteral(".pid")).replace(u'/', u'_'));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromLocal8Bit(file.readAll()).trimmed();
    // Splits at the first space only, so a working directory with spaces survives: "412 /tmp/a b"
    // gives PID 412 and "/tmp/a b". Text that does not start with a number gives PID 0, the same
    // as no record.
    const qsizetype space = text.indexOf(u' ');
    return {text.left(space).toLongLong(), text.mid(space + 1)};
}

// Waits for a core started on this configuration to record itself, and returns the record.
CoreRecord waitForRecord(const QString &config, qint64 notPid = 0)
{
    // Polls through qWaitFor, which keeps the event loop turning so the channel can go on working
    // meanwhile. After ten seconds the last record read is returned as it is, so callers must
    // check it themselves, usually with alive().
    CoreRecord record;
    [[maybe_unused]] const bool seen = QTest::qWaitFor(
        [&] {
            // A file left by an earlier core on the same path would satisfy a plain existence
            // test. The alive check rules out one that has ended, and notPid rules out a known
            // predecessor; elevated cores need that, as they all run on the same copied
            // config.json.
            record = readRecord(config);
            return record.pid > 0 && record.pid != notPid && alive(record.pid);
        },
        10000);
    return record;
}

// Turns a PlatformError into a value that can be inspected. An empty result means only that
// start() threw nothing; whether it returned true or false is lost, so tests that expect success
// await start() directly.
std::optional<PlatformError> startFailure(
    CoreChannel &channel, const QString &binary, const QString &config, bool tun = false)
{
    try {
        await(channel.start(binary, config, tun));
    } catch (const PlatformError &error) {
        return error;
    }
    return std::nullopt;
}

// isRunning() may give no value; that counts as not running here, so !running() accepts both "no"
// and "no answer".
bool running(CoreChannel &channel)
{
    return await(channel.isRunning()).value_or(false);
}

// Creates missing parent folders and replaces earlier content. A failing QVERIFY marks the test as
// failed but returns from this function only, so the calling test carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Each colour gives different bytes. A test can therefore tell from an application's icon data
// which of several files it was taken from.
QByteArray pngBytes(const QColor &colour)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

// The tests share one temporary folder, and records are filed by configuration path and never
// cleared. A new test should choose configuration names of its own, or pass the earlier PID to
// waitForRecord.
class TestCoreChannel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The content is a bare instruction such as "sleep" or "exit 3", not JSON. That is enough for
    // a core started directly, whereas an elevated start that must succeed needs tunDocument.
    QString config(const QString &name, const QByteArray &behaviour)
    {
        const QString path = m_dir.filePath(QStringLiteral("run/") + name);
        writeFile(path, behaviour);
        return path;
    }

    // A link to the helper under the name that makes it act as an elevator.
    QString elevator(const QString &mode)
    {
        // The ending of the link's name selects the mode: "deny" gives fake-pkexec-deny. An
        // existing link is reused, since QFile::link fails when the name is taken.
        const QString link = m_dir.filePath(QStringLiteral("fake-pkexec-") + mode);
        if (!QFileInfo::exists(link))
            QFile::link(kHelper, link);
        return link;
    }

    // Filled by initTestCase and read by fastOptions. Tests that alter the installation or inspect
    // its traces make one of their own, so this one stays as installed.
    HelperInstall m_install;

    LinuxCoreChannelOptions fastOptions() const
    {
        LinuxCoreChannelOptions options;
        // Bounds how long a core that ignores TERM holds up a test before it is killed.
        options.grace = 500ms;
        options.authPoll = 20ms;
        // Fixed to false so that a TUN start takes the elevated path even when the tests
        // themselves run as root.
        options.privileged = [] { return false; };
        options.helperPath = m_install.helper();
        options.runtimeDir = m_install.runtimeDir;
        options.coreSha256 = sha256Hex(readAll(kHelper));
        // Run as the test's account, the helper's folder counts as protected when only this
        // account (or root) can change it.
        options.isProtected = [](const QString &path) { return isProtectedPath(path, ::getuid()); };
        return options;
    }

    // An elevator that records that it ran and then runs its arguments, as pkexec does once
    // the user agreed.
    QString recordingElevator(const QString &log)
    {
        const QString path = m_dir.filePath(QStringLiteral("recording-pkexec"));
        // "$*" writes all arguments on one line, so the number of lines is the number of
        // elevations, and no log file means the elevator was not run. "$@" keeps each argument
        // intact, and exec lets the command take over the process the channel started, PID
        // included.
        writeFile(path, "#!/bin/sh\necho \"$*\" >> \"$CORVANA_TEST_ELEVATOR_LOG\"\nexec \"$@\"\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The script finds its log through the environment it inherits, so this must be set before
        // the start. Each call redirects later runs to the new log.
        qputenv("CORVANA_TEST_ELEVATOR_LOG", QFile::encodeName(log));
        return path;
    }

private slots:
    // A TUN document as the client builds it for the elevated core, whose one node's name tells
    // the stand-in core how to behave.
    QString tunDocument(const QString &name, const QString &behaviour, const QString &runtimeDir)
    {
        // Although declared among the slots, this is not run as a test, because Qt Test takes only
        // slots without parameters.
        ConfigInputs inputs;
        inputs.tunMode = true;
        // Must be the runtime directory of the helper that will receive the document: the checker
        // refuses cache and rule set paths outside that folder.
        inputs.dataDir = runtimeDir;
        inputs.pathSeparator = u'/';
        inputs.secret = QStringLiteral("s3cret");
        // The behaviour travels in the node's name because that is free text. A member added for
        // it would be one the checker does not know, and unknown members are refused.
        NodeRecord node = {{"name", "behave: " + behaviour.toStdString()}, {"protocol", "vless"},
            {"address", "127.0.0.1"}, {"port", 9}, {"uuid", "4c1b0f0e-8a1e-4b8e-9d3f-2f1f5b1a9c01"}};
        const QString path = m_dir.filePath(QStringLiteral("run/") + name);
        writeFile(path, SingboxConfigBuilder::buildConfigForNodes({node}, inputs));
        return path;
    }

    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The core's account must reach its copy below this folder and record itself.
        QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0);
        g_records = m_dir.filePath(QStringLiteral("records"));
        QVERIFY(QDir().mkpath(g_records));
        // As on /tmp, the sticky bit lets every account create files while keeping it from
        // removing another's. chmod is used because the umask would cut down the mode mkpath sets.
        QVERIFY(::chmod(QFile::encodeName(g_records).constData(), 01777) == 0);
        // Must precede the first start, since child processes receive a copy of the environment as
        // it is when they are created.
        qputenv("CORVANA_TEST_CORE_RECORDS", QFile::encodeName(g_records));
        m_install = installHelper(m_dir.filePath(QStringLiteral("lib/corvana")),
            m_dir.filePath(QStringLiteral("state")), sha256Hex(readAll(kHelper)));
        QVERIFY(QFileInfo(m_install.helper()).isExecutable());
    }

    // One channel holds one core at a time. Started without elevation, the core is the channel's
    // direct child, so its own record and processId() must agree.
    void startReplacesTheEarlierCoreAndStopEndsIt()
    {
        LinuxCoreChannel channel(fastOptions());
        QVERIFY(!running(channel));
        const QString first = config(QStringLiteral("first.json"), "sleep");
        QVERIFY(await(channel.start(kHelper, first, false)));
        const CoreRecord a = waitForRecord(first);
        QVERIFY(alive(a.pid));
        QCOMPARE(a.pid, channel.processId());
        // The core keeps its cache next to its configuration.
        QCOMPARE(a.cwd, QFileInfo(first).absolutePath());
        QVERIFY(running(channel));

        const QString second = config(QStringLiteral("second.json"), "sleep");
        QVERIFY(await(channel.start(kHelper, second, false)));
        const CoreRecord b = waitForRecord(second);
        QVERIFY(alive(b.pid));
        QVERIFY(b.pid != a.pid);
        // Checked without a retry: once the second core is up, the first must already be gone and
        // reaped. Two cores running side by side would contend for the same ports and cache.
        QVERIFY(!alive(a.pid));
        QVERIFY(running(channel));

        await(channel.stop());
        QVERIFY(!running(channel));
        QVERIFY(!alive(b.pid));
        QCOMPARE(channel.processId(), 0);
        // A second stop has nothing to end.
        await(channel.stop());
    }

    void coreThatEndsAtOnceIsNotRunning()
    {
        LinuxCoreChannel channel(fastOptions());
        // start() reports that the launch worked, not that the core stays up, so it returns true
        // even for a core that exits with 3. The exit is noticed later through the event loop,
        // hence the retrying check below.
        QVERIFY(await(channel.start(kHelper, config(QStringLiteral("exit.json"), "exit 3"), false)));
        QTRY_VERIFY(!running(channel));
        QVERIFY(channel.recentOutput().contains(QStringLiteral("core exits with 3")));
    }

    // With TERM ignored, stop() must wait out the 500 ms grace period and then kill. The checks
    // after it do not retry, so stop() may finish only when the core is really gone.
    void coreIgnoringTerminateIsKilled()
    {
        LinuxCoreChannel channel(fastOptions());
        const QString stubborn = config(QStringLiteral("stubborn.json"), "stubborn");
        QVERIFY(await(channel.start(kHelper, stubborn, false)));
        const CoreRecord record = waitForRecord(stubborn);
        QVERIFY(alive(record.pid));
        await(channel.stop());
        QVERIFY(!alive(record.pid));
        QVERIFY(!running(channel));
    }

    void keepsTheLastLinesOfOutput()
    {
        LinuxCoreChannelOptions options = fastOptions();
        options.outputLines = 10;
        LinuxCoreChannel channel(options);
        QVERIFY(await(channel.start(kHelper, config(QStringLiteral("lines.json"), "lines 50"), false)));
        // Both pipes must have delivered their last line before the list is examined, or later
        // output could still shift its content between the checks.
        QTRY_VERIFY(channel.recentOutput().contains(QStringLiteral("err")));
        QTRY_VERIFY(channel.recentOutput().contains(QStringLiteral("out 50")));
        const QStringList lines = channel.recentOutput();
        QCOMPARE(lines.size(), 10);
        // The two pipes interleave in no fixed order; the standard output lines kept are the
        // newest ones, in order.
        QStringList out = lines;
        out.removeAll(QStringLiteral("err"));
        // Of the ten lines kept, one may be the "err" line, which leaves at least nine from
        // standard output.
        QVERIFY(out.size() >= 9);
        // The expected numbers count back from 50. With nine lines left, the first is 50 - 9 + 1 +
        // 0 = 42 and the last is 50; with ten, they run from 41 to 50. A gap or a swapped pair
        // fails at its position.
        for (qsizetype i = 0; i < out.size(); ++i)
            QCOMPARE(out[i], QStringLiteral("out %1").arg(50 - out.size() + 1 + i));
        await(channel.stop());
        // What the stopped core said stays readable; the next start begins afresh.
        QCOMPARE(channel.recentOutput(), lines);
        QVERIFY(await(channel.start(kHelper, config(QStringLiteral("quiet.json"), "sleep"), false)));
        QTRY_COMPARE(channel.recentOutput(), QStringList{QStringLiteral("core up")});
        await(channel.stop());
    }

    void startFailures_data()
    {
        QTest::addColumn<QString>("binary");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("messagePart");
        const QString missing = m_dir.filePath(QStringLiteral("absent/core"));
        const QString plain = m_dir.filePath(QStringLiteral("plain-core"));
        writeFile(plain, "#!/bin/sh\nexit 0\n");
        // The script itself is valid, so the missing execute permission is the only obstacle. This
        // holds for root too, which cannot execute a file that has no execute bit at all.
        QFile::setPermissions(plain, QFile::ReadOwner | QFile::WriteOwner);
        // clang-format off
        QTest::addRow("missing binary") << missing << "BINARY_NOT_FOUND" << "No such file";
        QTest::addRow("not executable") << plain << "START_FAILED" << "Permission denied";
        // clang-format on
    }

    void startFailures()
    {
        QFETCH(QString, binary);
        QFETCH(QString, code);
        QFETCH(QString, messagePart);
        LinuxCoreChannel channel(fastOptions());
        const auto error = startFailure(channel, binary, config(QStringLiteral("x.json"), "sleep"));
        QVERIFY(error);
        // The two causes need different codes, because a caller may answer a missing binary by
        // installing it again, which would not help against a permission problem.
        QCOMPARE(error->code(), code);
        QVERIFY2(error->message().contains(messagePart), qPrintable(error->message()));
        QVERIFY(!running(channel));
    }

    void declinedElevationIsAuthCancelled_data()
    {
        // pkexec exits with 126 when the prompt is dismissed and with 127 when authorisation is
        // not given. Both must end in the same error code, with the elevator's own words kept in
        // the details.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("detail");
        // clang-format off
        QTest::addRow("prompt dismissed (126)") << "deny" << "Request dismissed";
        QTest::addRow("not authorised (127)") << "refuse" << "Not authorized";
        // clang-format on
    }

    void declinedElevationIsAuthCancelled()
    {
        QFETCH(QString, mode);
        QFETCH(QString, detail);
        LinuxCoreChannelOptions options = fastOptions();
        options.elevator = elevator(mode);
        LinuxCoreChannel channel(options);
        // The mode is part of the name, so each row has its own record path and a PID of 0 at the
        // end shows that this row's core never ran.
        const QString cfg = config(QStringLiteral("tun-") + mode + QStringLiteral(".json"), "sleep");
        const auto error = startFailure(channel, kHelper, cfg, true);
        QVERIFY(error);
        QCOMPARE(error->code(), PlatformError::kAuthCancelled);
        QVERIFY2(error->details().contains(detail), qPrintable(error->details()));
        QVERIFY(!running(channel));
        QCOMPARE(readRecord(cfg).pid, 0);
    }

    void elevatedCoreEndsOnStopAndWithTheChannel()
    {
        LinuxCoreChannelOptions options = fastOptions();
        options.elevator = elevator(QStringLiteral("allow"));
        // Held by pointer so that the channel can be destroyed in mid-test while its second core
        // is still running.
        auto channel = std::make_unique<LinuxCoreChannel>(options);

        // The elevated core runs on its own copy of the document, in the runtime directory.
        const QString copied = m_install.runtimeDir + QStringLiteral("/config.json");
        const QString first = tunDocument(QStringLiteral("tun-a.json"), QStringLiteral("sleep"), m_install.runtimeDir);
        QVERIFY(await(channel->start(kHelper, first, true)));
        const CoreRecord a = waitForRecord(copied);
        QVERIFY(alive(a.pid));
        QCOMPARE(a.cwd, m_install.runtimeDir);
        QVERIFY(running(*channel));
        // The elevated core runs below the shell that the elevator turned into.
        QVERIFY(channel->processId() != a.pid);
        await(channel->stop());
        QVERIFY(!alive(a.pid));
        QVERIFY(!running(*channel));

        // A core that ignores TERM is killed by the shell after the grace period.
        const QString second
            = tunDocument(QStringLiteral("tun-b.json"), QStringLiteral("stubborn"), m_install.runtimeDir);
        QVERIFY(await(channel->start(kHelper, second, true)));
        // Both cores run on the same copied path, so the first one's record is still there at this
        // point. Passing its PID makes the wait hold out for the new core.
        const CoreRecord b = waitForRecord(copied, a.pid);
        QVERIFY(alive(b.pid));
        // Destroys the channel without calling stop(). The shell still needs its grace period to
        // kill the stubborn core, so the check that follows has to retry.
        channel.reset();
        QTRY_VERIFY(!alive(b.pid));
    }

    void stopWhileThePromptIsOpenEndsIt()
    {
        LinuxCoreChannelOptions options = fastOptions();
        options.elevator = elevator(QStringLiteral("wait"));
        LinuxCoreChannel channel(options);
        const QString cfg = config(QStringLiteral("tun-wait.json"), "sleep");
        // The task is kept instead of awaited, because start() cannot finish while the prompt is
        // open and awaiting it here would block the test. A positive processId() then shows that
        // the elevator is up.
        QCoro::Task<bool> pending = channel.start(kHelper, cfg, true);
        QTRY_VERIFY(channel.processId() > 0);
        const qint64 prompt = channel.processId();
        await(channel.stop());
        QVERIFY(!alive(prompt));
        // A start cut short by stop() returns false and does not throw. That keeps it apart from a
        // user who declines the prompt, which is reported as kAuthCancelled.
        QCOMPARE(await(std::move(pending)), false);
        QVERIFY(!running(channel));
        QCOMPARE(readRecord(cfg).pid, 0);
    }

    void elevationOnlyWhenNeeded()
    {
        // A privileged client opens the TUN device itself; the elevator is never asked.
        LinuxCoreChannelOptions options = fastOptions();
        options.privileged = [] { return true; };
        // Chosen as a trap: if the channel did ask this elevator, the start would fail with an
        // authorisation error instead of returning true.
        options.elevator = elevator(QStringLiteral("deny"));
        LinuxCoreChannel channel(options);
        const QString cfg = config(QStringLiteral("tun-root.json"), "sleep");
        QVERIFY(await(channel.start(kHelper, cfg, true)));
        // Equal PIDs show that the core is a direct child, with no elevator or helper shell in
        // between. The plain "sleep" text is accepted for the same reason, as no document checker
        // sees it.
        QCOMPARE(waitForRecord(cfg).pid, channel.processId());
        await(channel.stop());

        // Without an elevator to ask, TUN mode is refused with a reason that does not read
        // as a missing core (which would send the caller re-installing it).
        LinuxCoreChannelOptions none = fastOptions();
        none.elevator = m_dir.filePath(QStringLiteral("no-such-pkexec"));
        LinuxCoreChannel unprivileged(none);
        const auto error = startFailure(unprivileged, kHelper, cfg, true);
        QVERIFY(error);
        QCOMPARE(error->code(), QStringLiteral("ELEVATION_UNAVAILABLE"));
        QVERIFY(!error->message().toLower().contains(QStringLiteral("not found")));
        QVERIFY(!error->message().toLower().contains(QStringLiteral("no such file")));
    }

    // Uses an installation of its own, so the core copy, the runtime files and the log examined
    // below can only come from this one start.
    void elevatedCoreRunsAVerifiedCopyInTheRuntimeDirectory()
    {
        const HelperInstall install = installHelper(m_dir.filePath(QStringLiteral("copy/lib")),
            m_dir.filePath(QStringLiteral("copy/state")), sha256Hex(readAll(kHelper)));
        LinuxCoreChannelOptions options = fastOptions();
        options.helperPath = install.helper();
        options.runtimeDir = install.runtimeDir;
        const QString log = m_dir.filePath(QStringLiteral("copy/elevator.log"));
        options.elevator = recordingElevator(log);
        LinuxCoreChannel channel(options);
        // Only a TUN start has a private directory; for an ordinary start the answer is an empty
        // string.
        QCOMPARE(channel.privateCoreDirectory(true), install.runtimeDir);
        QCOMPARE(channel.privateCoreDirectory(false), QString());

        const QString cfg
            = tunDocument(QStringLiteral("copy/config.json"), QStringLiteral("sleep"), install.runtimeDir);
        // Placed next to the client's configuration, from where it must reach the runtime
        // directory. geosite-cn.srs is deliberately not provided, and its absence must neither
        // stop the start nor produce an empty file.
        writeFile(m_dir.filePath(QStringLiteral("run/copy/geoip-cn.srs")), "ip rules");
        QVERIFY(await(channel.start(kHelper, cfg, true)));
        const CoreRecord record = waitForRecord(install.runtimeDir + QStringLiteral("/config.json"));
        QVERIFY(alive(record.pid));
        QCOMPARE(record.cwd, install.runtimeDir);
        // What runs is the helper's own copy, beside the helper, not the client's file.
        QCOMPARE(readAll(install.core()), readAll(kHelper));
        QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(record.pid)).symLinkTarget(), install.core());
        // The core reads the checked document: the same members, written anew.
        const QString running = install.runtimeDir + QStringLiteral("/config.json");
        // Compared as parsed JSON, since the checker writes the document anew and its spacing may
        // differ from the client's text.
        QCOMPARE(QJsonDocument::fromJson(readAll(running)), QJsonDocument::fromJson(readAll(cfg)));
        QCOMPARE(readAll(install.runtimeDir + QStringLiteral("/geoip-cn.srs")), QByteArray("ip rules"));
        QVERIFY(!QFileInfo::exists(install.runtimeDir + QStringLiteral("/geosite-cn.srs")));
        if (::getuid() == 0) {
            // Root's helper runs the core as its account, with the two network capabilities
            // only (CAP_NET_BIND_SERVICE is bit 10, CAP_NET_ADMIN bit 12), in a folder that
            // stays root's and that the account reads through its group.
            const QString status = QString::fromLatin1(readAll(QStringLiteral("/proc/%1/status").arg(record.pid)));
            // The four numbers are the real, effective, saved and file system user IDs; all must
            // be those of nobody, 65534 on Debian. A saved ID of 0 would let the core switch back
            // to root.
            QVERIFY2(status.contains(QStringLiteral("\nUid:\t65534\t65534\t65534\t65534\n")), qPrintable(status));
            // 0x1400 is 0x1000 for bit 12 plus 0x400 for bit 10. The same value in the bounding
            // set below means that executing another program cannot add further capabilities.
            QVERIFY2(status.contains(QStringLiteral("\nCapEff:\t0000000000001400\n")), qPrintable(status));
            QVERIFY2(status.contains(QStringLiteral("\nCapBnd:\t0000000000001400\n")), qPrintable(status));
            QVERIFY2(status.contains(QStringLiteral("\nNoNewPrivs:\t1\n")), qPrintable(status));
            QCOMPARE(modeOf(install.runtimeDir), mode_t(0750));
            QCOMPARE(modeOf(install.runtimeDir + QStringLiteral("/cache.db")), mode_t(0600));
            QCOMPARE(QFileInfo(install.runtimeDir + QStringLiteral("/cache.db")).ownerId(), uint(65534));
            QCOMPARE(QFileInfo(install.runtimeDir).ownerId(), uint(0));
        } else {
            // Without root there is no second account to let in through the group, so the folder
            // is closed to everyone but its owner.
            QCOMPARE(modeOf(install.runtimeDir), mode_t(0700));
        }
        QCOMPARE(modeOf(install.core()), mode_t(0755));
        // One line in the log means one elevation, so the user is asked once for the whole start.
        QCOMPARE(QString::fromUtf8(readAll(log)).count(u'\n'), 1);
        // The helper's announcement is no core output.
        QVERIFY(!channel.recentOutput().contains(QStringLiteral("corvana-core-helper: core started")));

        await(channel.stop());
        QVERIFY(!alive(record.pid));
        // The credentials do not stay behind in the runtime directory.
        QVERIFY(!QFileInfo::exists(install.runtimeDir + QStringLiteral("/config.json")));
    }

    // Each row makes one change to an otherwise acceptable document: value, parsed as JSON, is put
    // at the JSON pointer, and reason is a part of the message expected for it.
    void elevatedHelperRefusesForeignDocuments_data()
    {
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("reason");
        // Must be the runtime directory the test installs with. Rows built on it name the
        // permitted folder, so they fail for the file name or the ".." and not for the folder.
        const QByteArray inside = QFile::encodeName(m_dir.filePath(QStringLiteral("guard/state")));
        // clang-format off
        QTest::addRow("log file") << "/log/output" << QByteArray("\"/etc/cron.d/corvana\"") << "log.output: a log file is not allowed";
        QTest::addRow("served folder") << "/experimental/clash_api/external_ui" << QByteArray("\"/\"") << "external_ui: serving or downloading";
        QTest::addRow("downloaded interface") << "/experimental/clash_api/external_ui_download_url" << QByteArray("\"http://127.0.0.1:9/ui.zip\"") << "external_ui_download_url: serving or downloading";
        QTest::addRow("cache outside the folder") << "/experimental/cache_file/path" << QByteArray("\"/etc/shadow\"") << "experimental.cache_file.path: \"/etc/shadow\" is not one of the core's files";
        // The path starts with the permitted folder and ends in the permitted file name, yet leads
        // to the folder's parent. Comparing only the beginning or only the name would let it
        // through.
        QTest::addRow("cache climbing out") << "/experimental/cache_file/path" << QByteArray("\"" + inside + "/../cache.db\"") << "experimental.cache_file.path:";
        QTest::addRow("rule set outside the folder") << "/route/rule_set/0/path" << QByteArray("\"/etc/shadow\"") << "route.rule_set[0].path: \"/etc/shadow\"";
        // The folder is right, but config.json is not a rule set's name, so being inside the
        // runtime directory is not enough.
        QTest::addRow("rule set of another name") << "/route/rule_set/1/path" << QByteArray("\"" + inside + "/config.json\"") << "route.rule_set[1].path:";
        QTest::addRow("remote rule set") << "/route/rule_set/0/type" << QByteArray("\"remote\"") << "route.rule_set[0].type: remote rule sets are not allowed";
        QTest::addRow("unknown top-level member") << "/endpoints" << QByteArray("[]") << "endpoints: unknown member";
        QTest::addRow("certificate file of a DNS server") << "/dns/servers/0/tls" << QByteArray("{\"enabled\":true,\"certificate_path\":\"/etc/shadow\"}") << "dns.servers[0].tls: unknown member";
        QTest::addRow("control API on every address") << "/experimental/clash_api/external_controller" << QByteArray("\"0.0.0.0:9090\"") << "must listen on 127.0.0.1";
        QTest::addRow("another inbound") << "/inbounds/1/type" << QByteArray("\"redirect\"") << "inbound type \"redirect\" is not allowed";
        // clang-format on
    }

    // The helper behind a scripted privileged step, as pkexec runs it: a document that is not
    // the client's kind is refused with exit code 5 and one line why, and the core never runs.
    void elevatedHelperRefusesForeignDocuments()
    {
        QFETCH(QString, pointer);
        QFETCH(QByteArray, value);
        QFETCH(QString, reason);
        const HelperInstall install = installHelper(m_dir.filePath(QStringLiteral("guard/lib")),
            m_dir.filePath(QStringLiteral("guard/state")), sha256Hex(readAll(kHelper)));
        // Turns the row's name into a file name, "log file" into "log-file", so each row has its
        // own document and log although all rows share one installation.
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        const QString built
            = tunDocument(QStringLiteral("guard/") + name + ".json", QStringLiteral("sleep"), install.runtimeDir);
        nlohmann::ordered_json document = nlohmann::ordered_json::parse(readAll(built).toStdString());
        // Assigning through a JSON pointer replaces the value or creates the last member if it is
        // not there: "/endpoints" adds a new top-level member. The rest of the document stays as
        // built, so a refusal can only be due to this change.
        document[nlohmann::ordered_json::json_pointer(pointer.toStdString())]
            = nlohmann::ordered_json::parse(value.toStdString());
        const QByteArray foreign = QByteArray::fromStdString(document.dump(2));
        writeFile(built, foreign);

        LinuxCoreChannelOptions options = fastOptions();
        options.helperPath = install.helper();
        options.runtimeDir = install.runtimeDir;
        const QString log = m_dir.filePath(QStringLiteral("guard/") + name + ".log");
        options.elevator = recordingElevator(log);
        LinuxCoreChannel channel(options);
        QSignalSpy exited(&channel, &CoreChannel::coreExited);
        const auto error = startFailure(channel, kHelper, built, true);
        QVERIFY(error);
        QCOMPARE(error->code(), QStringLiteral("START_FAILED"));
        QVERIFY2(error->message().startsWith(QStringLiteral("corvana-core-helper: refusing the core document: ")),
            qPrintable(error->message()));
        QVERIFY2(error->message().contains(reason), qPrintable(error->message()));
        // The log shows that the elevator ran, so the refusal came from the helper behind it and
        // not from a check in the client.
        QVERIFY(QFileInfo::exists(log));
        // coreExited is for a core that ran and then ended. A refused start is reported by the
        // exception alone.
        QCOMPARE(exited.size(), 0);
        const QString copied = install.runtimeDir + QStringLiteral("/config.json");
        QCOMPARE(readRecord(copied).pid, 0);
        QVERIFY(!QFileInfo::exists(copied));

        // Straight to the helper: its own exit code and a single line on its error output.
        QProcess helper;
        helper.start(install.helper(), {QStringLiteral("run"), kHelper, QStringLiteral("0.5")});
        QVERIFY(helper.waitForStarted());
        // The helper reads a header line with name and length, then exactly that many bytes, then
        // a newline. The length is counted in bytes, so it must be taken from the encoded array.
        // Standard input stays open here, so the helper has to reach its verdict without waiting
        // for its end.
        helper.write("config.json " + QByteArray::number(foreign.size()) + '\n' + foreign + '\n');
        QVERIFY(helper.waitForFinished(10000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 5);
        const QByteArray said = helper.readAllStandardError();
        QCOMPARE(said.count('\n'), 1);
        QVERIFY2(said.contains(reason.toUtf8()), said.constData());
        QVERIFY(!helper.readAllStandardOutput().contains("core started"));
        QCOMPARE(readRecord(copied).pid, 0);
        QVERIFY(!QFileInfo::exists(copied));
    }

    // The same fault is tried against both lines of defence. In the rows "seen by the helper" the
    // client's own check is made to agree, so the elevator runs and only the helper can refuse; in
    // the others the elevator must not run at all.
    void elevatedStartRefusesUntrustedFiles_data()
    {
        QTest::addColumn<bool>("plantedCore");
        QTest::addColumn<bool>("clientTrustsPlanted");
        QTest::addColumn<int>("rootMode");
        QTest::addColumn<bool>("clientChecksLocation");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("elevatorRuns");
        // The client refuses before asking for rights; behind it the helper refuses on its own.
        QTest::addRow("core with another digest") << true << false << 0755 << true << "CORE_UNTRUSTED" << false;
        QTest::addRow("core with another digest, seen by the helper")
            << true << true << 0755 << true << "CORE_UNTRUSTED" << true;
        QTest::addRow("helper in a folder others can write")
            << false << false << 0777 << true << "CORE_LOCATION_UNSAFE" << false;
        QTest::addRow("helper in a folder others can write, seen by the helper")
            << false << false << 0777 << false << "CORE_LOCATION_UNSAFE" << true;
        QTest::addRow("helper in a folder its group can write")
            << false << false << 0775 << true << "CORE_LOCATION_UNSAFE" << false;
    }

    void elevatedStartRefusesUntrustedFiles()
    {
        QFETCH(bool, plantedCore);
        QFETCH(bool, clientTrustsPlanted);
        QFETCH(int, rootMode);
        QFETCH(bool, clientChecksLocation);
        QFETCH(QString, code);
        QFETCH(bool, elevatorRuns);
        // Gives each row a folder of its own, so the listing of the installation at the end cannot
        // contain files from another row.
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u',');
        const HelperInstall install = installHelper(m_dir.filePath(QStringLiteral("refuse/") + name + "/lib"),
            m_dir.filePath(QStringLiteral("refuse/") + name + "/state"), sha256Hex(readAll(kHelper)));
        // Must come after installHelper, which sets the folder to 0755.
        QVERIFY(::chmod(QFile::encodeName(install.root).constData(), mode_t(rootMode)) == 0);

        // A core that differs from the trusted one by a few bytes at its end.
        QString binary = kHelper;
        if (plantedCore) {
            binary = m_dir.filePath(QStringLiteral("refuse/") + name + "/planted-core");
            // Bytes added at the end change the digest but leave the program loadable, so the
            // refusal cannot be put down to a file that would not run anyway.
            writeFile(binary, readAll(kHelper) + "planted");
            QFile::setPermissions(binary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        LinuxCoreChannelOptions options = fastOptions();
        options.helperPath = install.helper();
        options.runtimeDir = install.runtimeDir;
        if (clientTrustsPlanted)
            options.coreSha256 = sha256Hex(readAll(binary));
        if (!clientChecksLocation)
            options.isProtected = [](const QString &) { return true; };
        const QString log = m_dir.filePath(QStringLiteral("refuse/") + name + "/elevator.log");
        options.elevator = recordingElevator(log);
        LinuxCoreChannel channel(options);
        QSignalSpy exited(&channel, &CoreChannel::coreExited);

        // The configuration is plain text and no acceptable TUN document. The codes expected here
        // are about the core and the folder, so those must be judged before the document is.
        const auto error = startFailure(channel, binary, config(QStringLiteral("refuse-") + name, "sleep"), true);
        QVERIFY(error);
        QCOMPARE(error->code(), code);
        QVERIFY2(!error->message().isEmpty(), qPrintable(error->details()));
        // A refusal must not read as a missing core, which would send the caller re-installing.
        for (const char *phrase : {"not found", "no such file", "does not exist"})
            QVERIFY2(!error->message().toLower().contains(QLatin1String(phrase)), qPrintable(error->message()));
        QCOMPARE(QFileInfo::exists(log), elevatorRuns);
        QVERIFY(!running(channel));
        QVERIFY(!QFileInfo::exists(install.core()));
        QVERIFY(!QFileInfo::exists(install.runtimeDir + QStringLiteral("/config.json")));
        // Hidden files are listed as well, so a temporary copy left behind by the refused start
        // would show up. Only the two files from installHelper may remain.
        QCOMPARE(QDir(install.root).entryList(QDir::Files | QDir::Hidden),
            (QStringList{QStringLiteral("corvana-core-guard"), QStringLiteral("corvana-core-helper")}));
        QCOMPARE(exited.size(), 0);
    }

    void elevatedStartWithoutTheHelper()
    {
        LinuxCoreChannelOptions options = fastOptions();
        // With the helper absent the channel must give up before it asks for rights, and the
        // message has to name the path so that the user can see what is missing.
        options.helperPath = m_dir.filePath(QStringLiteral("absent/corvana-core-helper"));
        const QString log = m_dir.filePath(QStringLiteral("absent/elevator.log"));
        options.elevator = recordingElevator(log);
        LinuxCoreChannel channel(options);
        const auto error = startFailure(channel, kHelper, config(QStringLiteral("absent.json"), "sleep"), true);
        QVERIFY(error);
        QCOMPARE(error->code(), QStringLiteral("ELEVATION_UNAVAILABLE"));
        QVERIFY(error->message().contains(options.helperPath));
        QVERIFY(!QFileInfo::exists(log));
    }

    // A path passes only if it exists, is no symbolic link, belongs to root or the given account,
    // and neither it nor its folder can be written by group or others. The modes are set with
    // chmod so that the umask has no say.
    void protectedPaths()
    {
        const uid_t me = ::getuid();
        const QString dir = m_dir.filePath(QStringLiteral("protect"));
        QDir().mkpath(dir + QStringLiteral("/open"));
        writeFile(dir + QStringLiteral("/file"), "x");
        writeFile(dir + QStringLiteral("/open/file"), "x");
        // The target passes the check on its own, so the refusal of the link is due to its being a
        // link.
        QFile::link(dir + QStringLiteral("/file"), dir + QStringLiteral("/link"));
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(dir + QStringLiteral("/file")).constData(), 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(dir + QStringLiteral("/open")).constData(), 0777) == 0);

        QVERIFY(isProtectedPath(dir + QStringLiteral("/file"), me));
        // Only root counts by default; these belong to the test's account.
        QCOMPARE(isProtectedPath(dir + QStringLiteral("/file")), me == 0);
        QVERIFY(!isProtectedPath(dir + QStringLiteral("/open/file"), me));
        QVERIFY(!isProtectedPath(dir + QStringLiteral("/link"), me));
        QVERIFY(!isProtectedPath(dir + QStringLiteral("/none"), me));
        // Done last, since it spoils the file that the earlier checks rely on. Group write
        // permission alone, 0664 instead of 0644, is enough for a refusal.
        QVERIFY(::chmod(QFile::encodeName(dir + QStringLiteral("/file")).constData(), 0664) == 0);
        QVERIFY(!isProtectedPath(dir + QStringLiteral("/file"), me));
        // Root's own files under a root-owned tree.
        QVERIFY(isProtectedPath(QStringLiteral("/etc/passwd")));
    }

    void unexpectedExitIsReported()
    {
        LinuxCoreChannel channel(fastOptions());
        QSignalSpy exited(&channel, &CoreChannel::coreExited);
        const QString killed = config(QStringLiteral("killed.json"), "sleep");
        QVERIFY(await(channel.start(kHelper, killed, false)));
        const CoreRecord record = waitForRecord(killed);
        QVERIFY(alive(record.pid));
        ::kill(pid_t(record.pid), SIGKILL);
        // Nothing between the kill and this line runs the event loop, so the signal cannot have
        // been delivered before the spy starts waiting.
        QVERIFY(exited.wait(5000));
        QCOMPARE(exited.size(), 1);
        // A core ended by a signal has no exit code of its own and is reported as -1.
        QCOMPARE(exited.at(0).at(0).toInt(), -1);

        QVERIFY(await(channel.start(kHelper, config(QStringLiteral("exit7.json"), "exit 7"), false)));
        QVERIFY(exited.wait(5000));
        // The spy keeps earlier signals, so the second exit is at index 1.
        QCOMPARE(exited.at(1).at(0).toInt(), 7);

        // Ends asked for are not reported: a replaced core, a stopped one.
        const QString one = config(QStringLiteral("quiet-1.json"), "sleep");
        QVERIFY(await(channel.start(kHelper, one, false)));
        QVERIFY(await(channel.start(kHelper, config(QStringLiteral("quiet-2.json"), "sleep"), false)));
        await(channel.stop());
        QVERIFY(!running(channel));
        // Still the two unexpected exits from above. Had the replacement or the stop been reported
        // too, the count would be 3 or 4.
        QCOMPARE(exited.size(), 2);
    }

    void longOutputLinesAreCut()
    {
        LinuxCoreChannelOptions options = fastOptions();
        options.outputLines = 3;
        LinuxCoreChannel channel(options);
        QVERIFY(await(channel.start(kHelper, config(QStringLiteral("long.json"), "long 100000"), false)));
        QTRY_VERIFY(!channel.recentOutput().isEmpty());
        // The first 300 characters are kept and an ellipsis marks the cut, 301 characters in all.
        // That bounds the memory a core can take up with a single endless line.
        QCOMPARE(channel.recentOutput().constFirst(), QString(300, u'x') + QChar(0x2026));
        await(channel.stop());
        for (const QString &line : channel.recentOutput())
            QVERIFY(line.size() <= 301);
    }

    void installBinary_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ready");
        const QString regular = m_dir.filePath(QStringLiteral("install/core"));
        // Written as two literals because a \x escape takes in every hex digit after it: in
        // "\x7fELF" the E would become part of the number.
        writeFile(regular,
            "\x7f"
            "ELF-ish");
        // Starts without any execute bit, so the 0755 found afterwards must have been set by
        // installBinary.
        QFile::setPermissions(regular, QFile::ReadOwner | QFile::WriteOwner);
        const QString empty = m_dir.filePath(QStringLiteral("install/empty"));
        writeFile(empty, {});
        const QString folder = m_dir.filePath(QStringLiteral("install/folder"));
        QDir().mkpath(folder);
        QTest::addRow("regular file") << regular << true;
        QTest::addRow("empty file") << empty << false;
        QTest::addRow("directory") << folder << false;
    }

    void installBinary()
    {
        QFETCH(QString, path);
        QFETCH(bool, ready);
        LinuxCoreChannel channel(fastOptions());
        // An unusable file, empty or a directory, is answered with false, while a path that does
        // not exist raises a PlatformError, as the next test shows.
        QCOMPARE(await(channel.installBinary(path)), ready);
        if (ready) {
            struct stat info
            {
            };
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
            QCOMPARE(info.st_mode & 07777, mode_t(0755));
        }
    }

    void installBinaryOfMissingFile()
    {
        LinuxCoreChannel channel(fastOptions());
        try {
            await(channel.installBinary(m_dir.filePath(QStringLiteral("install/none"))));
            QFAIL("a missing file was accepted");
        } catch (const PlatformError &error) {
            QVERIFY(error.message().contains(QStringLiteral("No such file")));
        }
    }

    void installedAppsFromDesktopEntries()
    {
        const QString user = m_dir.filePath(QStringLiteral("xdg/home"));
        const QString system = m_dir.filePath(QStringLiteral("xdg/system"));
        const QString pixmaps = m_dir.filePath(QStringLiteral("xdg/pixmaps"));
        const QByteArray themed = pngBytes(Qt::red);
        const QByteArray bigger = pngBytes(Qt::green);
        const QByteArray pixmap = pngBytes(Qt::blue);
        const QByteArray absolute = pngBytes(Qt::yellow);

        // In a desktop entry "\s" stands for a space, so the name reads "Web Browser". Neither the
        // German name nor the Name in the action group further down may replace it.
        writeFile(system + QStringLiteral("/applications/browser.desktop"),
            "[Desktop Entry]\nType=Application\nName=Web\\sBrowser\nName[de]=Netz\nIcon=browser\n"
            "Exec=browser\n[Desktop Action new]\nName=New Window\n");
        writeFile(system + QStringLiteral("/icons/hicolor/48x48/apps/browser.png"), themed);
        // Both sizes are present so that the test settles which one is taken: the icon check below
        // expects the 48x48 file.
        writeFile(system + QStringLiteral("/icons/hicolor/256x256/apps/browser.png"), bigger);
        // The subfolder becomes part of the identifier, kde/editor.desktop giving
        // kde-editor.desktop. The icon name carries its ".png" already and is found only in the
        // pixmaps folder.
        writeFile(system + QStringLiteral("/applications/kde/editor.desktop"),
            "[Desktop Entry]\nType=Application\nName=editor\nIcon=editor.png\n");
        writeFile(pixmaps + QStringLiteral("/editor.png"), pixmap);
        writeFile(system + QStringLiteral("/applications/player.desktop"),
            "[Desktop Entry]\nType=Application\nName=Player (system)\nIcon=player\n");
        writeFile(system + QStringLiteral("/applications/removed.desktop"),
            "[Desktop Entry]\nType=Application\nName=Removed\n");
        writeFile(system + QStringLiteral("/applications/daemon.desktop"),
            "[Desktop Entry]\nType=Application\nName=Daemon\nNoDisplay=true\n");
        writeFile(system + QStringLiteral("/applications/site.desktop"),
            "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.com\n");
        writeFile(system + QStringLiteral("/applications/vector.desktop"),
            "[Desktop Entry]\nType=Application\nName=Vector\nIcon=vector\n");
        writeFile(system + QStringLiteral("/icons/hicolor/scalable/apps/vector.svg"), "<svg/>");
        writeFile(system + QStringLiteral("/applications/fake.desktop"),
            "[Desktop Entry]\nType=Application\nName=Fake icon\nIcon=fake\n");
        // The name says PNG but the content does not, so the application must be listed without an
        // icon instead of passing on unusable bytes.
        writeFile(system + QStringLiteral("/icons/hicolor/48x48/apps/fake.png"), "not a png");

        // The user's copies take precedence: one renames an application, one hides one.
        const QString ownIcon = m_dir.filePath(QStringLiteral("own.png"));
        writeFile(ownIcon, absolute);
        writeFile(user + QStringLiteral("/applications/player.desktop"),
            "[Desktop Entry]\nType=Application\nName=Player\nIcon=" + ownIcon.toUtf8() + "\n");
        writeFile(user + QStringLiteral("/applications/removed.desktop"),
            "[Desktop Entry]\nType=Application\nName=Removed\nHidden=true\n");

        LinuxCoreChannelOptions options = fastOptions();
        // The order is the precedence: the first folder that has an identifier decides, and its
        // Hidden=true also removes the system's entry of that name.
        options.appDirs.dataDirs = {user, system};
        options.appDirs.pixmapDirs = {pixmaps};
        LinuxCoreChannel channel(options);
        const QList<InstalledApp> apps = await(channel.getInstalledApps());

        QStringList ids;
        for (const InstalledApp &app : apps)
            ids << app.packageName;
        // Sorted by displayed name without regard to case: editor, Fake icon, Player, Vector, Web
        // Browser. A case-sensitive order would put "editor" last. The hidden, NoDisplay and Link
        // entries are left out.
        QCOMPARE(ids,
            (QStringList{QStringLiteral("kde-editor.desktop"), QStringLiteral("fake.desktop"),
                QStringLiteral("player.desktop"), QStringLiteral("vector.desktop"),
                QStringLiteral("browser.desktop")}));
        // Dereferences the search result unchecked, which is sound only because the comparison
        // above has already established that these identifiers are present.
        const auto find = [&](const QString &id) {
            return *std::find_if(
                apps.begin(), apps.end(), [&](const InstalledApp &app) { return app.packageName == id; });
        };
        QCOMPARE(find(QStringLiteral("browser.desktop")).appName, QStringLiteral("Web Browser"));
        QCOMPARE(find(QStringLiteral("browser.desktop")).icon, QString::fromLatin1(themed.toBase64()));
        QCOMPARE(find(QStringLiteral("kde-editor.desktop")).icon, QString::fromLatin1(pixmap.toBase64()));
        QCOMPARE(find(QStringLiteral("player.desktop")).appName, QStringLiteral("Player"));
        QCOMPARE(find(QStringLiteral("player.desktop")).icon, QString::fromLatin1(absolute.toBase64()));
        QCOMPARE(find(QStringLiteral("vector.desktop")).icon, QString());
        QCOMPARE(find(QStringLiteral("fake.desktop")).icon, QString());
    }

    // Backslashes are ordinary characters to Windows argument parsing unless a double quote
    // follows them, so they are doubled only in front of one.
    void windowsCommandLineQuoting_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("quoted");
        // clang-format off
        QTest::addRow("plain") << "run" << "run";
        QTest::addRow("empty") << "" << "\"\"";
        QTest::addRow("space") << "C:\\Program Files\\core.exe" << "\"C:\\Program Files\\core.exe\"";
        // The closing quote follows the last backslash directly. Undoubled, that backslash would
        // escape the quote and the argument would run on into the next.
        QTest::addRow("trailing backslash") << "C:\\dir with space\\" << "\"C:\\dir with space\\\\\"";
        QTest::addRow("quote") << "say \"hi\"" << "\"say \\\"hi\\\"\"";
        // Two backslashes before a quote are doubled to four, and a fifth escapes the quote
        // itself.
        QTest::addRow("backslashes before quote") << "a\\\\\"b" << "\"a\\\\\\\\\\\"b\"";
        QTest::addRow("backslashes alone") << "a\\\\b" << "a\\\\b";
        // clang-format on
    }

    void windowsCommandLineQuoting()
    {
        QFETCH(QString, argument);
        QFETCH(QString, quoted);
        // quoteArgument works on plain wide strings and calls nothing of Windows here, so its
        // rules can be checked on Linux.
        QCOMPARE(QString::fromStdWString(win::quoteArgument(argument.toStdWString())), quoted);
    }

    void windowsIconLocations_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("index");
        QTest::addRow("path") << "C:\\App\\app.exe" << true << "C:\\App\\app.exe" << 0;
        QTest::addRow("path and index") << "C:\\App\\app.exe,2" << true << "C:\\App\\app.exe" << 2;
        QTest::addRow("resource id") << "C:\\App\\app.dll,-101" << true << "C:\\App\\app.dll" << -101;
        QTest::addRow("quoted") << "\"C:\\My App\\app.exe\",1" << true << "C:\\My App\\app.exe" << 1;
        QTest::addRow("quoted alone") << " \"C:\\My App\\app.ico\" " << true << "C:\\My App\\app.ico" << 0;
        // What follows a comma counts as the index only if it is a number. Here it is "B\app.exe",
        // so the comma belongs to the path and the index stays 0.
        QTest::addRow("comma in folder") << "C:\\A,B\\app.exe" << true << "C:\\A,B\\app.exe" << 0;
        QTest::addRow("empty") << "  " << false << "" << 0;
        QTest::addRow("unclosed quote") << "\"C:\\app.exe,0" << false << "" << 0;
    }

    void windowsIconLocations()
    {
        QFETCH(QString, value);
        QFETCH(bool, valid);
        QFETCH(QString, path);
        QFETCH(int, index);
        const auto location = win::parseIconLocation(value.toStdWString());
        QCOMPARE(location.has_value(), valid);
        // For the invalid rows there is nothing to compare; their path and index columns are only
        // fillers.
        if (location) {
            QCOMPARE(QString::fromStdWString(location->path), path);
            QCOMPARE(location->index, index);
        }
    }
};

// A core application supplies the event loop that the processes and awaited tasks need. QImage
// works without a GUI application, so no display is required.
QTEST_GUILESS_MAIN(TestCoreChannel)
#include "tst_core_channel.moc"
