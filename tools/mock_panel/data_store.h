#pragma once

#include "dialect.h"

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>

namespace mockpanel {

// The panel's data: one JSON document ("the seed") plus the run-time state that a real panel
// keeps elsewhere (sessions, mailed codes).
//
// Seed layout: "guest_config" is the object served by guest/comm/config; "settings" holds
// switches of the mock itself; "app_version" the client builds served by client/app/getVersion;
// every other top-level member is a collection, an array of records with an integer "id"
// ("users", "invite_codes", "plans", "orders", "tickets", …). A new
// kind of record needs only a collection in the built-in seed and routes that read it through
// collection()/findOne(). A member whose name ends in "_at" may be written relative to the
// start of the server as "+30d", "-2h", "+15m" or "-10s"; it is turned into a Unix time when
// the store is built, so seeded plans stay active however old the seed file is.
//
// Not thread-safe: the server runs one API handler at a time.
class DataStore
{
public:
    static Json builtInSeed();
    // The "plans" and "servers" collections of the built-in seed.
    static Json seedPlansAndServers();
    // Notices, payment methods, coupons, orders, gift cards, tickets and their messages.
    static Json seedBillingAndSupport();
    // The seed with a JSON merge patch (RFC 7396) applied: objects merge member by member,
    // anything else (arrays included) replaces the built-in value, null removes it.
    static Json mergedSeed(const Json &overrides);

    explicit DataStore(Json seed);

    static std::int64_t currentTime();

    const Json &guestConfig() const;
    // A member of "settings", or null.
    Json setting(const std::string &key) const;
    const Json &settings() const;
    // RFC 7396 merge patch over "settings".
    void patchSettings(const Json &patch);

    // The client builds the panel publishes ("app_version"): members "windows_version",
    // "windows_download_url", "macos_…", "android_…", served as they stand.
    Json appVersion() const;
    // A JSON merge patch over "app_version"; the result.
    Json patchAppVersion(const Json &patch);

    // An array of records, created empty when the seed has none.
    Json &collection(const std::string &name);
    // The first record whose member `key` equals `value`, or nullptr. Pointers stay valid only
    // until the collection grows.
    Json *findOne(const std::string &name, const std::string &key, const Json &value);
    std::int64_t nextId(const std::string &name);

    Json *userById(std::int64_t id);
    // E-mail addresses compare without regard to case, as on the real panels.
    Json *userByEmail(const std::string &email);
    Json &createUser(const std::string &email, const std::string &password, std::optional<std::int64_t> inviterId);

    std::string openSession(std::int64_t userId);
    Json *userForToken(const std::string &token);
    void closeSessionsOf(std::int64_t userId);

    // A fresh six-digit code, or nothing while the address is still in its resend cooldown
    // ("settings" → "email_code_cooldown_seconds").
    std::optional<std::string> issueEmailCode(const std::string &email);
    bool emailCodeMatches(const std::string &email, const std::string &code) const;
    void consumeEmailCode(const std::string &email);
    std::optional<std::string> lastEmailCode(const std::string &email) const;

    std::string randomHex(int bytes);
    std::string randomUuid();

private:
    void completeUser(Json &user);

    struct MailedCode
    {
        std::string code;
        std::int64_t sentAt = 0;
    };

    Json m_seed;
    std::map<std::string, std::int64_t> m_sessions; // token → user id
    std::map<std::string, MailedCode> m_codes; // lower-case address → last code
    std::mt19937_64 m_random;
};

// Lower-case ASCII, for e-mail comparison.
std::string lowerAscii(std::string text);

} // namespace mockpanel
