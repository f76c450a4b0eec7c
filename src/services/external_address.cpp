#include "services/external_address.h"

#include "base/app_logger.h"
#include "base/log_tags.h"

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

// The scheme as the log shows it: letters, digits and + - . only, at most 32 of them, so a
// crafted "scheme" cannot smuggle the rest of the address (or a line break) into the log.
QString schemeOf(const QString &address)
{
    const QString trimmed = address.trimmed();
    const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
    QString scheme;
    for (qsizetype i = 0; i < colon && scheme.size() < 32; ++i) {
        const QChar c = trimmed.at(i);
        if (c.isLetterOrNumber() && c.unicode() < 128)
            scheme += c.toLower();
        else if (c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.'))
            scheme += c;
        else
            return QStringLiteral("?");
    }
    return scheme.isEmpty() ? QStringLiteral("?") : scheme;
}

} // namespace

bool isWebAddress(const QString &address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool isOpenableAddress(const QString &address)
{
    if (isWebAddress(address))
        return true;
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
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
        appLogger().w(
            log_tag::kBilling + QStringLiteral("refused to open an address with scheme \"%1\"").arg(schemeOf(address)));
        return false;
    }
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}

bool openWebAddress(const QString &address, LogTag tag)
{
    if (!isWebAddress(address)) {
        // Only the scheme: the rest may carry a login token or a payment reference.
        appLogger().w(tag + QStringLiteral("refused to open an address with scheme \"%1\"").arg(schemeOf(address)));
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
