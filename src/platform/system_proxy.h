#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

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

// The proxy setting as the desktop keeps it: the desktop's own keys and their values in its own
// text form, in the order they are written back. Kept verbatim so that a restore gives the user
// exactly what they had (PAC address, auto-detection, bypass list), not our reading of it.
struct ProxySnapshot
{
    QList<std::pair<QString, QString>> values;

    // The value of key, or "" when the snapshot does not hold it.
    [[nodiscard]] QString value(const QString &key) const;
    [[nodiscard]] bool contains(const QString &key) const;
    bool operator==(const ProxySnapshot &) const = default;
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

    // The setting as it stands now; no value when the desktop's setting cannot be read.
    virtual QCoro::Task<std::optional<ProxySnapshot>> read() = 0;
    // Writes back every value of saved that differs from current; keys this desktop does not
    // know are skipped. False when a write failed. Never raises.
    virtual QCoro::Task<bool> restore(ProxySnapshot saved, ProxySnapshot current) = 0;
    // The port of the HTTP proxy on 127.0.0.1 that the setting sends traffic to, when it is
    // switched on and points there.
    [[nodiscard]] virtual std::optional<int> loopbackPort(const ProxySnapshot &setting) const = 0;
};

struct CommandResult
{
    int exitCode = -1; // -1 when the program could not be started or did not end in time
    QString output; // standard output and error, merged
};

// Runs a program to its end.
using CommandRunner = std::function<QCoro::Task<CommandResult>(QString program, QStringList arguments)>;
CommandRunner processRunner();

// The platform's implementation: WinINet on Windows; on Linux the setting of the running
// desktop (GNOME family through gsettings, KDE Plasma through kioslaverc).
std::unique_ptr<SystemProxy> createSystemProxy();

} // namespace corvana
