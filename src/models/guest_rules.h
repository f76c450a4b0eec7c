#pragma once

#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace corvana {

class RemoteConfig;

// What the panel's guest configuration asks of the registration form.
struct GuestRules
{
    // A code is asked for only when "is_email_verify" is the number 1.
    bool emailVerify = false;
    // The invite code is required unless "is_invite_force" is the number 0.
    bool inviteForced = true;
    // "email_whitelist_suffix" as a non-empty list of domains; empty means a free address.
    QStringList domains;

    static GuestRules from(const RemoteConfig &remote);
};

// The guest configuration in the answer to "guest/comm/config": the object under "data" when
// there is one, else the answer itself; nothing when the answer is not an object, which is
// no panel.
std::optional<nlohmann::ordered_json> guestConfigOf(const nlohmann::ordered_json &answer);

} // namespace corvana
