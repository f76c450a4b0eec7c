/*
 * Answers the mock panel's account requests: login, registration, password reset, mail codes and
 * the web sign-in link. Handlers check the request fields first, then read and change the
 * DataStore reached through PanelContext, and wrap the outcome in a Reply. A mail code issued by
 * sendEmailVerify is what registerAccount and forgetPassword later match and consume, so that
 * request comes before a reset, and before a registration when is_email_verify is on. Login and
 * registration both end by opening a session and returning its token in the dialect's form.
 */
#include "route_table.h"

#include <QUuid>

#include <algorithm>

namespace mockpanel {

namespace {

// Counts UTF-8 characters by skipping continuation bytes, whose top bits are 10. "é" is C3 A9: C3
// counts, A9 does not, so the result is 1.
std::size_t codePoints(const std::string &text)
{
    return std::size_t(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The shared field rules of login, register and reset, in the panels' order and wording.
std::optional<Reply> checkCredentialFields(const ApiRequest &request)
{
    const std::string email = request.trimmed("email");
    if (email.empty())
        return Reply::invalid("邮箱不能为空");
    if (!looksLikeEmail(email))
        return Reply::invalid("邮箱格式不正确");
    // Login compares, and the other handlers store, this same untrimmed value, so the length has
    // to be measured on it too.
    const std::string password = request.text("password");
    if (password.empty())
        return Reply::invalid("密码不能为空");
    if (codePoints(password) < 8)
        return Reply::invalid("密码必须大于8位数");
    return std::nullopt;
}

// XBoard hands out a ready Authorization value, V2Board the bare token; both also give it
// as "token", which some clients fall back to.
Json sessionAnswer(const PanelContext &ctx, const std::string &token)
{
    Json data = Json::object();
    data["token"] = token;
    data["is_admin"] = 0;
    data["auth_data"] = ctx.dialect == Dialect::XBoard ? "Bearer " + token : token;
    return data;
}

// Switches may be stored as number, boolean or text. 1, true and "1" are on; 0, false, "0", empty
// text, null and arrays are off.
bool isTruthy(const Json &value)
{
    return (value.is_number() && value.get<double>() != 0) || (value.is_boolean() && value.get<bool>())
        || (value.is_string() && !value.get<std::string>().empty() && value.get<std::string>() != "0");
}

// Yields null for a missing key, which isTruthy reads as off and domainAllowed as no restriction.
Json guestSwitch(const PanelContext &ctx, const char *key)
{
    const Json &config = ctx.store.guestConfig();
    const auto it = config.find(key);
    return it == config.end() ? Json(nullptr) : *it;
}

bool domainAllowed(const Json &whitelist, const std::string &email)
{
    if (!whitelist.is_array() || whitelist.empty())
        return true;
    const std::string domain = lowerAscii(email.substr(email.find('@') + 1));
    return std::any_of(whitelist.begin(), whitelist.end(),
        [&](const Json &suffix) { return suffix.is_string() && lowerAscii(suffix.get<std::string>()) == domain; });
}

// An unknown address and a wrong password give the same reply; the ban is reported only once the
// password has matched.
Reply login(const ApiRequest &request, PanelContext &ctx)
{
    if (auto invalid = checkCredentialFields(request))
        return *invalid;
    Json *user = ctx.store.userByEmail(request.trimmed("email"));
    if (!user || user->value("password", Json()) != request.text("password"))
        return Reply::error("邮箱或密码错误");
    if (isTruthy(user->value("banned", Json())))
        return Reply::error("该账户已被停止使用");
    (*user)["last_login_at"] = DataStore::currentTime();
    return Reply::ok(sessionAnswer(ctx, ctx.store.openSession((*user)["id"].get<std::int64_t>())));
}

Reply registerAccount(const ApiRequest &request, PanelContext &ctx)
{
    if (auto invalid = checkCredentialFields(request))
        return *invalid;
    const std::string email = request.trimmed("email");
    const std::string inviteCode = request.trimmed("invite_code");
    const bool inviteForced = isTruthy(guestSwitch(ctx, "is_invite_force"));

    if (!domainAllowed(guestSwitch(ctx, "email_whitelist_suffix"), email))
        return Reply::error("邮箱后缀不处于白名单中");
    if (inviteForced && inviteCode.empty())
        return Reply::error("必须使用邀请码才可以注册");
    if (isTruthy(guestSwitch(ctx, "is_email_verify"))) {
        const std::string code = request.trimmed("email_code");
        if (code.empty())
            return Reply::error("邮箱验证码不能为空");
        if (!ctx.store.emailCodeMatches(email, code))
            return Reply::error("邮箱验证码有误");
    }
    if (ctx.store.userByEmail(email))
        return Reply::error("邮箱已在系统中存在");

    std::optional<std::int64_t> inviterId;
    if (!inviteCode.empty()) {
        const Json *invite = ctx.store.findOne("invite_codes", "code", inviteCode);
        // An unknown code is only an error where codes are required, as on the real panels.
        if (invite && invite->value("user_id", Json()).is_number_integer())
            inviterId = (*invite)["user_id"].get<std::int64_t>();
        else if (inviteForced)
            return Reply::error("邀请码无效");
    }

    // Consumed after the last check that can refuse, so a rejected registration leaves the code
    // usable for another try.
    ctx.store.consumeEmailCode(email);
    Json &user = ctx.store.createUser(email, request.text("password"), inviterId);
    user["last_login_at"] = DataStore::currentTime();
    return Reply::ok(sessionAnswer(ctx, ctx.store.openSession(user["id"].get<std::int64_t>())));
}

Reply forgetPassword(const ApiRequest &request, PanelContext &ctx)
{
    if (auto invalid = checkCredentialFields(request))
        return *invalid;
    const std::string email = request.trimmed("email");
    const std::string code = request.trimmed("email_code");
    if (code.empty())
        return Reply::invalid("邮箱验证码不能为空");
    if (!ctx.store.emailCodeMatches(email, code))
        return Reply::error("邮箱验证码有误");
    // Looked up after the code has matched but before it is consumed, so an unknown address does
    // not use the code up.
    Json *user = ctx.store.userByEmail(email);
    if (!user)
        return Reply::error("该邮箱不存在系统中");
    (*user)["password"] = request.text("password");
    ctx.store.consumeEmailCode(email);
    // A reset signs the account out everywhere.
    ctx.store.closeSessionsOf((*user)["id"].get<std::int64_t>());
    return Reply::ok(true);
}

Reply sendEmailVerify(const ApiRequest &request, PanelContext &ctx)
{
    const std::string email = request.trimmed("email");
    if (email.empty())
        return Reply::invalid("邮箱不能为空");
    if (!looksLikeEmail(email))
        return Reply::invalid("邮箱格式不正确");
    const auto code = ctx.store.issueEmailCode(email);
    // An empty result means the store declined to issue a new code yet, and the user is asked to
    // wait.
    if (!code)
        return Reply::error("验证码已发送，请过一会再请求");
    // No mail is sent from here; the printed line is where the code can be read.
    ctx.printLine("[mail] code for " + email + ": " + *code);
    return Reply::ok(true);
}

// A one-time sign-in link to the panel's web pages, as the panels hand out for "open the
// website while signed in".
Reply quickLoginUrl(const ApiRequest &, PanelContext &ctx)
{
    // Id128 writes 32 hex digits without braces or hyphens, which fit a query string unescaped.
    const std::string verify = QUuid::createUuid().toString(QUuid::Id128).toStdString();
    return Reply::ok(ctx.origin + "/#/login?verify=" + verify + "&redirect=dashboard");
}

} // namespace

void registerPassportRoutes(RouteTable &table)
{
    table.post("passport/auth/login", Access::Guest, login);
    table.post("passport/auth/register", Access::Guest, registerAccount);
    table.post("passport/auth/forget", Access::Guest, forgetPassword);
    table.post("passport/comm/sendEmailVerify", Access::Guest, sendEmailVerify);
    table.post("passport/auth/getQuickLoginUrl", Access::User, quickLoginUrl);
}

} // namespace mockpanel
