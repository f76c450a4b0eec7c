/*
 * Turns the panel's JSON answers about support tickets and daily traffic into plain records, and
 * turns their fields into what a list displays. A payload function walks the array and hands each
 * object item to the record's fromJson, which for a ticket reads its nested messages the same way.
 * Ticket status is derived separately from the stored numbers plus the panel type, and times stay
 * as seconds until a formatter converts them to local time.
 */
#include "models/support_records.h"

#include <QDateTime>

#include <algorithm>

namespace corvana {

namespace {

// Seconds far outside what QDateTime can hold would give an invalid date; clamp them to a
// range every platform's local-time rules accept (years 1 to 9999).
QDateTime localTimeOf(long long seconds)
{
    constexpr long long kMin = -62135596800LL; // 0001-01-01T00:00:00Z
    constexpr long long kMax = 253402300799LL; // 9999-12-31T23:59:59Z
    // A time given in milliseconds by mistake, such as 1700000000000, exceeds kMax and so ends up
    // as the last second of 9999 in UTC.
    return QDateTime::fromSecsSinceEpoch(std::clamp(seconds, kMin, kMax)).toLocalTime();
}

QString pad2(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

TicketMessage TicketMessage::fromJson(const json::Value &object)
{
    TicketMessage m;
    m.isMe = json::isTrueOrOne(json::member(object, "is_me"));
    m.message = json::qtext(object, "message");
    m.updatedAt = json::intOr(object, "updated_at");
    return m;
}

TicketRecord TicketRecord::fromJson(const json::Value &object)
{
    TicketRecord t;
    t.id = json::intOr(object, "id");
    t.subject = json::qtext(object, "subject");
    t.status = json::intOr(object, "status");
    t.replyStatus = json::intOr(object, "reply_status");
    t.updatedAt = json::intOr(object, "updated_at");
    if (const json::Value *list = json::member(object, "message"); list && list->is_array()) {
        for (const json::Value &item : *list) {
            // Other items are skipped without a placeholder, so positions in messages can differ
            // from those in the JSON list.
            if (item.is_object())
                t.messages.push_back(TicketMessage::fromJson(item));
        }
    }
    return t;
}

std::vector<TicketRecord> ticketsFromPayload(const json::Value *payload)
{
    std::vector<TicketRecord> out;
    // The null test has to come first, since is_array is called through the pointer.
    if (!payload || !payload->is_array())
        return out;
    for (const json::Value &item : *payload) {
        if (item.is_object())
            out.push_back(TicketRecord::fromJson(item));
    }
    return out;
}

TicketStatus ticketStatusOf(long long status, long long replyStatus, const QString &backendType)
{
    if (status == 1)
        return {QT_TR_NOOP("ticket.status_closed"), TicketTone::Closed};
    // V2Board writes 0 when staff answers and 1 when the user writes (its column starts at 1);
    // XBoard swapped both in 2026 (0 waiting, the default, 1 answered).
    const bool answered = backendType == QStringLiteral("XBoard") ? replyStatus != 0 : replyStatus == 0;
    // A closed ticket has already returned, whatever its reply status. For an open one,
    // replyStatus 1 counts as answered with "XBoard" and as waiting with any other backendType;
    // the name must match exactly, case included.
    if (answered)
        return {QT_TR_NOOP("ticket.status_replied"), TicketTone::Replied};
    // QT_TR_NOOP yields the literal itself, so the key pointer stays valid after the return and is
    // still untranslated.
    return {QT_TR_NOOP("ticket.status_open"), TicketTone::Open};
}

TrafficLogRecord TrafficLogRecord::fromJson(const json::Value &object)
{
    TrafficLogRecord r;
    r.recordAt = json::intOr(object, "record_at");
    r.u = json::intOr(object, "u");
    r.d = json::intOr(object, "d");
    r.serverRate = json::qtext(object, "server_rate", QStringLiteral("1"));
    return r;
}

std::vector<TrafficLogRecord> trafficLogFromPayload(const json::Value *payload)
{
    std::vector<TrafficLogRecord> out;
    if (!payload || !payload->is_array())
        return out;
    for (const json::Value &item : *payload) {
        if (item.is_object())
            out.push_back(TrafficLogRecord::fromJson(item));
    }
    return out;
}

QString formatLocalDate(long long seconds)
{
    const QDate date = localTimeOf(seconds).date();
    // The year fills %1 first, then both padded parts go in together: 2025, 3 and 7 give
    // "2025-03-07".
    return QStringLiteral("%1-%2-%3").arg(date.year()).arg(pad2(date.month()), pad2(date.day()));
}

QString formatLocalDateTime(long long seconds)
{
    const QTime time = localTimeOf(seconds).time();
    // Seconds are cut off, not rounded: 09:05:59 shows as 09:05.
    return formatLocalDate(seconds) + QLatin1Char(' ') + pad2(time.hour()) + QLatin1Char(':') + pad2(time.minute());
}

QString formatLocalMonthDayTime(long long seconds)
{
    const QDateTime at = localTimeOf(seconds);
    return pad2(at.date().month()) + QLatin1Char('-') + pad2(at.date().day()) + QLatin1Char(' ')
        + pad2(at.time().hour()) + QLatin1Char(':') + pad2(at.time().minute());
}

} // namespace corvana
