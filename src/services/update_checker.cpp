#include "services/update_checker.h"

#include "base/app_logger.h"
#include "base/json_read.h"
#include "base/log_tags.h"
#include "base/preference_keys.h"
#include "base/preferences.h"
#include "base/translation.h"
#include "config/build_config.h"
#include "services/crypto_helper.h"
#include "services/external_address.h"
#include "services/panel_access.h"
#include "services/panel_paths.h"
#include "services/request.h"
#include "services/toast.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QMap>
#include <QStringList>

#include <exception>

namespace corvana {

namespace {

// Not owned; stays null until setInstance().
UpdateChecker *g_checker = nullptr;

// Paths, queries and requests are built outside the coroutines: g++ 12 cannot keep the
// array temporaries of literals in a coroutine frame.
QMap<QString, QString> tokenQuery(const QString &token)
{
    return {{QStringLiteral("token"), token}};
}

HttpRequest documentRequest(const QString &url, const QString &userAgent, const HttpTimeouts &timeouts)
{
    HttpRequest request;
    request.url = QUrl(url);
    request.timeouts = timeouts;
    request.maxBodyBytes = BodyLimits::versionDocument;
    request.headers.append({QByteArrayLiteral("User-Agent"), userAgent.toUtf8()});
    return request;
}

// "token" inside the object "data" of a user/getSubscribe answer.
std::optional<QString> subscriptionToken(const ApiResponse &response)
{
    // Missing data, a non-object or a token without text all give no value.
    const auto data = extractData(response);
    if (!data || !data->is_object())
        return std::nullopt;
    const json::Value *token = json::member(*data, "token");
    if (!json::hasText(token))
        return std::nullopt;
    return json::qtext(token);
}

void logDebug(const QString &message)
{
    appLogger().d(message);
}

} // namespace

UpdateSources UpdateSources::fromConfig()
{
    UpdateSources sources;
    sources.updateUrl = config().value(QStringLiteral("update_url"), QString());
    sources.apiSecret = config().value(QStringLiteral("api_secret"), QString());
    sources.websiteUrl = config().value(QStringLiteral("website_url"), QString());
    return sources;
}

UpdateChecker::UpdateChecker(PanelAccess &panel, QObject *parent)
    : UpdateChecker(panel, UpdateSources::fromConfig(), parent)
{ }

UpdateChecker::UpdateChecker(PanelAccess &panel, UpdateSources sources, QObject *parent)
    : QObject(parent)
    , m_panel(panel)
    , m_sources(std::move(sources))
{ }

UpdateChecker *UpdateChecker::create(QQmlEngine *, QJSEngine *)
{
    // Keeps the engine from deleting the application's object.
    if (g_checker)
        QJSEngine::setObjectOwnership(g_checker, QJSEngine::CppOwnership);
    return g_checker;
}

void UpdateChecker::setInstance(UpdateChecker *instance)
{
    g_checker = instance;
}

void UpdateChecker::setBusy(bool busy)
{
    if (m_busy != busy) {
        m_busy = busy;
        emit busyChanged();
    }
}

// A configured address wins, and the token then goes unused. This is no coroutine itself; it hands
// back the task of the chosen fetcher.
QCoro::Task<std::optional<json::Value>> UpdateChecker::fetchVersionData(QString token)
{
    if (!m_sources.updateUrl.isEmpty())
        return fetchFromCustomUrl(m_sources.updateUrl, m_sources.apiSecret);
    return fetchFromV2board(std::move(token));
}

QCoro::Task<std::optional<json::Value>> UpdateChecker::fetchFromV2board(QString token)
{
    std::optional<json::Value> document;
    std::exception_ptr failure;
    try {
        const auto client = m_panel.client();
        const ApiResponse response = co_await client->get(panel_paths::kAppVersion, tokenQuery(token));
        if (auto data = extractData(response); data && data->is_object())
            document = std::move(*data);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logDebug(log_tag::kUpdateChecker + QStringLiteral("v2board version check failed: ") + failureText(failure));
    co_return document;
}

QCoro::Task<std::optional<json::Value>> UpdateChecker::fetchFromCustomUrl(QString url, QString passphrase)
{
    // Read before the first suspension: the checker may be gone when the answer arrives.
    const HttpTimeouts timeouts = m_sources.timeouts;
    std::optional<json::Value> document;
    std::exception_ptr failure;
    try {
        const QString userAgent = co_await buildUserAgent();
        HttpClient http;
        std::optional<HttpResponse> response;
        try {
            response = co_await http.send(documentRequest(url, userAgent, timeouts));
        } catch (const HttpError &error) {
            // Any status but 200 simply means "no document".
            if (error.kind() != HttpError::Kind::BadResponse)
                throw;
        }
        if (response && response->status == 200) {
            QString text = QString::fromUtf8(response->body);
            logDebug(log_tag::kUpdateChecker + QStringLiteral("raw response: ") + clipForLog(text));
            if (!passphrase.isEmpty()) {
                text = CryptoHelper::decryptOrPassthrough(text, passphrase);
                logDebug(log_tag::kUpdateChecker + QStringLiteral("decrypted: ") + clipForLog(text));
            }
            json::Value value = json::parse(text.toStdString());
            if (value.is_object())
                document = std::move(value);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logDebug(log_tag::kUpdateChecker + QStringLiteral("custom update URL request failed: ") + failureText(failure));
    co_return document;
}

// The raw pointer becomes a QPointer parameter, which lives in the coroutine frame and turns null
// if the screen is destroyed.
void UpdateChecker::check(QObject *screen, const QString &token)
{
    runCheck(screen, token);
}

QCoro::Task<> UpdateChecker::runCheck(QPointer<QObject> screen, QString token)
{
    if (m_autoChecked)
        co_return;
    m_autoChecked = true;

    const QPointer<UpdateChecker> self(this);
    std::exception_ptr failure;
    try {
        const QString current = QCoreApplication::applicationVersion();
        const auto document = co_await fetchVersionData(token);
        if (!self || !document)
            co_return;
        const auto offer = UpdateOffer::forPlatform(*document, m_sources.platform, m_sources.websiteUrl);
        if (!offer)
            co_return;
        logDebug(log_tag::kUpdateChecker + QStringLiteral("current=") + current + QStringLiteral(", target=")
            + offer->version);
        if (offer->version == postponedVersion()) {
            logDebug(log_tag::kUpdateChecker + offer->version + QStringLiteral(" was put off by the user"));
            co_return;
        }
        if (isNewerVersion(current, offer->version) && screen)
            emit updateSheetRequested(current, offer->version, offer->downloadUrl, offer->installer);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logDebug(log_tag::kUpdateChecker + QStringLiteral("auto check failed: ") + failureText(failure));
}

void UpdateChecker::manualCheck(QObject *screen)
{
    runManualCheck(screen);
}

QCoro::Task<> UpdateChecker::runManualCheck(QPointer<QObject> screen)
{
    if (m_busy)
        co_return;
    setBusy(true);

    enum class Outcome { NoSubscription, NoDocument, NoOffer, Latest, Offer, Elsewhere };
    Outcome outcome = Outcome::NoDocument;
    QString current;
    std::optional<UpdateOffer> offer;
    const QPointer<UpdateChecker> self(this);
    std::exception_ptr failure;
    try {
        const auto client = m_panel.client();
        const ApiResponse subscription = co_await client->get(panel_paths::kGetSubscribe);
        const auto token = subscriptionToken(subscription);
        if (!self)
            co_return;
        if (!token) {
            outcome = Outcome::NoSubscription;
        } else {
            current = QCoreApplication::applicationVersion();
            const auto document = co_await fetchVersionData(*token);
            if (!self)
                co_return;
            if (document) {
                offer = UpdateOffer::forPlatform(*document, m_sources.platform, m_sources.websiteUrl);
                const auto published = UpdateOffer::fromDocument(*document);
                if (!published)
                    outcome = Outcome::NoOffer;
                else if (!isNewerVersion(current, published->version))
                    outcome = Outcome::Latest;
                else if (!offer) {
                    // A newer build exists, but only for another system and with nowhere to send
                    // the user: say so rather than claim this one is the latest.
                    outcome = Outcome::Elsewhere;
                    offer = published;
                } else
                    outcome = Outcome::Offer;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    setBusy(false);

    if (failure) {
        logDebug(log_tag::kUpdateChecker + QStringLiteral("manual check failed: ") + failureText(failure));
        if (screen)
            emit showMessage(AppToast::Error, trKey(QStringLiteral(QT_TR_NOOP("update.check_retry"))));
        co_return;
    }
    if (!screen)
        co_return;
    switch (outcome) {
    case Outcome::NoSubscription:
        emit showMessage(AppToast::Info, trKey(QStringLiteral(QT_TR_NOOP("update.no_subscribe_info"))));
        break;
    case Outcome::NoDocument:
        emit showMessage(AppToast::Info, trKey(QStringLiteral(QT_TR_NOOP("update.check_failed"))));
        break;
    case Outcome::NoOffer:
        emit showMessage(AppToast::Success, trKey(QStringLiteral(QT_TR_NOOP("update.already_latest"))));
        break;
    case Outcome::Latest:
        emit showMessage(AppToast::Success, trKey(QStringLiteral(QT_TR_NOOP("update.already_latest_v"))).arg(current));
        break;
    case Outcome::Offer:
        emit updateSheetRequested(current, offer->version, offer->downloadUrl, offer->installer);
        break;
    case Outcome::Elsewhere:
        emit showMessage(
            AppToast::Info, trKey(QStringLiteral(QT_TR_NOOP("update.published_elsewhere"))).arg(offer->version));
        break;
    }
}

void UpdateChecker::postpone(const QString &version)
{
    m_postponed = version;
    if (m_prefs) {
        m_prefs->settings().setValue(pref_key::kUpdatePostponedVersion, version);
        m_prefs->settings().sync();
    }
}

QString UpdateChecker::postponedVersion() const
{
    if (!m_postponed.isEmpty() || !m_prefs)
        return m_postponed;
    return m_prefs->settings().value(pref_key::kUpdatePostponedVersion).toString();
}

std::optional<QUrl> UpdateChecker::browserUrl(const QString &address)
{
    if (!isWebAddress(address))
        return std::nullopt;
    return QUrl(address.trimmed(), QUrl::StrictMode);
}

bool UpdateChecker::openDownloadUrl(const QString &address)
{
    if (!browserUrl(address)) {
        appLogger().w(log_tag::kUpdateChecker + QStringLiteral("download address refused, not an http(s) URL"));
        emit showMessage(AppToast::Error, trKey(QStringLiteral(QT_TR_NOOP("update.check_retry"))));
        return false;
    }
    if (!openWebAddress(address, log_tag::kUpdateChecker)) {
        appLogger().w(log_tag::kUpdateChecker + QStringLiteral("the browser did not open ")
            + QUrl(address.trimmed())
                  .adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment | QUrl::RemovePath)
                  .toString());
        // The check worked; only the browser is missing: a web address is shown instead.
        if (isWebAddress(address))
            emit addressUnopened(QUrl(address.trimmed()).toString());
        else
            emit showMessage(AppToast::Error, trKey(QStringLiteral(QT_TR_NOOP("update.check_retry"))));
        return false;
    }
    return true;
}

} // namespace corvana
