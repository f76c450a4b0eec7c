#include "services/request.h"

#include "base/app_logger.h"
#include "base/json_read.h"
#include "base/log_tags.h"
#include "base/translation.h"
#include "config/build_config.h"
#include "services/crypto_helper.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QUrlQuery>

namespace corvana {

namespace {

const QString kDefaultUa = QStringLiteral("CorvanaClient");

std::optional<QString> &userAgentCache()
{
    static std::optional<QString> cache;
    return cache;
}

bool isJsonType(const QString &contentType)
{
    // Parameters are cut off first: "Application/JSON; charset=utf-8" is compared as
    // "application/json". The suffix test admits types such as "application/problem+json".
    const QString media = contentType.section(u';', 0, 0).trimmed().toLower();
    return media == u"application/json" || media == u"text/json" || media.endsWith(u"+json");
}

std::optional<nlohmann::ordered_json> parseJson(const QByteArray &text)
{
    // Panel answers are outside JSON: malformed or too deeply nested text stays text.
    return json::tryParse(std::string_view(text.constData(), std::size_t(text.size())));
}

nlohmann::ordered_json textValue(const QByteArray &body)
{
    // An empty body becomes an empty JSON string, not null or an object, so extractData finds
    // nothing in it.
    return nlohmann::ordered_json(body.toStdString());
}

} // namespace

QString apiPrefix(const QString &configured)
{
    // "/api/v1//" comes out as "api/v1/". For "///" the first loop consumes everything, the second
    // has nothing left to do, and the prefix is empty.
    qsizetype start = 0;
    qsizetype end = configured.size();
    while (start < end && configured[start] == u'/')
        ++start;
    while (end > start && configured[end - 1] == u'/')
        --end;
    const QString core = configured.mid(start, end - start);
    return core.isEmpty() ? QString() : core + u'/';
}

QString apiPrefix()
{
    return apiPrefix(config().value(QStringLiteral("api_prefix"), QStringLiteral("api/v1/")));
}

QString userAgentText(const QString &ua, const QString &appVersion, const QString &osVersionText)
{
    // The first number of two or three parts is taken: "6.8.0-45-generic" gives "6.8.0" and
    // "10.0.22631.1" gives "10.0.22631". Text without a dotted number, such as "11", is used
    // whole.
    static const QRegularExpression versionRe(QStringLiteral("(\\d+\\.\\d+(?:\\.\\d+)?)"));
    const auto match = versionRe.match(osVersionText);
    const QString osVersion = match.hasMatch() ? match.captured(1) : osVersionText;
    // Panels know the client by this exact form, whatever system it runs on.
    return ua + QStringLiteral("/v") + appVersion + QStringLiteral(" windows ") + osVersion;
}

QCoro::Task<QString> buildUserAgent()
{
    auto &cache = userAgentCache();
    if (!cache) {
        QString osText = QSysInfo::kernelVersion();
        if (osText.isEmpty())
            osText = QSysInfo::productVersion();
        cache
            = userAgentText(config().value(QStringLiteral("ua"), kDefaultUa), QStringLiteral(CORVANA_VERSION), osText);
    }
    // A copy: QCoro 0.8's co_return moves from any lvalue it is given.
    QString text = *cache;
    co_return text;
}

std::optional<QString> cachedUserAgent()
{
    return userAgentCache();
}

ApiClientOptions ApiClientOptions::fromConfig()
{
    ApiClientOptions options;
    // The flag alone does not turn encryption on; encrypts() also wants a non-empty secret.
    // Timeouts and proxy keep their defaults.
    options.encrypt = config().isTrue(QStringLiteral("api_encrypt"));
    options.secret = config().value(QStringLiteral("api_secret"), QString());
    return options;
}

// m_http is built from m_options.proxy, so m_options has to stay declared before m_http in the
// class: members are initialised in declaration order.
ApiClient::ApiClient(QString baseUrl, QString userAgent, ApiClientOptions options)
    : m_baseUrl(std::move(baseUrl))
    , m_userAgent(std::move(userAgent))
    , m_options(std::move(options))
    , m_http(m_options.proxy)
{ }

nlohmann::ordered_json ApiClient::decodeBody(const QByteArray &body, const QString &contentType)
{
    // A body that is labelled JSON but does not parse falls through to text, so the caller gets a
    // value instead of a parse exception.
    if (isJsonType(contentType) && !body.isEmpty()) {
        if (auto value = parseJson(body))
            return *value;
    }
    return textValue(body);
}

QCoro::Task<ApiResponse> ApiClient::get(QString path, QMap<QString, QString> query)
{
    HttpRequest request;
    request.method = "GET";
    // Plain joining: the base URL must end in "/", as setupApiClient leaves it, and the path must
    // not begin with one.
    request.url = QUrl(m_baseUrl + path);
    // A path may bring its own query, such as "user/ticket/fetch?id=5". setQuery would replace it,
    // so it is called only when the map has entries.
    if (!query.isEmpty()) {
        QUrlQuery q;
        for (auto it = query.cbegin(); it != query.cend(); ++it)
            q.addQueryItem(it.key(), it.value());
        request.url.setQuery(q);
    }
    return send(std::move(request));
}

QCoro::Task<ApiResponse> ApiClient::post(QString path, std::optional<nlohmann::ordered_json> body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(m_baseUrl + path);
    // No body also means no Content-Type, whereas an empty JSON object is sent as "{}" with one.
    if (body) {
        request.body = QByteArray::fromStdString(body->dump());
        request.headers.append(HttpHeader("Content-Type", "application/json"));
    }
    return send(std::move(request));
}

QCoro::Task<ApiResponse> ApiClient::send(HttpRequest request)
{
    // Calls in flight keep this client alive when activation replaces it.
    const auto self = shared_from_this();
    request.timeouts = m_options.timeouts;
    request.maxBodyBytes = BodyLimits::panel;
    request.headers.append({"User-Agent", m_userAgent.toUtf8()});
    // Read now, not at set-up, so a sign-in applies to the very next request.
    bool sentToken = false;
    if (m_options.authToken) {
        if (const auto token = m_options.authToken(); token && !token->isEmpty()) {
            request.headers.append({"Authorization", token->toUtf8()});
            sentToken = true;
        }
    }
    // Both dialects guard every "user/" path with the same check of the token.
    const bool userPath = request.url.path().contains(QLatin1String("/user/"));
    // Encryption wraps the finished request, after authorization.
    const bool encrypted = encrypts();
    if (encrypted && !request.body.isEmpty()) {
        request.body = CryptoHelper::encrypt(QString::fromUtf8(request.body), m_options.secret).toUtf8();
        request.headers.removeIf(
            [](const HttpHeader &h) { return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
        request.headers.append(HttpHeader("Content-Type", "text/plain"));
    }

    HttpResponse response;
    try {
        response = co_await m_http.send(std::move(request));
    } catch (const HttpError &error) {
        std::optional<ApiResponse> decoded;
        if (const auto &r = error.response()) {
            // Error bodies skip decryption, so with encryption on they stay raw text.
            decoded = ApiResponse{r->status, encrypted ? textValue(r->body) : decodeBody(r->body, r->contentType)};
            if (sentToken && userPath && (r->status == 401 || r->status == 403) && m_options.sessionRefused)
                m_options.sessionRefused();
        }
        throw ApiError(error, std::move(decoded));
    }

    ApiResponse result{response.status, {}};
    if (!encrypted) {
        result.body = decodeBody(response.body, response.contentType);
    } else if (response.body.isEmpty()) {
        result.body = textValue(response.body);
    } else {
        const QByteArray plain
            = CryptoHelper::decryptOrPassthrough(QString::fromUtf8(response.body), m_options.secret).toUtf8();
        auto value = parseJson(plain);
        result.body = value ? std::move(*value) : textValue(plain);
    }
    co_return result;
}

std::shared_ptr<ApiClient> setupApiClient(const QString &candidate, ApiClientOptions options)
{
    QString base = candidate;
    while (base.endsWith(u'/'))
        base.chop(1);
    base += u'/' + apiPrefix();
    auto client = std::make_shared<ApiClient>(base, cachedUserAgent().value_or(kDefaultUa), std::move(options));
    appLogger().i(log_tag::kRequest
        + QStringLiteral("api client set up for %1 (encryption %2)")
              .arg(base, client->encrypts() ? QStringLiteral("on") : QStringLiteral("off")));
    return client;
}

std::optional<nlohmann::ordered_json> extractData(const ApiResponse &response)
{
    if (!response.body.is_object())
        return std::nullopt;
    const auto it = response.body.find("data");
    if (it == response.body.end())
        return std::nullopt;
    // A member that is present but null comes back as JSON null, distinct from nullopt for a
    // missing one; listData relies on the difference.
    return *it;
}

nlohmann::ordered_json listData(const ApiResponse &response)
{
    const auto data = extractData(response);
    if (data && data->is_array())
        return *data;
    if (data && data->is_null())
        return nlohmann::ordered_json::array();
    throw PanelListError("the answer holds no list");
}

QString extractErrorMessage(const std::exception &error, const QString &fallback)
{
    // Failures that are not HTTP errors, such as NotActivatedError or PanelListError, end here
    // with the fallback.
    const auto *http = dynamic_cast<const HttpError *>(&error);
    if (!http)
        return fallback;

    std::optional<nlohmann::ordered_json> body;
    // The body of an ApiError is already decoded. With encryption on it is plain text, so the
    // object test below passes it over and the kind of failure decides.
    if (const auto *api = dynamic_cast<const ApiError *>(http); api && api->apiResponse())
        body = api->apiResponse()->body;
    else if (const auto &r = http->response())
        body = ApiClient::decodeBody(r->body, r->contentType);
    if (body && body->is_object()) {
        const auto it = body->find("message");
        // A blank message would show an empty toast: treat it as no message at all.
        if (it != body->end() && it->is_string()) {
            const QString message = QString::fromStdString(it->get<std::string>());
            if (!message.trimmed().isEmpty())
                return message;
        }
    }

    // Reached only without a usable message from the panel, whose own wording comes first.
    switch (http->kind()) {
    case HttpError::Kind::ConnectionTimeout:
    case HttpError::Kind::SendTimeout:
    case HttpError::Kind::ReceiveTimeout:
        return trKey(QStringLiteral("network.timeout"));
    case HttpError::Kind::ConnectionError:
        return trKey(QStringLiteral("network.unreachable"));
    default:
        return fallback;
    }
}

bool answeredWithServerError(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &http) {
        return http.response() && http.response()->status >= 500;
    } catch (...) {
        return false;
    }
}

QString extractErrorMessage(std::exception_ptr error, const QString &fallback)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so it is answered before the try.
    if (!error)
        return fallback;
    try {
        // An exception_ptr shows its type only when rethrown; the text is taken inside the
        // handler, while the exception is still alive.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return extractErrorMessage(e, fallback);
    } catch (...) {
        return fallback;
    }
}

} // namespace corvana
