#include "platform/linux/core_channel_linux.h"

#include <QDir>
#include <QElapsedTimer>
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

const QString kBinaryNotFound = QStringLiteral("BINARY_NOT_FOUND");
constexpr int kStartWaitMs = 10000;
constexpr qint64 kHiddenIsGrantedMs = 1000;

const QString kRunnerName = QStringLiteral("corvana-core");

enum class Elevation { Asking, Granted, Unknown };

// Where an elevator process stands, from its arguments. While it asks, its first argument
// is its own path; once authorised it has replaced itself with the runner shell, whose
// arguments name the runner. A process that has ended, or is still inside exec, shows no
// arguments at all.
Elevation elevationState(qint64 pid, const QString &elevator)
{
    if (pid <= 0)
        return Elevation::Unknown;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return Elevation::Unknown;
    const QList<QByteArray> arguments = cmdline.readAll().split('\0');
    if (QString::fromLocal8Bit(arguments.value(0)) == elevator)
        return Elevation::Asking;
    if (arguments.contains(kRunnerName.toLocal8Bit()))
        return Elevation::Granted;
    return Elevation::Unknown;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

PlatformError missingFile(const QString &path)
{
    return PlatformError(kBinaryNotFound, QStringLiteral("No such file or directory: ") + path);
}

} // namespace

const QString &LinuxCoreChannel::elevatedRunner()
{
    // The core's own input is /dev/null; the shell keeps the client's pipe on fd 3 for a
    // watcher that ends the core at end-of-file, and asks with TERM before it insists.
    static const QString script = QStringLiteral(
        "cd -- \"$3\" 2>/dev/null || cd /\n"
        "exec 3<&0\n"
        "\"$1\" run -c \"$2\" </dev/null 3<&- &\n"
        "core=$!\n"
        "{ while read -r _ <&3; do :; done; kill -TERM \"$core\" 2>/dev/null;"
        " sleep \"$4\"; kill -KILL \"$core\" 2>/dev/null; } &\n"
        "watcher=$!\n"
        "exec 3<&-\n"
        "wait \"$core\"\n"
        "status=$?\n"
        "kill \"$watcher\" 2>/dev/null\n"
        "exit \"$status\"\n");
    return script;
}

LinuxCoreChannel::LinuxCoreChannel(LinuxCoreChannelOptions options, QObject *parent)
    : CoreChannel(parent)
    , m_options(std::move(options))
{
    if (!m_options.privileged)
        m_options.privileged = [] { return ::geteuid() == 0; };
}

LinuxCoreChannel::~LinuxCoreChannel()
{
    endNow(m_current);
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

    const bool elevate = tunMode && !m_options.privileged();
    QString elevator;
    if (elevate) {
        elevator = QDir::isAbsolutePath(m_options.elevator) ? m_options.elevator
                                                            : QStandardPaths::findExecutable(m_options.elevator);
        if (elevator.isEmpty() || !QFileInfo(elevator).isExecutable())
            throw PlatformError(
                QStringLiteral("ELEVATION_UNAVAILABLE"),
                QStringLiteral("TUN mode needs administrator rights, and %1 is not installed to ask for them")
                    .arg(m_options.elevator));
    }

    const QString config = QFileInfo(configPath).absoluteFilePath();
    const QString workDir = QFileInfo(config).absolutePath();
    auto *process = new QProcess(this);
    QPointer<QProcess> guard(process);
    process->setWorkingDirectory(workDir);
    if (elevate) {
        const QString graceSeconds = QString::number(double(m_options.grace.count()) / 1000.0, 'f', 3);
        process->setProgram(elevator);
        process->setArguments({QStringLiteral("/bin/sh"), QStringLiteral("-c"), elevatedRunner(),
                               kRunnerName, binary.absoluteFilePath(), config, workDir,
                               graceSeconds});
    } else {
        process->setProgram(binary.absoluteFilePath());
        process->setArguments({QStringLiteral("run"), QStringLiteral("-c"), config});
        // The core must not outlive a client that crashes or is killed.
        process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    }

    m_output.clear();
    m_partial[0].clear();
    m_partial[1].clear();
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process] { capture(process, QProcess::StandardOutput); });
    connect(process, &QProcess::readyReadStandardError, this,
            [this, process] { capture(process, QProcess::StandardError); });
    connect(process, &QProcess::finished, this, [this, process] {
        if (process != m_current.process)
            return;
        capture(process, QProcess::StandardOutput);
        capture(process, QProcess::StandardError);
        for (QByteArray &rest : m_partial) {
            if (!rest.isEmpty())
                appendLine(QString::fromLocal8Bit(std::exchange(rest, {})));
        }
    });

    m_current = Running{process, elevate};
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

    // pkexec answers a dismissed or refused prompt by exiting; an accepted one by turning
    // into the shell, which then runs until the core ends.
    QElapsedTimer hiddenSince;
    while (elevate && m_current.process == process) {
        if (process->state() == QProcess::NotRunning) {
            const int code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
            if (code == 126 || code == 127) {
                const QString details = recentOutput().join(u'\n');
                m_current = Running{};
                process->deleteLater();
                throw PlatformError(PlatformError::kAuthCancelled,
                                    code == 126 ? QStringLiteral("The administrator password prompt was dismissed")
                                                : QStringLiteral("Administrator rights were not granted"),
                                    details);
            }
            break;
        }
        const Elevation state = elevationState(process->processId(), elevator);
        if (state == Elevation::Granted)
            break;
        // A process between states settles within moments. One that stays out of sight while
        // running is hidden from this user (/proc mounted with hidepid), which only a root
        // process is once the prompt has been answered.
        if (state == Elevation::Unknown) {
            if (!hiddenSince.isValid())
                hiddenSince.start();
            else if (hiddenSince.elapsed() > kHiddenIsGrantedMs)
                break;
        } else {
            hiddenSince.invalidate();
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
    co_return m_current.process && m_current.process->state() != QProcess::NotRunning;
}

QCoro::Task<bool> LinuxCoreChannel::installBinary(QString path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw missingFile(path);
    if (!info.isFile() || info.size() == 0)
        co_return false;
    const QByteArray native = QFile::encodeName(info.absoluteFilePath());
    if (::chmod(native.constData(), 0755) != 0) {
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
    QPointer<QProcess> process = running.process;
    if (!process)
        co_return;
    if (process->state() != QProcess::NotRunning) {
        const std::chrono::milliseconds longWait = m_options.grace * 2 + std::chrono::seconds(1);
        if (running.elevated) {
            process->closeWriteChannel();
            // Until the prompt is answered the elevator still runs as this user and ends on
            // a signal; the runner shell, which is root, cannot be signalled and ends when it
            // reads the end of its input.
            if (elevationState(process->processId(), process->program()) != Elevation::Granted)
                process->terminate();
        } else {
            process->terminate();
        }
        co_await qCoro(process.data()).waitForFinished(running.elevated ? longWait : m_options.grace);
        if (process && process->state() != QProcess::NotRunning && !running.elevated) {
            process->kill();
            co_await qCoro(process.data()).waitForFinished(m_options.grace);
        }
        if (process && process->state() != QProcess::NotRunning)
            throw PlatformError(QStringLiteral("STOP_FAILED"),
                                QStringLiteral("The core process %1 did not end").arg(process->processId()));
    }
    if (process) {
        process->disconnect(this);
        process->deleteLater();
    }
}

void LinuxCoreChannel::endNow(Running &running)
{
    QProcess *process = running.process;
    const bool elevated = running.elevated;
    running = Running{};
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->disconnect(this);
    const int graceMs = int(m_options.grace.count());
    if (elevated) {
        process->closeWriteChannel();
        if (elevationState(process->processId(), process->program()) != Elevation::Granted)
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

void LinuxCoreChannel::capture(QProcess *process, QProcess::ProcessChannel channel)
{
    if (process != m_current.process)
        return;
    QByteArray &buffer = m_partial[channel == QProcess::StandardOutput ? 0 : 1];
    buffer += channel == QProcess::StandardOutput ? process->readAllStandardOutput() : process->readAllStandardError();
    qsizetype newline;
    while ((newline = buffer.indexOf('\n')) >= 0) {
        QByteArray line = buffer.left(newline);
        buffer.remove(0, newline + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        appendLine(QString::fromLocal8Bit(line));
    }
}

void LinuxCoreChannel::appendLine(const QString &line)
{
    m_output.push_back(line);
    while (qsizetype(m_output.size()) > m_options.outputLines)
        m_output.pop_front();
}

std::unique_ptr<CoreChannel> createCoreChannel()
{
    return std::make_unique<LinuxCoreChannel>();
}

} // namespace corvana
