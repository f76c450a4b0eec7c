#include "platform/system_proxy.h"

#include "platform/windows/wininet_proxy.h"
#include "base/app_logger.h"

namespace corvana {

namespace {

class WindowsSystemProxy : public SystemProxy
{
public:
    QCoro::Task<> set(QString host, int port) override
    {
        const QString server = host + QLatin1Char(':') + QString::number(port);
        const std::wstring error = win::setWinInetProxy(server.toStdWString());
        if (!error.empty()) {
            appLogger().w(QStringLiteral("[SystemProxy] ") + QString::fromStdWString(error));
            throw SystemProxyError(QStringLiteral("singbox.system_proxy_failed"));
        }
        co_return;
    }

    QCoro::Task<> clear() override
    {
        const std::wstring error = win::clearWinInetProxy();
        if (!error.empty())
            appLogger().d(QStringLiteral("[SystemProxy] ") + QString::fromStdWString(error));
        co_return;
    }
};

} // namespace

std::unique_ptr<SystemProxy> createSystemProxy() { return std::make_unique<WindowsSystemProxy>(); }

} // namespace corvana
