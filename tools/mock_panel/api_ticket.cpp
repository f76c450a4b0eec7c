/*
 * Serves support tickets to the signed-in user and lets server code add a staff reply. Tickets and
 * messages sit in two DataStore collections, "tickets" and "ticket_messages", joined by
 * "ticket_id". A stored ticket holds a dialect-neutral "answered" flag: saving or replying clears
 * it, addStaffReply sets it, and ticketAnswer turns it into the dialect's reply_status on the way
 * out. The handlers check fields and ownership before they touch the store, so a refused request
 * changes nothing.
 */
#include "records.h"
#include "route_table.h"

#include <algorithm>

namespace mockpanel {

namespace {

// The two dialects write "reply_status" the other way round: V2Board sets 0 once staff has
// answered and 1 while the ticket waits for staff (also when it is new); XBoard sets 1 once
// staff has answered and 0 while it waits.
Json ticketAnswer(const Json &ticket, Dialect dialect)
{
    Json out = Json::object();
    // A seeded ticket without "answered" counts as still waiting for staff.
    const bool answered = ticket.value("answered", false) == true;
    for (const auto &[key, value] : ticket.items()) {
        if (key != "answered")
            out[key] = value;
    }
    // The comparison flips the flag for V2Board: an answered ticket gives true == true, so 1, on
    // XBoard and false == true, so 0, on V2Board.
    out["reply_status"] = (dialect == Dialect::XBoard) == answered ? 1 : 0;
    return out;
}

Json *ownTicket(PanelContext &ctx, const ApiRequest &request, std::int64_t id)
{
    // The result points into the store, so callers edit the record in place. Another user's ticket
    // gives the same nullptr as one that does not exist.
    Json *ticket = ctx.store.findOne("tickets", "id", id);
    return ticket && intMember(*ticket, "user_id") == request.userId ? ticket : nullptr;
}

std::int64_t idField(const ApiRequest &request)
{
    // Digits only and at most 15 of them, which keeps std::stoll from overflowing; "12a", "-3" or
    // a longer number gives 0.
    const std::string text = request.trimmed("id");
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })
            && text.size() < 16
        ? std::stoll(text)
        : 0;
}

// Only builds the record; the caller appends it to "ticket_messages". A staff message carries user
// id 0.
Json newMessage(DataStore &store, std::int64_t ticketId, std::int64_t userId, const std::string &text)
{
    const std::int64_t now = DataStore::currentTime();
    Json message = Json::object();
    message["id"] = store.nextId("ticket_messages");
    message["ticket_id"] = ticketId;
    message["user_id"] = userId;
    message["message"] = text;
    message["created_at"] = now;
    message["updated_at"] = now;
    return message;
}

// Without "id": the user's tickets, newest first. With "id": that ticket and its messages,
// each marked "is_me" when the ticket's owner wrote it.
Reply ticketFetch(const ApiRequest &request, PanelContext &ctx)
{
    // A malformed but non-empty id is looked up as 0 and does not fall back to the list.
    if (!request.trimmed("id").empty()) {
        const std::int64_t id = idField(request);
        const Json *ticket = ownTicket(ctx, request, id);
        if (!ticket)
            return Reply::error("工单不存在");
        Json answer = ticketAnswer(*ticket, ctx.dialect);
        Json messages = Json::array();
        for (const Json &message : ctx.store.collection("ticket_messages")) {
            if (intMember(message, "ticket_id") != id)
                continue;
            Json item = message;
            // ownTicket has already shown that the requester owns the ticket, so matching the
            // author against the requester is enough.
            item["is_me"] = intMember(message, "user_id") == request.userId;
            messages.push_back(std::move(item));
        }
        answer["message"] = std::move(messages);
        return Reply::ok(std::move(answer));
    }
    std::vector<const Json *> mine;
    for (const Json &ticket : ctx.store.collection("tickets")) {
        if (intMember(ticket, "user_id") == request.userId)
            mine.push_back(&ticket);
    }
    // Stable, so tickets created in the same second keep their stored order.
    std::stable_sort(mine.begin(), mine.end(),
        [](const Json *a, const Json *b) { return intMember(*a, "created_at") > intMember(*b, "created_at"); });
    Json list = Json::array();
    for (const Json *ticket : mine)
        list.push_back(ticketAnswer(*ticket, ctx.dialect));
    return Reply::ok(std::move(list));
}

Reply ticketSave(const ApiRequest &request, PanelContext &ctx)
{
    const std::string subject = request.trimmed("subject");
    const std::string level = request.trimmed("level");
    const std::string text = request.trimmed("message");
    if (subject.empty())
        return Reply::invalid("工单主题不能为空");
    if (level != "0" && level != "1" && level != "2")
        return Reply::invalid(level.empty() ? "工单等级不能为空" : "工单等级格式不正确");
    if (text.empty())
        return Reply::invalid("消息不能为空");
    const std::int64_t now = DataStore::currentTime();
    Json ticket = Json::object();
    ticket["id"] = ctx.store.nextId("tickets");
    ticket["user_id"] = request.userId;
    ticket["subject"] = subject;
    // The level check above lets only "0", "1" or "2" through, so std::stoi cannot throw.
    ticket["level"] = std::stoi(level);
    ticket["status"] = 0;
    ticket["answered"] = false;
    ticket["created_at"] = now;
    ticket["updated_at"] = now;
    // The id is copied out before the ticket is moved into the store, because the first message
    // needs it.
    const std::int64_t id = ticket["id"];
    ctx.store.collection("tickets").push_back(std::move(ticket));
    ctx.store.collection("ticket_messages").push_back(newMessage(ctx.store, id, request.userId, text));
    return Reply::ok(true);
}

Reply ticketReply(const ApiRequest &request, PanelContext &ctx)
{
    const std::string text = request.trimmed("message");
    if (request.trimmed("id").empty())
        return Reply::invalid("工单ID不能为空");
    if (text.empty())
        return Reply::invalid("消息不能为空");
    Json *ticket = ownTicket(ctx, request, idField(request));
    if (!ticket)
        return Reply::error("工单不存在");
    // Checked before any write, so a closed ticket keeps its "answered" flag and time.
    if (intMember(*ticket, "status") == 1)
        return Reply::error("工单已关闭，无法回复");
    (*ticket)["answered"] = false;
    (*ticket)["updated_at"] = DataStore::currentTime();
    const std::int64_t id = (*ticket)["id"];
    ctx.store.collection("ticket_messages").push_back(newMessage(ctx.store, id, request.userId, text));
    return Reply::ok(true);
}

// Closing a closed ticket succeeds again and only renews "updated_at"; "answered" stays as it was.
Reply ticketClose(const ApiRequest &request, PanelContext &ctx)
{
    if (request.trimmed("id").empty())
        return Reply::invalid("工单ID不能为空");
    Json *ticket = ownTicket(ctx, request, idField(request));
    if (!ticket)
        return Reply::error("工单不存在");
    (*ticket)["status"] = 1;
    (*ticket)["updated_at"] = DataStore::currentTime();
    return Reply::ok(true);
}

} // namespace

// Looks the ticket up by id alone, with no owner check. An unknown id returns nothing and writes
// nothing; otherwise the caller gets its own copy of the stored message.
std::optional<Json> addStaffReply(DataStore &store, std::int64_t ticketId, const std::string &message)
{
    Json *ticket = store.findOne("tickets", "id", ticketId);
    if (!ticket)
        return std::nullopt;
    (*ticket)["answered"] = true;
    (*ticket)["updated_at"] = DataStore::currentTime();
    Json added = newMessage(store, ticketId, 0, message);
    store.collection("ticket_messages").push_back(added);
    return added;
}

void registerTicketRoutes(RouteTable &table)
{
    table.get("user/ticket/fetch", Access::User, ticketFetch);
    table.post("user/ticket/save", Access::User, ticketSave);
    table.post("user/ticket/reply", Access::User, ticketReply);
    table.post("user/ticket/close", Access::User, ticketClose);
}

} // namespace mockpanel
