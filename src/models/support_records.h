#pragma once

#include "base/json_read.h"

#include <QString>

#include <vector>

namespace corvana {

// One line of a ticket's conversation.
struct TicketMessage
{
    // Written by the user: the panel marks the user's own lines with true or the number 1;
    // anything else (the text "1" included) is staff.
    bool isMe = false;
    QString message;
    // Seconds since 1970.
    long long updatedAt = 0;

    [[nodiscard]] static TicketMessage fromJson(const json::Value &object);
};

// A support ticket as "user/ticket/fetch" sends it (the list) or with "?id=" (one ticket with
// its conversation). Reading never fails: missing members take their zero value.
struct TicketRecord
{
    long long id = 0;
    QString subject;
    // 1: closed; anything else is open.
    long long status = 0;
    // Read against the panel dialect, see ticketStatusOf.
    long long replyStatus = 0;
    long long updatedAt = 0;
    // Only in the single-ticket answer; the object items of its "message" list.
    std::vector<TicketMessage> messages;

    [[nodiscard]] bool isClosed() const { return status == 1; }
    [[nodiscard]] static TicketRecord fromJson(const json::Value &object);
};

// The object items of a ticket list payload; empty for anything that is not a list.
[[nodiscard]] std::vector<TicketRecord> ticketsFromPayload(const json::Value *payload);

enum class TicketTone { Closed, Replied, Open };

struct TicketStatus
{
    // Translation key.
    const char *key;
    TicketTone tone;
};

// The label of a ticket on the list. XBoard sets "reply_status" to 1 once staff has answered;
// V2Board (and the panels built on it) sets it to 0 then and to 1 while the ticket waits.
[[nodiscard]] TicketStatus ticketStatusOf(long long status, long long replyStatus, const QString &backendType);

// One day of the user's traffic as "user/stat/getTrafficLog" lists it.
struct TrafficLogRecord
{
    // Seconds since 1970; the day of the record.
    long long recordAt = 0;
    long long u = 0;
    long long d = 0;
    // The node's traffic multiplier as the panel wrote it ("1" when missing).
    QString serverRate;

    [[nodiscard]] static TrafficLogRecord fromJson(const json::Value &object);
};

// The object items of the "data" list; empty for anything else.
[[nodiscard]] std::vector<TrafficLogRecord> trafficLogFromPayload(const json::Value *payload);

// Local "yyyy-MM-dd" (the year unpadded) of a time in seconds since 1970.
[[nodiscard]] QString formatLocalDate(long long seconds);
// Local "yyyy-MM-dd HH:mm".
[[nodiscard]] QString formatLocalDateTime(long long seconds);
// Local "MM-dd HH:mm".
[[nodiscard]] QString formatLocalMonthDayTime(long long seconds);

} // namespace corvana
