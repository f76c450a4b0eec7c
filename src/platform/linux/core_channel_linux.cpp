#include "platform/linux/core_channel_linux.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <qcoro/qcoroprocess.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvana {

namespace {

// These texts travel in PlatformError::code(), which callers act on, so changing one changes the
// interface.
const QString kBinaryNotFound = QStringLiteral("BINARY_NOT_FOUND");
const QString kCoreUntrusted = QStringLiteral("CORE_UNTRUSTED");
const QString kLocationUnsafe = QStringLiteral("CORE_LOCATION_UNSAFE");
// An upper limit for a blocking wait: the calling thread stands still until the child has started
// or failed.
constexpr int kStartWaitMs = 10000;
// The helper's own exit codes, before it starts the core.
constexpr int kHelperUntrustedCore = 3;
constexpr int kHelperUnsafeLocation = 4;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

PlatformError missingFile(const QString &path)
{
    return PlatformError(kBinaryNotFound, QStringLiteral("No such file or directory: ") + path);
}

// Accepts root as owner besides `owner`. Mode 0755 passes and 0775 fails; a folder with mode 1777
// passes only where shared folders are allowed, because the sticky bit stops users from renaming
// or deleting each other's entries.
bool ownedSafely(const struct stat &info, uid_t owner, bool sharedFolderAllowed)
{
    if (info.st_uid != owner && info.st_uid != 0)
        return false;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    return sharedFolderAllowed && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX);
}

// QProcess gives a meaningful exit code only after a normal exit, so a crash or a signal becomes
// -1.
int exitCodeOf(const QProcess *process)
{
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
}

} // namespace

bool isProtectedPath(const QString &path, uid_t owner)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    struct stat info
    {
    };
    // lstat() does not follow links, so a link as the last part is seen as a link and refused.
    // stat() would describe its target instead.
    if (::lstat(QFile::encodeName(absolute).constData(), &info) != 0 || S_ISLNK(info.st_mode))
        return false;
    // Folders on the way may be links (/lib on a merged /usr); what counts is where they lead.
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    // The file itself gets no sticky-bit exception; that is only for the folders above it.
    if (canonical.isEmpty() || ::lstat(QFile::encodeName(canonical).constData(), &info) != 0
        || !ownedSafely(info, owner, false))
        return false;
    QString dir = canonical;
    // Climbs to the root folder and checks it too: for /usr/lib/x it looks at /usr/lib, /usr and
    // /. Whoever can write to a folder can replace what lies in it, so one failing parent is
    // enough to refuse the path.
    while (dir != QStringLiteral("/")) {
        dir = QFileInfo(dir).path();
        if (::lstat(QFile::encodeName(dir).constData(), &info) != 0 || !ownedSafely(info, owner, true))
            return false;
    }
    return true;
}

// capture() compares whole lines with this text, without the line end, so the helper must print
// exactly these bytes.
const QByteArray &LinuxCoreChannel::helperReadyLine()
{
    static const QByteArray line = QByteArrayLiteral("corvana-core-helper: core started");
    return line;
}

LinuxCoreChannel::LinuxCoreChannel(LinuxCoreChannelOptions options, QObject *parent)
    : CoreChannel(parent)
    , m_options(std::move(options))
{
    // Later code calls both functions without testing them, so they must be filled in here when
    // the caller left them empty.
    if (!m_options.privileged)
        m_options.privileged = [] { return ::geteuid() == 0; };
    if (!m_options.isProtected)
        m_options.isProtected = [](const QString &path) { return isProtectedPath(path, 0); };
}

LinuxCoreChannel::~LinuxCoreChannel()
{
    endNow(m_current);
}

QString LinuxCoreChannel::privateCoreDirectory(bool tunMode) const
{
    // Must stay the same condition that start() uses for `elevate`; otherwise callers would be
    // told a different directory from the one the core works in.
    return tunMode && !m_options.privileged() ? m_options.runtimeDir : QString();
}

// The files the elevated core reads, framed for the helper: "NAME SIZE\n" and the bytes, then
// an empty line. They travel through the pipe, so root never opens a path this user controls.
QByteArray LinuxCoreChannel::elevatedInput(const QString &config) const
{
    // The size lets the reader take the bytes without searching for an end mark, so contents may
    // hold newlines. A 12-byte configuration becomes "config.json 12\n" followed by its 12 bytes.
    QByteArray input;
    const auto add = [&input](const QString &name, const QByteArray &bytes) {
        input += name.toUtf8() + ' ' + QByteArray::number(bytes.size()) + '\n' + bytes;
    };
    QFile document(config);
    if (!document.open(QIODevice::ReadOnly))
        throw PlatformError(QStringLiteral("START_FAILED"), QStringLiteral("Cannot read the core configuration"),
            document.errorString());
    add(QStringLiteral("config.json"), document.readAll());
    const QString dir = QFileInfo(config).absolutePath();
    for (const QString &name : m_options.companionFiles) {
        // A companion file that cannot be opened is left out, while an unreadable configuration
        // stops the start.
        QFile file(dir + u'/' + name);
        if (file.open(QIODevice::ReadOnly))
            add(name, file.readAll());
    }
    input += '\n';
    return input;
}

QCoro::Task<bool> LinuxCoreChannel::start(QString binaryPath, QString configPath, bool tunMode)
{
    QPointer<LinuxCoreChannel> self(this);
    const QFileInfo binary(binaryPath);
    if (!binary.exists())
        throw missingFile(binaryPath);

    if (m_current.process) {
        const Running previous = std::exchange(m_current, Running{});
        co_await endProcess(previous);
        if (!self)
            co_return false;
    }

    const QString config = QFileInfo(configPath).absoluteFilePath();
    const bool elevate = tunMode && !m_options.privileged();
    QString elevator;
    QByteArray elevatedFiles;
    if (elevate) {
        elevator = QDir::isAbsolutePath(m_options.elevator) ? m_options.elevator
                                                            : QStandardPaths::findExecutable(m_options.elevator);
        if (elevator.isEmpty() || !QFileInfo(elevator).isExecutable())
            throw PlatformError(QStringLiteral("ELEVATION_UNAVAILABLE"),
                QStringLiteral("TUN mode needs administrator rights, and %1 is not installed to ask for them")
                    .arg(m_options.elevator));
        // Root runs only what root alone can change, and only the core this build ships.
        if (!QFileInfo::exists(m_options.helperPath))
            throw PlatformError(QStringLiteral("ELEVATION_UNAVAILABLE"),
                QStringLiteral("TUN mode needs the privileged core helper %1, which is not "
                               "installed; install the client with its helper first")
                    .arg(m_options.helperPath));
        if (!m_options.isProtected(m_options.helperPath))
            throw PlatformError(kLocationUnsafe,
                QStringLiteral("%1 can be changed without administrator rights; refusing to run "
                               "it as root")
                    .arg(m_options.helperPath));
        if (m_options.coreSha256.isEmpty())
            throw PlatformError(
                kCoreUntrusted, QStringLiteral("This build names no core that may run with administrator rights"));
        if (fileSha256(binary.absoluteFilePath()).compare(m_options.coreSha256, Qt::CaseInsensitive) != 0)
            throw PlatformError(kCoreUntrusted,
                QStringLiteral("%1 is not the core this client was built with; refusing to run "
                               "it with administrator rights")
                    .arg(binary.absoluteFilePath()));
        elevatedFiles = elevatedInput(config);
    }

    auto *process = new QProcess(this);
    QPointer<QProcess> guard(process);
    // Ctrl+C in the client's terminal signals the whole foreground process group. A core in
    // that group would end at once, before the client gives the system proxy back, and its exit
    // would race the client's own exit request; in a group of its own the client stops it in order.
    if (elevate) {
        const QString graceSeconds = QString::number(double(m_options.grace.count()) / 1000.0, 'f', 3);
        process->setWorkingDirectory(QDir::rootPath());
        process->setProgram(elevator);
        process->setArguments({m_options.helperPath, QStringLiteral("run"), binary.absoluteFilePath(), graceSeconds});
        process->setChildProcessModifier([] { ::setpgid(0, 0); });
    } else {
        process->setWorkingDirectory(QFileInfo(config).absolutePath());
        process->setProgram(binary.absoluteFilePath());
        process->setArguments({QStringLiteral("run"), QStringLiteral("-c"), config});
        process->setChildProcessModifier([] {
            ::setpgid(0, 0);
            // The core must not outlive a client that crashes or is killed.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        });
    }

    m_output.clear();
    m_partial[0].clear();
    m_partial[1].clear();
    connect(process, &QProcess::readyReadStandardOutput, this,
        [this, process] { capture(process, QProcess::StandardOutput); });
    connect(process, &QProcess::readyReadStandardError, this,
        [this, process] { capture(process, QProcess::StandardError); });
    connect(process, &QProcess::finished, this, [this, process] { onFinished(process); });

    m_current = Running{process, elevate, false};
    process->start(QIODevice::ReadWrite);
    // Returns once the child has exec'd or failed to (a pipe from the child says which), so
    // the wait is short; QCoro's awaitable form would sit out its whole time-out on a
    // failed start.
    if (!process->waitForStarted(kStartWaitMs)) {
        const QString reason = process->errorString();
        if (m_current.process == process)
            m_current = Running{};
        process->deleteLater();
        throw PlatformError(QStringLiteral("START_FAILED"), reason, binary.absoluteFilePath());
    }
    if (!elevate) {
        m_current.ready = true;
        co_return true;
    }

    // pkexec answers a dismissed or refused prompt by exiting; an accepted one by running the
    // helper, which says when the core runs or exits with its reason.
    process->write(elevatedFiles);
    while (m_current.process == process && !m_current.ready) {
        if (process->state() == QProcess::NotRunning) {
            const int code = exitCodeOf(process);
            const QString details = recentOutput().join(u'\n');
            const QString reason = m_output.empty() ? QString() : m_output.back();
            m_current = Running{};
            process->deleteLater();
            if (code == 126 || code == 127)
                throw PlatformError(PlatformError::kAuthCancelled,
                    code == 126 ? QStringLiteral("The administrator password prompt was dismissed")
                                : QStringLiteral("Administrator rights were not granted"),
                    details);
            if (code == kHelperUntrustedCore)
                throw PlatformError(kCoreUntrusted, reason, details);
            if (code == kHelperUnsafeLocation)
                throw PlatformError(kLocationUnsafe, reason, details);
            throw PlatformError(QStringLiteral("START_FAILED"),
                reason.isEmpty() ? QStringLiteral("The core helper ended with %1 before starting the core").arg(code)
                                 : reason,
                details);
        }
        co_await qCoro(process).waitForFinished(m_options.authPoll);
        if (!self || !guard)
            co_return false;
    }
    // A stop() or another start() while this one waited has taken the process over.
    co_return m_current.process == process;
}

QCoro::Task<> LinuxCoreChannel::stop()
{
    QPointer<LinuxCoreChannel> self(this);
    // While the process is ending, isRunning() already answers false and a new start() does not
    // wait for it.
    const Running running = std::exchange(m_current, Running{});
    try {
        co_await endProcess(running);
    } catch (const PlatformError &) {
        // Still alive: keep it, so isRunning() tells the truth and a later stop can retry.
        if (self && !m_current.process)
            m_current = running;
        throw;
    }
}

QCoro::Task<std::optional<bool>> LinuxCoreChannel::isRunning()
{
    // This platform can always tell, so there is always a value. An elevator still showing its
    // prompt counts as running.
    co_return m_current.process &&m_current.process->state() != QProcess::NotRunning;
}

QCoro::Task<bool> LinuxCoreChannel::installBinary(QString path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw missingFile(path);
    // An empty file or a folder answers false; a missing file or a failed chmod throws.
    if (!info.isFile() || info.size() == 0)
        co_return false;
    const QByteArray native = QFile::encodeName(info.absoluteFilePath());
    if (::chmod(native.constData(), 0755) != 0) {
        // Saved first, since building the message may overwrite errno.
        const int error = errno;
        throw PlatformError(QStringLiteral("INSTALL_FAILED"),
            QStringLiteral("Cannot make %1 executable: %2").arg(path, errnoText(error)));
    }
    // access() also says no for a file system mounted without exec rights.
    co_return ::access(native.constData(), X_OK) == 0;
}

QCoro::Task<QList<InstalledApp>> LinuxCoreChannel::getInstalledApps()
{
    co_return listDesktopApplications(m_options.appDirs);
}

QStringList LinuxCoreChannel::recentOutput() const
{
    return QStringList(m_output.begin(), m_output.end());
}

qint64 LinuxCoreChannel::processId() const
{
    if (!m_current.process || m_current.process->state() == QProcess::NotRunning)
        return 0;
    return m_current.process->processId();
}

QCoro::Task<> LinuxCoreChannel::endProcess(Running running)
{
    // The process is a child of the channel, so this pointer also turns null when the channel is
    // destroyed during a wait. The tests after each wait therefore guard the use of members as
    // well.
    QPointer<QProcess> process = running.process;
    if (!process)
        co_return;
    if (process->state() != QProcess::NotRunning) {
        // The helper was given the same grace for ending the core, so the client must wait longer
        // than that: 2000 ms gives 5000 ms.
        const std::chrono::milliseconds longWait = m_options.grace * 2 + std::chrono::seconds(1);
        if (running.elevated) {
            process->closeWriteChannel();
            // Until the helper runs the core, the process may still be the elevator asking as
            // this user, which ends on a signal; the helper itself is root, cannot be
            // signalled, and ends the core when it reads the end of its input.
            if (!running.ready)
                process->terminate();
        } else {
            process->terminate();
        }
        co_await qCoro(process.data()).waitForFinished(running.elevated ? longWait : m_options.grace);
        // Only a direct core can be killed from here. With a grace of 2000 ms it has 2 s to end by
        // itself and up to 2 s more after the kill.
        if (process && process->state() != QProcess::NotRunning && !running.elevated) {
            process->kill();
            co_await qCoro(process.data()).waitForFinished(m_options.grace);
        }
        // Thrown before the cleanup below, so the process object stays connected and stop() can
        // put it back for another try.
        if (process && process->state() != QProcess::NotRunning)
            throw PlatformError(QStringLiteral("STOP_FAILED"),
                QStringLiteral("The core process %1 did not end").arg(process->processId()));
    }
    if (process) {
        process->disconnect(this);
        // Deletion is deferred because this code may have been resumed from one of the process's
        // own signals.
        process->deleteLater();
    }
}

// The blocking counterpart of endProcess() for the destructor, which cannot wait as a coroutine.
// With a grace of 2000 ms it can hold the thread for up to 5 s when elevated and 4 s otherwise,
// and it reports no failure.
void LinuxCoreChannel::endNow(Running &running)
{
    QProcess *process = running.process;
    const Running ended = running;
    running = Running{};
    if (!process || process->state() == QProcess::NotRunning)
        return;
    // waitForFinished() emits signals from inside the call; they must not reach a channel that is
    // being destroyed.
    process->disconnect(this);
    const int graceMs = int(m_options.grace.count());
    if (ended.elevated) {
        process->closeWriteChannel();
        if (!ended.ready)
            process->terminate();
        process->waitForFinished(graceMs * 2 + 1000);
    } else {
        process->terminate();
        if (!process->waitForFinished(graceMs)) {
            process->kill();
            process->waitForFinished(graceMs);
        }
    }
}

void LinuxCoreChannel::onFinished(QProcess *process)
{
    // A process stop() or start() ended is no longer the current one.
    if (process != m_current.process)
        return;
    // Fetches what arrived since the last read signal. A final line without a newline is then
    // flushed too, because it may hold the reason start() reports.
    capture(process, QProcess::StandardOutput);
    capture(process, QProcess::StandardError);
    for (QByteArray &rest : m_partial) {
        if (!rest.isEmpty())
            appendLine(QString::fromLocal8Bit(std::exchange(rest, {})));
    }
    // Before the core runs, an exit is a failed start, which start() reports itself.
    if (m_current.ready)
        emit coreExited(exitCodeOf(process));
}

void LinuxCoreChannel::capture(QProcess *process, QProcess::ProcessChannel channel)
{
    if (process != m_current.process)
        return;
    // A read can stop in the middle of a line, so each channel keeps its own remainder. From
    // "ab\ncd" the line "ab" is taken and "cd" waits for the next read; a shared buffer could join
    // halves from both channels.
    QByteArray &buffer = m_partial[channel == QProcess::StandardOutput ? 0 : 1];
    buffer += channel == QProcess::StandardOutput ? process->readAllStandardOutput() : process->readAllStandardError();
    qsizetype newline;
    while ((newline = buffer.indexOf('\n')) >= 0) {
        QByteArray line = buffer.left(newline);
        buffer.remove(0, newline + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        // Only the first such line on standard output counts, and it is not kept as output. After
        // that, or from a direct core, the same text is an ordinary line.
        if (m_current.elevated && !m_current.ready && channel == QProcess::StandardOutput
            && line == helperReadyLine()) {
            m_current.ready = true;
            continue;
        }
        appendLine(QString::fromLocal8Bit(line));
    }
    // A core that never ends a line must not grow the buffer without bound.
    if (buffer.size() > 4 * CoreChannel::kMaxOutputLineChars)
        appendLine(QString::fromLocal8Bit(std::exchange(buffer, {})));
}

void LinuxCoreChannel::appendLine(const QString &line)
{
    // Clipped before it is stored, so an entry has at most 300 characters plus the "…" mark. With
    // the default limit of 200 lines, the 201st pushes out the oldest.
    m_output.push_back(clipOutputLine(line));
    while (qsizetype(m_output.size()) > m_options.outputLines)
        m_output.pop_front();
}

std::unique_ptr<CoreChannel> createCoreChannel()
{
    // Built with the default options and no QObject parent, so the returned pointer is the only
    // owner.
    return std::make_unique<LinuxCoreChannel>();
}

} // namespace corvana
