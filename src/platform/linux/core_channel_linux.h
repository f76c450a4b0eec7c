#pragma once

#include "platform/core_channel.h"
#include "platform/linux/desktop_apps.h"

#include <QPointer>
#include <QProcess>

#include <chrono>
#include <deque>
#include <functional>

namespace corvana {

struct LinuxCoreChannelOptions {
    // Runs a command as root after asking the user; pkexec's exit codes: 126 when the
    // prompt was dismissed, 127 when authorisation was refused.
    QString elevator = QStringLiteral("pkexec");
    // Whether this process may open a TUN device itself; by default, whether it runs as root.
    std::function<bool()> privileged;
    // How long a core may take to end after it was asked to before it is killed.
    std::chrono::milliseconds grace{2000};
    // How often an elevation prompt is checked for an answer.
    std::chrono::milliseconds authPoll{100};
    qsizetype outputLines = 200;
    DesktopDirs appDirs = DesktopDirs::fromEnvironment();
};

// The core as a child process. Without elevation it is a direct child that the kernel ends
// with the client. With elevation it runs under a small root shell started through the
// elevator: the client cannot signal a root process, so the shell watches its standard
// input and ends the core when the client closes that pipe, on stop() or by exiting.
class LinuxCoreChannel : public CoreChannel
{
    Q_OBJECT
public:
    explicit LinuxCoreChannel(LinuxCoreChannelOptions options = {}, QObject *parent = nullptr);
    ~LinuxCoreChannel() override;

    QCoro::Task<bool> start(QString binaryPath, QString configPath, bool tunMode) override;
    QCoro::Task<> stop() override;
    QCoro::Task<std::optional<bool>> isRunning() override;
    QCoro::Task<bool> installBinary(QString path) override;
    QCoro::Task<QList<InstalledApp>> getInstalledApps() override;
    [[nodiscard]] QStringList recentOutput() const override;

    // The running process (the elevation shell when elevated); 0 when none runs.
    [[nodiscard]] qint64 processId() const;

    // The shell script that runs the core under elevation; arguments: core, configuration,
    // working directory, grace period in seconds.
    static const QString &elevatedRunner();

private:
    struct Running {
        QPointer<QProcess> process;
        bool elevated = false;
    };

    QCoro::Task<> endProcess(Running running);
    void endNow(Running &running);
    void capture(QProcess *process, QProcess::ProcessChannel channel);
    void appendLine(const QString &line);

    LinuxCoreChannelOptions m_options;
    Running m_current;
    std::deque<QString> m_output;
    QByteArray m_partial[2];
};

} // namespace corvana
