/*
 * Builds the chat page's address and the script that passes subscription figures to the chat, and
 * decides whether a navigation stays in the view, goes to the browser or is refused. The work is
 * done in static functions without shared state. Text is escaped for the place it lands in:
 * percent-encoding for the address, escapeJs for script strings.
 */
#include "services/crisp_helper.h"

#include "config/build_config.h"
#include "services/external_address.h"

#include <QStringList>
#include <QUrl>

namespace corvana {

namespace {

// encodeURIComponent: everything but letters, digits and - _ . ! ~ * ' ( ) is escaped.
QString uriComponent(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

QString pair(const QString &key, const QString &value)
{
    // Adds quotes but escapes nothing, so the value must already have gone through escapeJs or
    // need no escaping.
    return QStringLiteral("[\"%1\",\"%2\"]").arg(key, value);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const QString scheme = a.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme == b.scheme().toLower() && !a.host().isEmpty() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort) == b.port(defaultPort);
}

} // namespace

CrispHelper::Navigation CrispHelper::navigation(const QUrl &chatPage, const QUrl &target, bool mainFrame)
{
    const QString scheme = target.scheme().toLower();
    const bool web = isWebAddress(target.toString(QUrl::FullyEncoded));
    if (mainFrame) {
        if (web && sameOrigin(chatPage, target))
            return Navigation::Follow;
        // Compared as a whole, so other about: addresses are refused in the main frame, though
        // frames may load them.
        if (target.toString() == QLatin1String("about:blank"))
            return Navigation::Follow;
        return web ? Navigation::OpenInBrowser : Navigation::Refuse;
    }
    if (web || scheme == QLatin1String("about") || scheme == QLatin1String("blob") || scheme == QLatin1String("data"))
        return Navigation::Follow;
    return Navigation::Refuse;
}

CrispHelper::Navigation CrispHelper::newWindow(const QUrl &target)
{
    // Never Follow: even a link to the chat page's own origin leaves the view.
    return isWebAddress(target.toString(QUrl::FullyEncoded)) ? Navigation::OpenInBrowser : Navigation::Refuse;
}

CrispHelper::CrispHelper(QObject *parent)
    : QObject(parent)
{ }

CrispHelper *CrispHelper::create(QQmlEngine *, QJSEngine *)
{
    // Has no parent because the QML engine takes ownership of a singleton its factory returns.
    return new CrispHelper(nullptr);
}

std::optional<QString> CrispHelper::websiteId()
{
    return websiteId(config());
}

std::optional<QString> CrispHelper::websiteId(const BuildConfig &cfg)
{
    const QString id = cfg.value(QStringLiteral("crisp_id"), QString());
    // A missing id and an empty one both mean that the build has no chat.
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

QString CrispHelper::defaultEmbedPage()
{
    return QStringLiteral("https://go.crisp.chat/chat/embed/");
}

QString CrispHelper::chatUrl(const QString &websiteId, const QString &email, const QString &embedPage)
{
    // The query starts here, so embedPage must not carry one already.
    QString url = embedPage + QStringLiteral("?website_id=") + uriComponent(websiteId) + QStringLiteral("&locale=zh");
    if (!email.isEmpty())
        url += QStringLiteral("&user_email=") + uriComponent(email);
    return url;
}

QString CrispHelper::escapeJs(const QString &text)
{
    QString out = text;
    // Backslashes go first: the later steps insert new ones, which would otherwise be doubled and
    // leave a quote unescaped.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    // A raw carriage return or line separator would end the string literal and the whole
    // script would be refused; escape them like the line feed.
    out.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    out.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    out.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return out;
}

QString CrispHelper::metadataScript(const std::optional<SubscribeData> &subscribe)
{
    if (!subscribe)
        return {};
    // Plan, expiry and reset day appear only when the record has them; the three traffic figures
    // are always sent.
    QStringList pairs;
    if (subscribe->plan())
        pairs << pair(QStringLiteral("plan"), escapeJs(subscribe->plan()->name()));
    pairs << pair(QStringLiteral("total"), escapeJs(formatTraffic(subscribe->transferEnable())));
    pairs << pair(QStringLiteral("remain"), escapeJs(formatTraffic(subscribe->remainingTraffic())));
    pairs << pair(QStringLiteral("used"), escapeJs(formatTraffic(subscribe->usedTraffic())));
    if (const auto expire = subscribe->expiredAtFormatted())
        pairs << pair(QStringLiteral("expire"), escapeJs(*expire));
    if (const auto reset = subscribe->resetDay())
        pairs << pair(QStringLiteral("reset"), QString::number(*reset) + QStringLiteral(" 天后"));
    // The first try comes after 500 ms. Without a chat object the counter reaches 21 after about
    // 10.5 s and polling ends; a successful push ends it at once, so the data is set once.
    return QStringLiteral("(function(){var n=0;var t=setInterval(function(){n++;"
                          "if(window.$crisp&&typeof window.$crisp.push===\"function\"){"
                          "window.$crisp.push([\"set\",\"session:data\",[%1]]);clearInterval(t);}"
                          "else if(n>20){clearInterval(t);}},500);})();")
        .arg(pairs.join(QLatin1Char(',')));
}

} // namespace corvana
