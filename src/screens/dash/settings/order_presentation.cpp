/*
 * Stateless helpers that turn an order object into what the views show: a status look, amounts in
 * fen, and texts for plan, period and time. statusOf() yields the number that the two look tables
 * take; the table for the list has its own tones and leaves the icon empty. Missing fields fall
 * back to zero or empty text instead of failing.
 */
#include "screens/dash/settings/order_presentation.h"

#include <QDateTime>

namespace corvana::orderview {

// Codes 1 and 3 share the paid label and differ in tone and icon. An unknown code, such as the -1
// from statusOf(), gets the pending label in neutral grey.
StatusLook detailStatus(long long status)
{
    switch (status) {
    case 0:
        return {QT_TR_NOOP("orders.status_pending"), "orange", "schedule"};
    case 1:
        return {QT_TR_NOOP("orders.status_paid"), "blue", "credit_card"};
    case 2:
        return {QT_TR_NOOP("orders.status_cancelled"), "grey", "cancel"};
    case 3:
        return {QT_TR_NOOP("orders.status_paid"), "green", "check_circle"};
    case 4:
        return {QT_TR_NOOP("orders.status_credited"), "purple", "payments"};
    default:
        return {QT_TR_NOOP("orders.status_pending"), "grey", "help"};
    }
}

StatusLook listStatus(long long status)
{
    switch (status) {
    case 0:
        return {QT_TR_NOOP("orders.status_pending"), "orange", ""};
    case 1:
        return {QT_TR_NOOP("orders.status_paid"), "primary", ""};
    case 2:
        return {QT_TR_NOOP("orders.status_cancelled"), "outline", ""};
    case 3:
        return {QT_TR_NOOP("orders.status_paid"), "green", ""};
    case 4:
        // Credited towards a later order (已折抵): settled, never payable.
        return {QT_TR_NOOP("orders.status_credited"), "outline", ""};
    default:
        return {QT_TR_NOOP("orders.status_pending"), "outline", ""};
    }
}

long long statusOf(const json::Value &order)
{
    const json::Value *status = json::member(order, "status");
    // A missing or null status counts as 0, pending; a text such as "abc" gives -1 and so the
    // default look.
    if (!status || status->is_null())
        return 0;
    // A status nobody can read is none the client knows: shown neutrally, never payable.
    return json::integerOf(status).value_or(-1);
}

Fen amountOf(const json::Value &order, std::string_view key)
{
    return orderAmount(json::member(order, key)).value_or(0);
}

QString periodText(const json::Value &order)
{
    const QString key = json::qtext(order, "period");
    if (key.isEmpty())
        return QString();
    return periodLabel(key);
}

QString planName(const json::Value &order)
{
    if (json::qtext(order, "period") == QLatin1String("deposit"))
        return QString();
    const json::Value *plan = json::member(order, "plan");
    return plan && plan->is_object() ? json::qtext(*plan, "name") : QString();
}

QString timeText(const json::Value &order)
{
    // A missing time becomes 0 seconds, the start of 1970 in UTC. Month, day, hour and minute are
    // padded to two digits, so 6 May at 7:08 reads 05-06 07:08 after the year.
    const long long seconds = json::integerOf(json::member(order, "created_at")).value_or(0);
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

} // namespace corvana::orderview
