/*
 * Runs one ticket's conversation through coroutines that each wait on sendPanel() and check
 * screenGone before touching the page again. load() fetches the ticket, show() turns it into rows,
 * and startPolling() then lets the timer call poll() until the ticket is closed here or a load
 * shows it closed. reply() ends with a fresh load(), while close() stops the polling and emits
 * finished. Requests read m_ticketId when they are built, and setting it loads nothing, so it has
 * to be set before load().
 */
#include "screens/dash/support/ticket_detail_state.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "services/panel_paths.h"
#include "services/request.h"
#include "services/toast.h"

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
    // Only sets the interval; the timer first starts after a load that brought a ticket.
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
    // The rows are built before the ticket is moved into m_ticket, since the move may leave its
    // messages empty.
    QList<TicketMessageRow> rows;
    rows.reserve(qsizetype(ticket.messages.size()));
    for (const TicketMessage &message : ticket.messages)
        rows.append({message.isMe, message.message, formatLocalMonthDayTime(message.updatedAt)});
    m_ticket = std::move(ticket);
    m_messages = std::move(rows);
    // Subject, closed and messages all share this signal, so it goes out only once both members
    // hold the new ticket.
    emit ticketChanged();
}

void TicketDetailState::startPolling()
{
    const bool was = m_poll.isActive();
    // Stopping first covers both cases: an open ticket starts a full interval again from this
    // load, a closed one stays stopped. A reload of an open ticket that was already polling ends
    // as active as it began, so pollingChanged is not sent.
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
    PanelCall call = PanelCall::get(panel_paths::kTicketFetch,
        log_tag::kTicket + QStringLiteral("conversation failed: "), QT_TR_NOOP("common.load_failed"));
    call.query = idQuery();
    const PanelOutcome outcome = co_await sendPanel(std::move(call));
    if (outcome.screenGone)
        co_return;
    setLoading(false);
    // A failed load leaves the ticket shown earlier, and any polling, as they were.
    if (!outcome.ok()) {
        emit showMessage(AppToast::Error, outcome.error);
        co_return;
    }
    if (auto ticket = ticketOf(extractData(*outcome.response))) {
        show(std::move(*ticket));
        emit scrollToBottom();
        startPolling();
    }
}

QCoro::Task<> TicketDetailState::poll()
{
    // Unlogged and unshown: the next tick tries again.
    PanelCall call = PanelCall::get(panel_paths::kTicketFetch, QString(), QT_TR_NOOP("common.load_failed"));
    call.query = idQuery();
    const PanelOutcome outcome = co_await sendPanel(std::move(call));
    // A failed poll changes nothing on the page, and the timer keeps running.
    if (outcome.screenGone || !outcome.ok())
        co_return;
    auto ticket = ticketOf(extractData(*outcome.response));
    // Same length, same conversation: leave the screen (and the reader's position) alone.
    if (!ticket || qsizetype(ticket->messages.size()) == m_messages.size())
        co_return;
    show(std::move(*ticket));
    emit scrollToBottom();
}

QCoro::Task<> TicketDetailState::reply(QString text)
{
    text = text.trimmed();
    // Checked after trimming, so a text of spaces counts as empty. m_sending stays on until the
    // reload below has ended, which turns away a second reply for that whole time.
    if (text.isEmpty() || m_sending)
        co_return;
    setSending(true);
    // load() returns in the same way whether or not the page went away while it waited, so this
    // pointer is what tells afterwards if m_sending still exists.
    const QPointer<TicketDetailState> self(this);
    const PanelOutcome outcome
        = co_await sendPanel(PanelCall::post(panel_paths::kTicketReply, replyBody(m_ticketId, text),
            log_tag::kTicket + QStringLiteral("reply failed: "), QT_TR_NOOP("ticket.send_failed")));
    if (outcome.screenGone)
        co_return;
    // replySent is not emitted here, so the page gets no signal to clear its field.
    if (!outcome.ok()) {
        emit showMessage(AppToast::Error, outcome.error);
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
    const PanelOutcome outcome = co_await sendPanel(PanelCall::post(panel_paths::kTicketClose, closeBody(m_ticketId),
        log_tag::kTicket + QStringLiteral("close failed: "), QT_TR_NOOP("ticket.close_failed")));
    if (outcome.screenGone)
        co_return;
    if (!outcome.ok()) {
        emit showMessage(AppToast::Error, outcome.error);
        setClosing(false);
        co_return;
    }
    // On success m_closing stays on, so a further close() returns at once while the page is
    // leaving.
    stopPolling();
    appLogger().i(log_tag::kTicket + QStringLiteral("ticket closed"));
    showKey(AppToast::Success, QT_TR_NOOP("ticket.status_closed"));
    emit finished();
}

} // namespace corvana
