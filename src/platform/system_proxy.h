#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace corvana {

// A failure to change the operating system's proxy setting. It carries a translation key; the
// core service turns it into the text the user sees.
class SystemProxyError : public std::runtime_error
{
public:
    explicit SystemProxyError(const QString &key)
        : std::runtime_error(key.toStdString())
        , m_key(key)
    { }
    [[nodiscard]] const QString &key() const { return m_key; }

private:
    QString m_key;
};

// The operating system's HTTP proxy setting, as browsers and most applications follow it.
class SystemProxy
{
public:
    virtual ~SystemProxy() = default;

    // Points HTTP and HTTPS traffic at host:port; raises SystemProxyError.
    virtual QCoro::Task<> set(QString host, int port) = 0;
    // Back to direct connections. Never raises: clearing runs on every stop and exit, also
    // where no proxy was ever set.
    virtual QCoro::Task<> clear() = 0;
};

// Runs a program to its end and gives its exit code (-1 when it could not be started).
using CommandRunner = std::function<QCoro::Task<int>(QString program, QStringList arguments)>;
CommandRunner processRunner();

// The platform's implementation: WinINet on Windows; on Linux the setting of the running
// desktop (GNOME family through gsettings, KDE Plasma through kioslaverc).
std::unique_ptr<SystemProxy> createSystemProxy();

} // namespace corvana
