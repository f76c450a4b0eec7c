/*
 * Builds the address and script for the live-chat web view and decides where links from it go.
 * prepare() reads the subscription if it can and hands the result, or nothing, to prepareWith(),
 * which fills both strings and announces them. The website id and embed page are read at that
 * moment, so changing either later leaves the address as it was until one of the two runs again.
 */
#include "screens/dash/support/crisp_chat_state.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "services/crisp_helper.h"
#include "services/external_address.h"
#include "services/panel_paths.h"
#include "services/request.h"

namespace corvana {

CrispChatState::CrispChatState(QObject *parent)
    : QObject(parent)
    , m_websiteId(CrispHelper::websiteId().value_or(QString()))
    , m_embedPage(CrispHelper::defaultEmbedPage())
{ }

void CrispChatState::setEmbedPage(const QString &page)
{
    if (m_embedPage == page)
        return;
    m_embedPage = page;
    emit embedPageChanged();
}

void CrispChatState::setPanel(PanelAccess *panel)
{
    if (m_panel == panel)
        return;
    m_panel = panel;
    emit panelChanged();
}

void CrispChatState::setWebsiteId(const QString &id)
{
    if (m_websiteId == id)
        return;
    m_websiteId = id;
    emit websiteIdChanged();
}

bool CrispChatState::followNavigation(const QUrl &target, bool mainFrame)
{
    // The target is judged against m_url, which is empty until prepareWith() has run.
    switch (CrispHelper::navigation(QUrl(m_url), target, mainFrame)) {
    case CrispHelper::Navigation::Follow:
        return true;
    case CrispHelper::Navigation::OpenInBrowser:
        openWebAddress(target.toString(QUrl::FullyEncoded), log_tag::kCrisp);
        return false;
    case CrispHelper::Navigation::Refuse:
        break;
    }
    // Just the scheme is logged, cut to 32 characters, so the rest of the address stays out of the
    // log.
    appLogger().w(log_tag::kCrisp + QStringLiteral("navigation refused, scheme \"%1\"").arg(target.scheme().left(32)));
    return false;
}

bool CrispChatState::openNewWindow(const QUrl &target)
{
    if (CrispHelper::newWindow(target) == CrispHelper::Navigation::OpenInBrowser)
        return openWebAddress(target.toString(QUrl::FullyEncoded), log_tag::kCrisp);
    appLogger().w(log_tag::kCrisp + QStringLiteral("new window refused, scheme \"%1\"").arg(target.scheme().left(32)));
    return false;
}

QCoro::Task<> CrispChatState::prepare()
{
    // The object can be destroyed while the request is suspended; this pointer then turns null and
    // is checked before a member is touched again.
    const QPointer<CrispChatState> self(this);
    std::optional<SubscribeData> subscribe;
    if (m_panel && m_panel->isActivated()) {
        try {
            const std::shared_ptr<ApiClient> api = m_panel->client();
            const ApiResponse response = co_await api->get(panel_paths::kGetSubscribe);
            if (const auto data = extractData(response); data && data->is_object())
                subscribe = SubscribeData::fromJson(*data);
        } catch (...) {
            // The chat still opens, only without the subscription summary.
            appLogger().w(
                log_tag::kCrisp + QStringLiteral("subscription not read: ") + failureText(std::current_exception()));
        }
        if (!self)
            co_return;
    }
    prepareWith(subscribe);
}

void CrispChatState::prepareWith(const std::optional<SubscribeData> &subscribe)
{
    m_url = CrispHelper::chatUrl(m_websiteId, subscribe ? subscribe->email() : QString(), m_embedPage);
    m_script = CrispHelper::metadataScript(subscribe);
    m_ready = true;
    // Emitted last because url, script and ready share this signal, so its handlers must find all
    // three set.
    emit readyChanged();
}

} // namespace corvana
