#include "records.h"
#include "route_table.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>

namespace mockpanel {

namespace {

// Members of user/info in the panels' order; "u" and "d" are extra so that a demo account's
// traffic can be read without the subscription call.
constexpr const char *kUserInfoFields[] = {"email", "transfer_enable", "last_login_at", "created_at", "banned",
    "auto_renewal", "remind_expire", "remind_traffic", "expired_at", "balance", "commission_balance", "plan_id",
    "discount", "commission_rate", "telegram_id", "uuid", "u", "d"};

std::string avatarUrl(const std::string &email)
{
    const QByteArray digest
        = QCryptographicHash::hash(QByteArray::fromStdString(lowerAscii(email)), QCryptographicHash::Md5).toHex();
    return "https://cdn.v2ex.com/gravatar/" + digest.toStdString() + "?s=64&d=identicon";
}

Reply userInfo(const ApiRequest &request, PanelContext &ctx)
{
    const Json &user = *ctx.store.userById(request.userId);
    Json info = Json::object();
    for (const char *field : kUserInfoFields)
        info[field] = user.value(field, Json());
    info["avatar_url"] = avatarUrl(user.value("email", std::string()));
    return Reply::ok(std::move(info));
}

// The account switches the settings page changes. Each is optional; a value other than 0 or 1
// (number, text or boolean) is refused as a whole.
Reply userUpdate(const ApiRequest &request, PanelContext &ctx)
{
    Json changes = Json::object();
    for (const char *key : {"auto_renewal", "remind_expire", "remind_traffic"}) {
        const auto it = request.fields.find(key);
        if (it == request.fields.end())
            continue;
        const std::string value = request.trimmed(key);
        if (value != "0" && value != "1")
            return Reply::invalid("参数格式有误");
        changes[key] = value == "1" ? 1 : 0;
    }
    Json &user = *ctx.store.userById(request.userId);
    for (const auto &[key, value] : changes.items())
        user[key] = value;
    return Reply::ok(true);
}

// A new password signs the account out everywhere, this session included, as the panels do.
Reply changePassword(const ApiRequest &request, PanelContext &ctx)
{
    const std::string oldPassword = request.text("old_password");
    const std::string newPassword = request.text("new_password");
    if (oldPassword.empty())
        return Reply::invalid("旧密码不能为空");
    if (newPassword.empty())
        return Reply::invalid("新密码不能为空");
    if (std::count_if(newPassword.begin(), newPassword.end(), [](char c) { return (c & 0xC0) != 0x80; }) < 8)
        return Reply::invalid("密码必须大于8位数");
    Json &user = *ctx.store.userById(request.userId);
    if (user.value("password", Json()) != oldPassword)
        return Reply::error("旧密码有误");
    user["password"] = newPassword;
    ctx.store.closeSessionsOf(request.userId);
    return Reply::ok(true);
}

// The user's daily traffic, newest day first, as the panels list it for the current month.
Reply trafficLog(const ApiRequest &request, PanelContext &ctx)
{
    std::vector<const Json *> mine;
    for (const Json &record : ctx.store.collection("traffic_logs")) {
        if (intMember(record, "user_id") == request.userId)
            mine.push_back(&record);
    }
    std::stable_sort(mine.begin(), mine.end(),
        [](const Json *a, const Json *b) { return intMember(*a, "record_at") > intMember(*b, "record_at"); });
    Json list = Json::array();
    for (const Json *record : mine)
        list.push_back(*record);
    return Reply::ok(std::move(list));
}

} // namespace

void registerUserRoutes(RouteTable &table)
{
    table.get("user/stat/getTrafficLog", Access::User, trafficLog);
    table.get("user/info", Access::User, userInfo);
    table.post("user/update", Access::User, userUpdate);
    table.post("user/changePassword", Access::User, changePassword);
}

} // namespace mockpanel
