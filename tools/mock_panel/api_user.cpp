#include "route_table.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace mockpanel {

namespace {

// Members of user/info in the panels' order; "u" and "d" are extra so that a demo account's
// traffic can be read without the subscription call.
constexpr const char *kUserInfoFields[] = { "email", "transfer_enable", "last_login_at", "created_at", "banned",
    "auto_renewal", "remind_expire", "remind_traffic", "expired_at", "balance", "commission_balance", "plan_id",
    "discount", "commission_rate", "telegram_id", "uuid", "u", "d" };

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

} // namespace

void registerUserRoutes(RouteTable &table) { table.get("user/info", Access::User, userInfo); }

} // namespace mockpanel
