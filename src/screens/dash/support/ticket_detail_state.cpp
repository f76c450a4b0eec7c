#include "screens/dash/support/ticket_detail_state.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "services/panel_paths.h"
#include "services/request.h"
#include "services/toast.h"

#include <QVariantMap>

namespace corvana {

namespace {

nlohmann::ordered_json replyBody(long long id, const QString &text)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["id"] = id;
    body["message"] = text.toStdString();
    return body;
}

nlohmann::ordered_json closeBody(long long id)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["id"] = id;
    return body;
}

// The single-ticket answer when it is an object.
std::optional<TicketRecord> ticketOf(const std::optional<json::Value> &payload)
{
    if (!payload || !payload->is_object())
        return std::nullopt;
    return TicketRecord::fromJson(*payload);
}

} // namespace

TicketDetailState::TicketDetailState(QObject *parent)
    : PanelCallState(nullptr, parent)
{
    m_poll.setInterval(kPollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
}

void TicketDetailState::setTicketId(int id)
{
    if (m_ticketId == id)
        return;
    m_ticketId = id;
    emit ticketIdChanged();
}

void TicketDetailState::setPollIntervalMs(int ms)
{
    if (m_poll.interval() == ms)
        return;
    m_poll.setInterval(ms);
    emit pollIntervalMsChanged();
}

void TicketDetailState::setLoading(bool on)
{
    if (m_loading != on) {
        m_loading = on;
        emit loadingChanged();
    }
}

void TicketDetailState::setSending(bool on)
{
    if (m_sending != on) {
        m_sending = on;
        emit sendingChanged();
    }
}

void TicketDetailState::setClosing(bool on)
{
    if (m_closing != on) {
        m_closing = on;
        emit closingChanged();
    }
}

QMap<QString, QString> TicketDetailState::idQuery() const
{
    return {{QStringLiteral("id"), QString::number(m_ticketId)}};
}

void TicketDetailState::show(TicketRecord ticket)
{
    QVariantList rows;
    rows.reserve(qsizetype(ticket.messages.size()));
    for (const TicketMessage &message : ticket.messages) {
        rows.append(QVariantMap{{QStringLiteral("mine"), message.isMe}, {QStringLiteral("text"), message.message},
            {QStringLiteral("time"), formatLocalMonthDayTime(message.updatedAt)}});
    }
    m_ticket = std::move(ticket);
    m_messages = std::move(rows);
    emit ticketChanged();
}

void TicketDetailState::startPolling()
{
    const bool was = m_poll.isActive();
    m_poll.stop();
    if (!closed())
        m_poll.start();
    if (was != m_poll.isActive())
        emit pollingChanged();
}

void TicketDetailState::stopPolling()
{
    if (!m_poll.isActive())
        return;
    m_poll.stop();
    emit pollingChanged();
}

QCoro::Task<> TicketDetailState::load()
{
    const QPointer<TicketDetailState> self(this);
    const QMap<QString, QString> query = idQuery();
    std::optional<json::Value> payload;
    std::exception_ptr failure;
    try {
        const std::shared_ptr<ApiClient> api = client();
        const ApiResponse response = co_await api->get(panel_paths::kTicketFetch, query);
        payload = extractData(response);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    setLoading(false);
    if (failure) {
        emit showMessage(AppToast::Error,
            failureMessage(
                log_tag::kTicket + QStringLiteral("conversation failed: "), failure, QT_TR_NOOP("common.load_failed")));
        co_return;
    }
    if (auto ticket = ticketOf(payload)) {
        show(std::move(*ticket));
        emit scrollToBottom();
        startPolling();
    }
}

QCoro::Task<> TicketDetailState::poll()
{
    const QPointer<TicketDetailState> self(this);
    const QMap<QString, QString> query = idQuery();
    std::optional<json::Value> payload;
    try {
        const std::shared_ptr<ApiClient> api = client();
        const ApiResponse response = co_await api->get(panel_paths::kTicketFetch, query);
        payload = extractData(response);
    } catch (...) {
        // The next tick tries again.
        co_return;
    }
    if (!self)
        co_return;
    auto ticket = ticketOf(payload);
    // Same length, same conversation: leave the screen (and the reader's position) alone.
    if (!ticket || qsizetype(ticket->messages.size()) == m_messages.size())
        co_return;
    show(std::move(*ticket));
    emit scrollToBottom();
}

QCoro::Task<> TicketDetailState::reply(QString text)
{
    text = text.trimmed();
    if (text.isEmpty() || m_sending)
        co_return;
    setSending(true);
    const QPointer<TicketDetailState> self(this);
    const nlohmann::ordered_json body = replyBody(m_ticketId, text);
    std::exception_ptr failure;
    try {
        const std::shared_ptr<ApiClient> api = client();
        co_await api->post(panel_paths::kTicketReply, body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        emit showMessage(AppToast::Error,
            failureMessage(
                log_tag::kTicket + QStringLiteral("reply failed: "), failure, QT_TR_NOOP("ticket.send_failed")));
        setSending(false);
        co_return;
    }
    emit replySent();
    co_await load();
    if (self)
        setSending(false);
}

QCoro::Task<> TicketDetailState::close()
{
    if (m_closing)
        co_return;
    setClosing(true);
    const QPointer<TicketDetailState> self(this);
    const nlohmann::ordered_json body = closeBody(m_ticketId);
    std::exception_ptr failure;
    try {
        const std::shared_ptr<ApiClient> api = client();
        co_await api->post(panel_paths::kTicketClose, body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        emit showMessage(AppToast::Error,
            failureMessage(
                log_tag::kTicket + QStringLiteral("close failed: "), failure, QT_TR_NOOP("ticket.close_failed")));
        setClosing(false);
        co_return;
    }
    stopPolling();
    appLogger().i(log_tag::kTicket + QStringLiteral("ticket closed"));
    showKey(AppToast::Success, QT_TR_NOOP("ticket.status_closed"));
    emit finished();
}

} // namespace corvana
