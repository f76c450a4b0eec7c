#pragma once

#include "platform/system_proxy.h"

#include <functional>

namespace corvana {

// The desktop's own proxy setting, so that the browser and every other application that
// follows the desktop pick it up. The desktop is told by XDG_CURRENT_DESKTOP.
class LinuxSystemProxy : public SystemProxy
{
public:
    enum class Desktop { Gnome, Kde, Unsupported };

    struct Environment
    {
        QString currentDesktop; // XDG_CURRENT_DESKTOP
        // The full path of an executable found on PATH, or "".
        std::function<QString(const QString &)> findExecutable;
        CommandRunner run;

        static Environment system();
    };

    explicit LinuxSystemProxy(Environment environment = Environment::system());

    QCoro::Task<> set(QString host, int port) override;
    QCoro::Task<> clear() override;
    QCoro::Task<std::optional<ProxySnapshot>> read() override;
    QCoro::Task<bool> restore(ProxySnapshot saved, ProxySnapshot current) override;
    [[nodiscard]] std::optional<int> loopbackPort(const ProxySnapshot &setting) const override;

    // GNOME and its derivatives share org.gnome.system.proxy; KDE Plasma keeps kioslaverc.
    static Desktop desktopOf(const QString &currentDesktop);

private:
    QCoro::Task<bool> runAll(QList<QStringList> commands);
    // KIO-based applications read kioslaverc again only when told; a failure is not ours to report.
    QCoro::Task<> tellKdeApplications();
    QString kdeConfigWriter() const;
    QString kdeConfigReader() const;

    Environment m_env;
};

} // namespace corvana
