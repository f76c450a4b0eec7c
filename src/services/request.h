#pragma once

#include "services/http_client.h"

#include <QMap>
#include <QNetworkProxy>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace corvana {

// The panel path prefix: leading and trailing "/" removed, one "/" appended unless empty.
QString apiPrefix(const QString &configured);
// From the build configuration, "api/v1/" when it has no `api_prefix`.
QString apiPrefix();

// "<ua>/v<version> windows <number>": the panel recognises clients by the literal "windows".
QString userAgentText(const QString &ua, const QString &appVersion, const QString &osVersionText);
// Built once per run from `ua`, the application version and the kernel version.
QCoro::Task<QString> buildUserAgent();
// The text built by buildUserAgent, if it has run.
std::optional<QString> cachedUserAgent();

struct ApiResponse
{
    int status = 0;
    // Decoded JSON, or a JSON string holding the text of a body that is not JSON.
    nlohmann::ordered_json body;
};

// An HTTP failure of the panel client; for BadResponse the body is decoded as the client
// decodes answers (undecrypted text when payload encryption is on).
class ApiError : public HttpError
{
public:
    ApiError(const HttpError &error, std::optional<ApiResponse> response)
        : HttpError(error)
        , m_apiResponse(std::move(response))
    { }
    [[nodiscard]] const std::optional<ApiResponse> &apiResponse() const { return m_apiResponse; }

private:
    std::optional<ApiResponse> m_apiResponse;
};

// Raised when the panel is asked before any endpoint has been activated.
class NotActivatedError : public std::logic_error
{
public:
    NotActivatedError()
        : std::logic_error("the panel client has not been activated")
    { }
};

struct ApiClientOptions
{
    HttpTimeouts timeouts;
    bool encrypt = false;
    QString secret;
    QNetworkProxy proxy{QNetworkProxy::NoProxy};
    // The token held at send time; nothing means no Authorization header.
    std::function<std::optional<QString>()> authToken;
    // A user path sent with a token was answered "not signed in" (401 or 403): the panel has
    // ended the session (expired, revoked, signed out elsewhere).
    std::function<void()> sessionRefused;

    // Encryption as configured (`api_encrypt` exactly "true" and a non-empty `api_secret`);
    // the token source is left to the owner of the session.
    static ApiClientOptions fromConfig();
};

class ApiClient : public std::enable_shared_from_this<ApiClient>
{
public:
    ApiClient(QString baseUrl, QString userAgent, ApiClientOptions options);

    [[nodiscard]] const QString &baseUrl() const { return m_baseUrl; }
    [[nodiscard]] const QString &userAgent() const { return m_userAgent; }
    [[nodiscard]] bool encrypts() const { return m_options.encrypt && !m_options.secret.isEmpty(); }

    // `path` is relative to the base URL, without a leading "/". Query values are never encrypted.
    QCoro::Task<ApiResponse> get(QString path, QMap<QString, QString> query = {});
    QCoro::Task<ApiResponse> post(QString path, std::optional<nlohmann::ordered_json> body = std::nullopt);

    // How an answer body becomes a value when encryption is off.
    static nlohmann::ordered_json decodeBody(const QByteArray &body, const QString &contentType);

private:
    QCoro::Task<ApiResponse> send(HttpRequest request);

    QString m_baseUrl;
    QString m_userAgent;
    ApiClientOptions m_options;
    HttpClient m_http;
};

// The client for an activated candidate: base URL, path prefix and the cached user agent.
// PanelAccess keeps the current one.
std::shared_ptr<ApiClient> setupApiClient(const QString &candidate, ApiClientOptions options);

// The "data" member of an object body.
std::optional<nlohmann::ordered_json> extractData(const ApiResponse &response);

// The "data" list of an answer to a list request: its array, or an empty one for null. An
// answer that holds no list (an HTML page or a cut-off document sent with status 200) throws
// PanelListError: shown as a failed load, never as an empty list.
nlohmann::ordered_json listData(const ApiResponse &response);

class PanelListError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The text to show the user for a failed panel call.
// Whether a failure is an answer with a status of 500 or more (the panel was reached).
bool answeredWithServerError(std::exception_ptr error);

QString extractErrorMessage(const std::exception &error, const QString &fallback);
QString extractErrorMessage(std::exception_ptr error, const QString &fallback);

} // namespace corvana
