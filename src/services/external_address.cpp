#include "services/external_address.h"

#include "base/app_logger.h"

#include <QDesktopServices>

#include <array>

namespace corvana {

namespace {

// The link schemes payment apps register for handing a payment over from a web page.
constexpr std::array<const char *, 7> kPaymentSchemes{
    "alipays", "alipay", "weixin", "wxpay", "upwrp", "mqqapi", "paypal"};

std::function<bool(const QUrl &)> &opener()
{
    static std::function<bool(const QUrl &)> instance;
    return instance;
}

} // namespace

bool isOpenableAddress(const QString &address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    for (const char *known : kPaymentSchemes) {
        if (scheme == QLatin1String(known))
            return true;
    }
    return false;
}

bool openExternalAddress(const QString &address)
{
    if (!isOpenableAddress(address)) {
        // The address itself may carry an order's payment token: only its scheme is logged.
        appLogger().w(QStringLiteral("[Billing] refused to open an address with scheme \"%1\"")
                          .arg(QUrl(address.trimmed()).scheme().left(32)));
        return false;
    }
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}

void setExternalAddressOpener(std::function<bool(const QUrl &)> opener_)
{
    opener() = std::move(opener_);
}

} // namespace corvana
