#pragma once

#include "models/support_records.h"
#include "screens/dash/support/panel_page_state.h"
#include "screens/dash/support/support_rows.h"

#include <QTimer>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvana {

// One ticket's conversation: loads it, polls it every few seconds for staff replies while
// the page is open, sends replies and closes the ticket.
class TicketDetailState : public PanelCallState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int ticketId READ ticketId WRITE setTicketId NOTIFY ticketIdChanged REQUIRED)
    // The ticket's subject; empty before the first load and for a ticket without one.
    Q_PROPERTY(QString subject READ subject NOTIFY ticketChanged)
    Q_PROPERTY(bool hasTicket READ hasTicket NOTIFY ticketChanged)
    Q_PROPERTY(bool closed READ closed NOTIFY ticketChanged)
    // The messages in the panel's order.
    Q_PROPERTY(QList<corvana::TicketMessageRow> messages READ messages NOTIFY ticketChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(bool closing READ closing NOTIFY closingChanged)
    Q_PROPERTY(bool polling READ polling NOTIFY pollingChanged)
    // Time between polls; tests shorten it.
    Q_PROPERTY(int pollIntervalMs READ pollIntervalMs WRITE setPollIntervalMs NOTIFY pollIntervalMsChanged)
public:
    static constexpr int kPollIntervalMs = 5000;

    explicit TicketDetailState(QObject *parent = nullptr);

    [[nodiscard]] int ticketId() const { return m_ticketId; }
    void setTicketId(int id);
    [[nodiscard]] QString subject() const { return m_ticket ? m_ticket->subject : QString(); }
    [[nodiscard]] bool hasTicket() const { return m_ticket.has_value(); }
    [[nodiscard]] bool closed() const { return m_ticket && m_ticket->isClosed(); }
    [[nodiscard]] const QList<TicketMessageRow> &messages() const { return m_messages; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] bool sending() const { return m_sending; }
    [[nodiscard]] bool closing() const { return m_closing; }
    [[nodiscard]] bool polling() const { return m_poll.isActive(); }
    [[nodiscard]] int pollIntervalMs() const { return m_poll.interval(); }
    void setPollIntervalMs(int ms);

    Q_INVOKABLE void reload() { load(); }
    QCoro::Task<> load();
    // Sends the trimmed text; nothing for a blank text or while a reply is on its way.
    Q_INVOKABLE void send(const QString &text) { reply(text); }
    QCoro::Task<> reply(QString text);
    Q_INVOKABLE void closeTicket() { close(); }
    QCoro::Task<> close();

signals:
    void ticketIdChanged();
    void ticketChanged();
    void loadingChanged();
    void sendingChanged();
    void closingChanged();
    void pollingChanged();
    void pollIntervalMsChanged();
    // New messages are shown: the page scrolls to the newest.
    void scrollToBottom();
    // The reply went out: the page clears its field.
    void replySent();
    // The ticket was closed: the page leaves.
    void finished();

private:
    QCoro::Task<> poll();
    void show(TicketRecord ticket);
    void startPolling();
    void stopPolling();
    void setLoading(bool on);
    void setSending(bool on);
    void setClosing(bool on);
    [[nodiscard]] QMap<QString, QString> idQuery() const;

    int m_ticketId = 0;
    std::optional<TicketRecord> m_ticket;
    QList<TicketMessageRow> m_messages;
    bool m_loading = true;
    bool m_sending = false;
    bool m_closing = false;
    QTimer m_poll;
};

} // namespace corvana
