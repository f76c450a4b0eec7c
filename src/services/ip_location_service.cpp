#include "services/ip_location_service.h"

#include "base/app_logger.h"
#include "base/json_read.h"
#include "base/log_tags.h"
#include "services/http_client.h"

#include <QNetworkProxy>
#include <QStringDecoder>

#include <exception>
#include <stdexcept>

namespace corvana {

namespace {

// The keys are listed as address, latitude, longitude, because the two services name these fields
// differently.
struct Service
{
    QString name;
    QUrl url;
    IpAnswerKeys keys;
};

Service primaryService(const IpLocationOptions &options, const QString &language)
{
    QUrl url = options.primaryBase;
    url.setPath(QStringLiteral("/json/"));
    url.setQuery(QStringLiteral("fields=query,lat,lon,country,city&lang=") + language);
    return {QStringLiteral("primary (%1)").arg(options.primaryBase.host()), url, {"query", "lat", "lon"}};
}

Service fallbackService(const IpLocationOptions &options)
{
    QUrl url = options.fallbackBase;
    url.setPath(QStringLiteral("/geoip"));
    return {QStringLiteral("fallback (%1)").arg(options.fallbackBase.host()), url, {"ip", "latitude", "longitude"}};
}

std::optional<IpLocation> parseLocation(const QString &body, const Service &service, int maxBytes)
{
    try {
        return readIpLocation(body.toUtf8(), service.keys, std::size_t(maxBytes));
    } catch (const std::exception &error) {
        appLogger().d(log_tag::kIpLocationService + service.name + QStringLiteral(" lookup failed: ")
            + QString::fromUtf8(error.what()));
    }
    return std::nullopt;
}

// The one HTTP step of both lookups: a fresh client per call, so nothing outlives it.
QCoro::Task<std::optional<QString>> httpGet(
    QUrl url, std::optional<QString> proxyHost, std::optional<int> proxyPort, IpLocationOptions options)
{
    const QString urlText = url.toString();
    try {
        QNetworkProxy proxy(QNetworkProxy::NoProxy);
        if (proxyHost && proxyPort)
            proxy = QNetworkProxy(QNetworkProxy::HttpProxy, *proxyHost, quint16(*proxyPort));
        HttpClient client(proxy);
        HttpRequest request;
        request.url = url;
        request.timeouts.connectMs = options.connectTimeoutMs;
        request.timeouts.sendMs = options.receiveTimeoutMs;
        request.timeouts.receiveMs = options.receiveTimeoutMs;
        const HttpResponse response = co_await client.send(std::move(request));
        if (response.status != 200)
            throw std::runtime_error("HTTP " + std::to_string(response.status));
        // The body limit is checked here once the answer is in.
        if (response.body.size() > options.maxBodyBytes)
            throw std::runtime_error("answer of " + std::to_string(response.body.size()) + " bytes is over the limit");
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString text = decoder.decode(response.body);
        if (decoder.hasError())
            throw std::runtime_error("answer is not valid UTF-8");
        co_return text;
    } catch (const std::exception &error) {
        appLogger().d(log_tag::kIpLocationService + QStringLiteral("HTTP GET ") + urlText + QStringLiteral(" failed: ")
            + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

// Parameters are taken by value so that they live in the coroutine's own frame across the wait.
QCoro::Task<std::optional<IpLocation>> lookup(
    Service service, std::optional<QString> proxyHost, std::optional<int> proxyPort, IpLocationOptions options)
{
    const auto body = co_await httpGet(service.url, proxyHost, proxyPort, options);
    if (!body)
        co_return std::nullopt;
    co_return parseLocation(*body, service, options.maxBodyBytes);
}

} // namespace

IpLocationService::IpLocationService(IpLocationOptions options)
    : m_options(std::move(options))
{ }

QString IpLocationService::serviceLanguage(const QString &locale)
{
    // Hong Kong's traditional script is not among them; simplified characters in a traditional
    // window read as a mistake, English does not.
    if (locale.isEmpty() || locale == QLatin1String("zh-CN"))
        return QStringLiteral("zh-CN");
    if (locale.startsWith(QLatin1String("ja")))
        return QStringLiteral("ja");
    return QStringLiteral("en");
}

QCoro::Task<std::optional<IpLocation>> IpLocationService::fetch(
    std::optional<QString> proxyHost, std::optional<int> proxyPort, QString locale) const
{
    // Copied before the first suspension: the service may be gone when a lookup resumes.
    const IpLocationOptions options = m_options;
    const Service primary = primaryService(options, serviceLanguage(locale));
    if (auto location = co_await lookup(primary, proxyHost, proxyPort, options))
        co_return location;
    appLogger().d(
        log_tag::kIpLocationService + QStringLiteral("Primary service gave no location, trying the fallback"));
    co_return co_await lookup(fallbackService(options), proxyHost, proxyPort, options);
}

} // namespace corvana
