/*
 * Builds the JSON bodies for the sign-in forms, posts the login request and extracts the token
 * from the answer. An answer of an unexpected shape yields no token rather than an exception.
 */
#include "screens/auth/sign_in.h"

#include "services/panel_paths.h"
#include "services/request.h"

namespace corvana {

using json = nlohmann::ordered_json;

std::optional<QString> tokenFromLoginAnswer(const json &body)
{
    if (!body.is_object() || !body.contains("data") || !body["data"].is_object())
        return std::nullopt;
    const json &data = body["data"];
    // A null "auth_data" counts as missing, like an absent one.
    const auto authData = data.find("auth_data");
    const json *picked = authData != data.end() && !authData->is_null() ? &*authData : nullptr;
    if (!picked) {
        const auto token = data.find("token");
        picked = token != data.end() ? &*token : nullptr;
    }
    // The fallback depends on null or absence, not on emptiness: an "auth_data" of "" with a
    // "token" of "x" gives no token, while a null "auth_data" gives "x".
    if (!picked || !picked->is_string() || picked->get<std::string>().empty())
        return std::nullopt;
    return QString::fromStdString(picked->get<std::string>());
}

json textBody(std::initializer_list<std::pair<const char *, QString>> members)
{
    // Starts as an object so that an empty list still gives {} instead of null.
    json body = json::object();
    for (const auto &[key, value] : members)
        body[key] = value.toStdString();
    return body;
}

json loginBody(const QString &email, const QString &password)
{
    return textBody({{"email", email}, {"password", password}});
}

QCoro::Task<std::optional<QString>> signIn(std::shared_ptr<ApiClient> client, QString email, QString password)
{
    const json body = loginBody(email, password);
    const ApiResponse response = co_await client->post(panel_paths::kLogin, body);
    co_return tokenFromLoginAnswer(response.body);
}

} // namespace corvana
