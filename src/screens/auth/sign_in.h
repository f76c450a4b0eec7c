#pragma once

#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

namespace corvana {

class ApiClient;

// The sign-in token of a login answer: "auth_data", else "token", inside "data".
std::optional<QString> tokenFromLoginAnswer(const nlohmann::ordered_json &body);

// A JSON object of texts. g++ 12 cannot keep array temporaries (string literals in braced
// initialisers) in a coroutine frame, so request bodies are made in plain functions.
nlohmann::ordered_json textBody(std::initializer_list<std::pair<const char *, QString>> members);
nlohmann::ordered_json loginBody(const QString &email, const QString &password);

// POST "passport/auth/login"; the token of the answer, if it has one. Raises on a failed call.
QCoro::Task<std::optional<QString>> signIn(std::shared_ptr<ApiClient> client, QString email, QString password);

} // namespace corvana
