#pragma once

#include "platform/core_channel.h"
#include "platform/linux/desktop_apps.h"
#include "platform/shipped_core.h"

#include <QPointer>
#include <QProcess>

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <functional>

namespace corvana {

// Whether path, and every folder above it, can be changed only by `owner` or root: each is
// owned by one of them and writable by no one else (a folder with the sticky bit, such as
// /tmp, may be shared on the way). A symbolic link as the last part is refused.
bool isProtectedPath(const QString &path, uid_t owner = 0);

struct LinuxCoreChannelOptions
{
    // Runs a command as root after asking the user; pkexec's exit codes: 126 when the
    // prompt was dismissed, 127 when authorisation was refused.
    QString elevator = QStringLiteral("pkexec");
    // Whether this process may open a TUN device itself; by default, whether it runs as root.
    std::function<bool()> privileged;
    // The root-owned helper that installs and runs the core as root; it keeps the core in its
    // own directory and works in runtimeDir.
    QString helperPath = defaultCoreHelperPath();
    QString runtimeDir = defaultCoreRuntimeDir();
    // The digest a core must have to be handed to the helper.
    QString coreSha256 = shippedCoreSha256();
    // Whether a path can be changed only by administrators; by default isProtectedPath with
    // root as the owner.
    std::function<bool(const QString &)> isProtected;
    // Files beside the configuration that an elevated core reads, copied into runtimeDir.
    QStringList companionFiles{QStringLiteral("geoip-cn.srs"), QStringLiteral("geosite-cn.srs")};
    // How long a core may take to end after it was asked to before it is killed.
    std::chrono::milliseconds grace{2000};
    // How often an elevation prompt is checked for an answer.
    std::chrono::milliseconds authPoll{100};
    qsizetype outputLines = 200;
    DesktopDirs appDirs = DesktopDirs::fromEnvironment();
};

// The core as a child process. Without elevation it is a direct child that the kernel ends
// with the client. With elevation the elevator runs the root-owned helper, which runs its
// own verified copy of the core in a root-only directory: the client cannot signal a root
// process, so the helper watches its standard input and ends the core when the client closes
// that pipe, on stop() or by exiting.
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
    [[nodiscard]] QString privateCoreDirectory(bool tunMode) const override;

    // The running process (the helper when elevated); 0 when none runs.
    [[nodiscard]] qint64 processId() const;

    // The line the helper prints once it has verified the core and received its files.
    static const QByteArray &helperReadyLine();

private:
    struct Running
    {
        QPointer<QProcess> process;
        bool elevated = false;
        // The core itself runs: start() has returned, or the helper said it started the core.
        bool ready = false;
    };

    QByteArray elevatedInput(const QString &config) const;
    QCoro::Task<> endProcess(Running running);
    void endNow(Running &running);
    void capture(QProcess *process, QProcess::ProcessChannel channel);
    void appendLine(const QString &line);
    void onFinished(QProcess *process);

    LinuxCoreChannelOptions m_options;
    Running m_current;
    std::deque<QString> m_output;
    QByteArray m_partial[2];
};

} // namespace corvana
