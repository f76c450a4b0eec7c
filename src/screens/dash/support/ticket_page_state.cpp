/*
 * Loads the ticket list and opens new tickets. load() gets the list from fetchList(), turns each
 * record into a row and ends with finishLoad(). create() checks the two texts, posts them and,
 * once the panel accepts, starts load() so the new ticket can appear.
 */
#include "screens/dash/support/ticket_page_state.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "config/build_config.h"
#include "models/support_records.h"
#include "services/panel_paths.h"
#include "services/request.h"
#include "services/toast.h"

namespace corvana {

namespace {

nlohmann::ordered_json saveBody(const QString &subject, const QString &message)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["subject"] = subject.toStdString();
    body["level"] = 0;
    body["message"] = message.toStdString();
    return body;
}

} // namespace

TicketPageState::TicketPageState(QObject *parent)
    : PanelListPageState(nullptr, parent)
{ }

bool TicketPageState::canCreate()
{
    return config().isTrue(QStringLiteral("allow_create_ticket"));
}

void TicketPageState::setSubmitting(bool submitting)
{
    if (m_submitting != submitting) {
        m_submitting = submitting;
        emit submittingChanged();
    }
}

QCoro::Task<> TicketPageState::load()
{
    const QString logLine = log_tag::kTicket + QStringLiteral("list failed: ");
    const std::optional<json::Value> list = co_await fetchList(panel_paths::kTicketFetch, logLine);
    // fetchList() has already shown the failure, or the page is gone; either way nothing here may
    // be touched.
    if (!list)
        co_return;
    // Read at each load: the dialect decides what "reply_status" means.
    const QString backend = config().value(QStringLiteral("backend_type"), QString());
    QList<TicketRow> rows;
    for (const TicketRecord &ticket : ticketsFromPayload(&*list)) {
        const TicketStatus status = ticketStatusOf(ticket.status, ticket.replyStatus, backend);
        rows.append({ticket.id, ticket.subject, QString::fromLatin1(status.key), int(status.tone),
            formatLocalDateTime(ticket.updatedAt)});
    }
    // The rows are swapped in whole before finishLoad() turns loading off, so the view never
    // uncovers the old ones.
    m_tickets = std::move(rows);
    emit ticketsChanged();
    finishLoad();
}

QCoro::Task<> TicketPageState::create(QString subject, QString message)
{
    if (m_submitting)
        co_return;
    subject = subject.trimmed();
    message = message.trimmed();
    // Tested after trimming and before submitting goes on, so a refused form leaves the flag off
    // and can be sent again at once.
    if (subject.isEmpty() || message.isEmpty()) {
        showKey(AppToast::Error, QT_TR_NOOP("auth.fill_all_fields"));
        co_return;
    }
    setSubmitting(true);
    const PanelOutcome outcome
        = co_await sendPanel(PanelCall::post(panel_paths::kTicketSave, saveBody(subject, message),
            log_tag::kTicket + QStringLiteral("create failed: "), QT_TR_NOOP("common.submit_failed")));
    if (outcome.screenGone)
        co_return;
    // Turned off for success and failure alike, before either is reported.
    setSubmitting(false);
    if (!outcome.ok()) {
        emit showMessage(AppToast::Error, outcome.error);
        co_return;
    }
    appLogger().i(log_tag::kTicket + QStringLiteral("ticket created"));
    emit created();
    showKey(AppToast::Success, QT_TR_NOOP("ticket.submit"));
    // Not awaited: create() ends while the list is still loading, and a failure there shows as the
    // list's error, not as a failed submission.
    load();
}

} // namespace corvana
