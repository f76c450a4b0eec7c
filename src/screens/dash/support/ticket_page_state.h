#pragma once

#include "screens/dash/support/panel_page_state.h"
#include "screens/dash/support/support_rows.h"

#include <qcoro/qcorotask.h>

namespace corvana {

// The ticket list and the sheet that opens a new ticket.
class TicketPageState : public PanelListPageState
{
    Q_OBJECT
    QML_ELEMENT
    // The tickets in the panel's order.
    Q_PROPERTY(QList<corvana::TicketRow> tickets READ tickets NOTIFY ticketsChanged)
    // Whether the build lets users open tickets here (`allow_create_ticket` exactly "true").
    Q_PROPERTY(bool canCreate READ canCreate CONSTANT)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)
public:
    explicit TicketPageState(QObject *parent = nullptr);

    [[nodiscard]] const QList<TicketRow> &tickets() const { return m_tickets; }
    [[nodiscard]] static bool canCreate();
    [[nodiscard]] bool submitting() const { return m_submitting; }

    Q_INVOKABLE void reload() { load(); }
    QCoro::Task<> load();

    // Opens a ticket; `created` on success (the sheet closes, the list reloads).
    Q_INVOKABLE void submit(const QString &subject, const QString &message) { create(subject, message); }
    QCoro::Task<> create(QString subject, QString message);

signals:
    void ticketsChanged();
    void submittingChanged();
    void created();

private:
    void setSubmitting(bool submitting);

    QList<TicketRow> m_tickets;
    bool m_submitting = false;
};

} // namespace corvana
