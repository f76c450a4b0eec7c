#include "services/panel_access.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "services/panel_paths.h"
#include "services/session.h"

#include <QPointer>
#include <QTimer>

namespace corvana {

PanelAccess::PanelAccess(std::shared_ptr<Session> session, QObject *parent)
    : QObject(parent)
    , m_session(std::move(session))
{ }

PanelAccess::~PanelAccess() = default;

ApiClientOptions PanelAccess::clientOptions() const
{
    ApiClientOptions options = ApiClientOptions::fromConfig();
    // The session, not this object: a client still answering after we are gone reads it safely.
    options.authToken = [session = m_session] { return session->heldToken(); };
    // Told after the failing call has unwound, and only while this object lives.
    options.sessionRefused = [self = QPointer<const PanelAccess>(this)] {
        if (!self)
            return;
        QTimer::singleShot(0, const_cast<PanelAccess *>(self.data()), [self] {
            if (self)
                emit const_cast<PanelAccess *>(self.data())->sessionEnded();
        });
    };
    return options;
}

std::shared_ptr<ApiClient> PanelAccess::activate(const QString &candidate)
{
    return activate(candidate, clientOptions());
}

std::shared_ptr<ApiClient> PanelAccess::activate(const QString &candidate, ApiClientOptions options)
{
    // Stored before the signal goes out, so a slot that reads baseUrl() or client() already gets
    // the new client.
    m_client = setupApiClient(candidate, std::move(options));
    emit activated();
    return m_client;
}

std::shared_ptr<ApiClient> PanelAccess::client() const
{
    if (!m_client)
        throw NotActivatedError();
    return m_client;
}

QString PanelAccess::baseUrl() const
{
    return m_client ? m_client->baseUrl() : QString();
}

QCoro::Task<bool> PanelAccess::checkLogin()
{
    // The session outlives this call even if the application drops us meanwhile.
    const std::shared_ptr<Session> session = m_session;
    const QPointer<PanelAccess> self(this);
    const auto token = co_await session->getAuthToken();
    if (!token || !self)
        co_return false;
    const std::shared_ptr<ApiClient> client = m_client;
    try {
        if (!client)
            throw NotActivatedError();
        const ApiResponse response = co_await client->get(panel_paths::kUserInfo);
        co_return response.status >= 200 && response.status <= 299;
    } catch (const std::exception &error) {
        appLogger().i(
            log_tag::kSession + QStringLiteral("login check failed: %1").arg(QString::fromUtf8(error.what())));
        co_return false;
    }
}

} // namespace corvana
