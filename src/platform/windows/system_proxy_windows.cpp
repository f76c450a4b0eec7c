#include "platform/system_proxy.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "platform/windows/wininet_proxy.h"

namespace corvana {

namespace {

// read() stores under these keys and settingsOf() looks them up, so both must keep using the same
// names.
const QString kFlags = QStringLiteral("flags");
const QString kServer = QStringLiteral("server");
const QString kBypass = QStringLiteral("bypass");
const QString kAutoConfigUrl = QStringLiteral("autoconfig_url");

// The flags decide whether a snapshot is usable: a text that is not a number gives nullopt, while
// the other three texts are taken as they are.
std::optional<win::WinInetSettings> settingsOf(const ProxySnapshot &snapshot)
{
    bool ok = false;
    const unsigned long flags = snapshot.value(kFlags).toULong(&ok);
    if (!ok)
        return std::nullopt;
    win::WinInetSettings settings;
    settings.flags = flags;
    settings.server = snapshot.value(kServer).toStdWString();
    settings.bypass = snapshot.value(kBypass).toStdWString();
    settings.autoConfigUrl = snapshot.value(kAutoConfigUrl).toStdWString();
    return settings;
}

class WindowsSystemProxy : public SystemProxy
{
public:
    QCoro::Task<> set(QString host, int port) override
    {
        const QString server = host + QLatin1Char(':') + QString::number(port);
        const std::wstring error = win::setWinInetProxy(server.toStdWString());
        if (!error.empty()) {
            appLogger().w(log_tag::kSystemProxy + QString::fromStdWString(error));
            throw SystemProxyError(QStringLiteral("singbox.system_proxy_failed"));
        }
        co_return;
    }

    QCoro::Task<> clear() override
    {
        const std::wstring error = win::clearWinInetProxy();
        if (!error.empty())
            appLogger().d(log_tag::kSystemProxy + QString::fromStdWString(error));
        co_return;
    }

    QCoro::Task<std::optional<ProxySnapshot>> read() override
    {
        win::WinInetSettings settings;
        const std::wstring error = win::queryWinInetProxy(settings);
        if (!error.empty()) {
            appLogger().d(log_tag::kSystemProxy + QString::fromStdWString(error));
            co_return std::nullopt;
        }
        ProxySnapshot snapshot;
        snapshot.values = {{kFlags, QString::number(settings.flags)},
            {kServer, QString::fromStdWString(settings.server)}, {kBypass, QString::fromStdWString(settings.bypass)},
            {kAutoConfigUrl, QString::fromStdWString(settings.autoConfigUrl)}};
        co_return snapshot;
    }

    QCoro::Task<bool> restore(ProxySnapshot saved, ProxySnapshot current) override
    {
        const std::optional<win::WinInetSettings> settings = settingsOf(saved);
        if (!settings)
            co_return false;
        if (saved == current)
            co_return true;
        const std::wstring error = win::applyWinInetProxy(*settings);
        if (!error.empty()) {
            appLogger().w(log_tag::kSystemProxy + QString::fromStdWString(error));
            co_return false;
        }
        co_return true;
    }

    std::optional<int> loopbackPort(const ProxySnapshot &setting) const override
    {
        const std::optional<win::WinInetSettings> settings = settingsOf(setting);
        // 0 stands for an unusable snapshot as well, so both cases end as nullopt below.
        const int port = settings ? win::loopbackPortOf(*settings) : 0;
        if (port <= 0)
            return std::nullopt;
        return port;
    }
};

} // namespace

std::unique_ptr<SystemProxy> createSystemProxy()
{
    return std::make_unique<WindowsSystemProxy>();
}

} // namespace corvana
