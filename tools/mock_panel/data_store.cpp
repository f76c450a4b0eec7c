/*
 * Holds the panel's records in one JSON document and hands out references and pointers into it, so
 * callers edit records in place. The constructor brings a seed into the shape the other methods
 * rely on: relative times become Unix times, the listed collections exist and each user record is
 * complete. Collection lookups then go through collection(), and the user helpers build on findOne
 * and nextId. Sessions and mailed codes live in maps beside the document, keyed by token and by
 * lower-case address. Tokens, UUIDs and codes draw on the one generator, m_random.
 */
#include "data_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace mockpanel {

namespace {

// "+30d" / "-2h" / "+15m" / "-10s" relative to `now`; anything else is left alone.
std::optional<std::int64_t> relativeTime(const std::string &text, std::int64_t now)
{
    // The shortest valid form is a sign, one digit and a unit, as in "+1d".
    if (text.size() < 3 || (text.front() != '+' && text.front() != '-'))
        return std::nullopt;
    const std::string digits = text.substr(1, text.size() - 2);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t unit = 0;
    switch (text.back()) {
    case 'd':
        unit = 86400;
        break;
    case 'h':
        unit = 3600;
        break;
    case 'm':
        unit = 60;
        break;
    case 's':
        unit = 1;
        break;
    default:
        return std::nullopt;
    }
    // "-2h" gives 2 * 3600 = 7200, which is taken from now.
    const std::int64_t amount = std::stoll(digits) * unit;
    return text.front() == '+' ? now + amount : now - amount;
}

// Walks the whole tree in place. Only text under a key ending in "_at" is converted; bare strings
// in an array have no key and stay as they are, and so does text that relativeTime does not
// recognise.
void resolveRelativeTimes(Json &node, std::int64_t now)
{
    if (node.is_array()) {
        for (auto &element : node)
            resolveRelativeTimes(element, now);
        return;
    }
    if (!node.is_object())
        return;
    for (auto &[key, value] : node.items()) {
        if (value.is_string() && key.ends_with("_at")) {
            if (auto time = relativeTime(value.get<std::string>(), now))
                value = *time;
        } else {
            resolveRelativeTimes(value, now);
        }
    }
}

} // namespace

// Only A to Z change, so the bytes of UTF-8 characters outside ASCII pass through untouched and
// the locale plays no part.
std::string lowerAscii(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return text;
}

// The result still holds relative times as text; they are resolved when a DataStore is built from
// it.
Json DataStore::mergedSeed(const Json &overrides)
{
    Json seed = builtInSeed();
    seed.merge_patch(overrides);
    return seed;
}

DataStore::DataStore(Json seed)
    : m_seed(std::move(seed))
    , m_random(std::random_device{}())
{
    // Indexing by name throws on an array or a scalar, so any other kind of seed is replaced by an
    // empty object.
    if (!m_seed.is_object())
        m_seed = Json::object();
    // guestConfig() reads this member with at(), which throws when it is missing.
    if (!m_seed.contains("guest_config") || !m_seed["guest_config"].is_object())
        m_seed["guest_config"] = Json::object();
    resolveRelativeTimes(m_seed, currentTime());
    // Every collection exists from the start: adding a member to the ordered document later
    // would move the others and leave handlers holding dangling record pointers.
    for (const char *name : {"users", "invite_codes", "plans", "servers", "notices", "payment_methods", "coupons",
             "orders", "gift_cards", "tickets", "ticket_messages", "traffic_logs"})
        collection(name);
    // nextId looks at the whole array, so a user without an id cannot take one that a later record
    // already has: with ids none and 5, the first user becomes 6.
    for (auto &user : collection("users")) {
        if (user.is_object())
            completeUser(user);
    }
}

std::int64_t DataStore::currentTime()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

const Json &DataStore::guestConfig() const
{
    return m_seed.at("guest_config");
}

// Returns a copy. A missing member and one set to null look the same to the caller.
Json DataStore::setting(const std::string &key) const
{
    const auto settings = m_seed.find("settings");
    if (settings == m_seed.end() || !settings->is_object())
        return nullptr;
    const auto it = settings->find(key);
    return it == settings->end() ? Json(nullptr) : *it;
}

const Json &DataStore::settings() const
{
    // Static, so that the returned reference stays valid when the seed has no settings object.
    static const Json empty = Json::object();
    const auto settings = m_seed.find("settings");
    return settings != m_seed.end() && settings->is_object() ? *settings : empty;
}

void DataStore::patchSettings(const Json &patch)
{
    Json &settings = m_seed["settings"];
    if (!settings.is_object())
        settings = Json::object();
    settings.merge_patch(patch);
}

Json DataStore::appVersion() const
{
    const auto it = m_seed.find("app_version");
    return it != m_seed.end() && it->is_object() ? *it : Json::object();
}

Json DataStore::patchAppVersion(const Json &patch)
{
    Json &published = m_seed["app_version"];
    if (!published.is_object())
        published = Json::object();
    published.merge_patch(patch);
    return published;
}

// Whatever is stored under the name and is not an array gets replaced by an empty one. Never pass
// the name of an object member such as "settings", whose content would be lost.
Json &DataStore::collection(const std::string &name)
{
    Json &records = m_seed[name];
    if (!records.is_array())
        records = Json::array();
    return records;
}

// Comparison follows JSON types, so the number 1 does not match the text "1". A null value matches
// records whose member is null, but not records that lack the member.
Json *DataStore::findOne(const std::string &name, const std::string &key, const Json &value)
{
    for (auto &record : collection(name)) {
        if (record.is_object()) {
            const auto it = record.find(key);
            if (it != record.end() && *it == value)
                return &record;
        }
    }
    return nullptr;
}

// Gaps are not filled: ids 1, 2 and 5 give 6, and an empty collection gives 1. If the record with
// the highest id is removed, its id is handed out again.
std::int64_t DataStore::nextId(const std::string &name)
{
    std::int64_t highest = 0;
    for (const auto &record : collection(name)) {
        if (record.is_object() && record.contains("id") && record["id"].is_number_integer())
            highest = std::max(highest, record["id"].get<std::int64_t>());
    }
    return highest + 1;
}

Json *DataStore::userById(std::int64_t id)
{
    return findOne("users", "id", id);
}

Json *DataStore::userByEmail(const std::string &email)
{
    const std::string wanted = lowerAscii(email);
    for (auto &user : collection("users")) {
        // The type check comes first because reading a null or numeric e-mail as a string would
        // throw.
        if (user.is_object() && user.value("email", Json()).is_string()
            && lowerAscii(user["email"].get<std::string>()) == wanted)
            return &user;
    }
    return nullptr;
}

// Does not look for an existing account with this address; userByEmail returns the first match, so
// callers need to check beforehand. Adding the record may move the array, which invalidates user
// pointers obtained earlier.
Json &DataStore::createUser(
    const std::string &email, const std::string &password, std::optional<std::int64_t> inviterId)
{
    Json user = Json::object();
    user["email"] = email;
    user["password"] = password;
    user["invite_user_id"] = inviterId ? Json(*inviterId) : Json(nullptr);
    completeUser(user);
    Json &users = collection("users");
    users.push_back(std::move(user));
    return users.back();
}

// A seed file may name only the members it cares about; the rest get the values of a freshly
// registered account, so every user answers user/info in full.
void DataStore::completeUser(Json &user)
{
    if (!user.contains("id") || !user["id"].is_number_integer())
        user["id"] = nextId("users");
    // A member that is present but null counts as present and is kept.
    const auto fill = [&user](const char *key, Json value) {
        if (!user.contains(key))
            user[key] = std::move(value);
    };
    fill("uuid", randomUuid());
    fill("token", randomHex(16));
    fill("plan_id", nullptr);
    fill("transfer_enable", 0);
    fill("u", 0);
    fill("d", 0);
    fill("expired_at", nullptr);
    fill("reset_day", nullptr);
    fill("created_at", currentTime());
    fill("last_login_at", nullptr);
    fill("balance", 0);
    fill("commission_balance", 0);
    fill("discount", nullptr);
    fill("commission_rate", nullptr);
    fill("auto_renewal", 0);
    fill("remind_expire", 1);
    fill("remind_traffic", 1);
    fill("banned", 0);
    fill("telegram_id", nullptr);
    fill("invite_user_id", nullptr);
}

// Twenty random bytes make a token of 40 characters. This is separate from the "token" member of
// the user record, and a user may hold several sessions at once.
std::string DataStore::openSession(std::int64_t userId)
{
    std::string token = randomHex(20);
    m_sessions[token] = userId;
    return token;
}

// Gives nullptr both for an unknown token and for a session whose user record no longer exists.
Json *DataStore::userForToken(const std::string &token)
{
    const auto it = m_sessions.find(token);
    return it == m_sessions.end() ? nullptr : userById(it->second);
}

void DataStore::closeSessionsOf(std::int64_t userId)
{
    std::erase_if(m_sessions, [userId](const auto &entry) { return entry.second == userId; });
}

// A new code replaces the previous one for the address. With a cooldown of 60, a code sent at
// second 1000 blocks a request at 1059 but not at 1060. A cooldown that is missing or not an
// integer blocks nothing.
std::optional<std::string> DataStore::issueEmailCode(const std::string &email)
{
    const std::string key = lowerAscii(email);
    const std::int64_t now = currentTime();
    const Json cooldown = setting("email_code_cooldown_seconds");
    if (const auto it = m_codes.find(key);
        it != m_codes.end() && cooldown.is_number_integer() && now - it->second.sentAt < cooldown.get<std::int64_t>())
        return std::nullopt;
    char code[8];
    // Zero padding keeps the length at six, so 42 becomes "000042"; the buffer also has room for
    // the terminator.
    std::snprintf(code, sizeof code, "%06d", int(std::uniform_int_distribution<int>(0, 999'999)(m_random)));
    m_codes[key] = {code, now};
    return std::string(code);
}

// A match leaves the code in place, so it keeps matching until consumeEmailCode or a newer code
// removes it. Age is not checked.
bool DataStore::emailCodeMatches(const std::string &email, const std::string &code) const
{
    const auto it = m_codes.find(lowerAscii(email));
    return it != m_codes.end() && !code.empty() && it->second.code == code;
}

void DataStore::consumeEmailCode(const std::string &email)
{
    m_codes.erase(lowerAscii(email));
}

std::optional<std::string> DataStore::lastEmailCode(const std::string &email) const
{
    const auto it = m_codes.find(lowerAscii(email));
    return it == m_codes.end() ? std::nullopt : std::optional(it->second.code);
}

// Each byte yields two characters, high half first: 167 becomes "a7".
std::string DataStore::randomHex(int bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < bytes; ++i) {
        const int value = byte(m_random);
        text += digits[value >> 4];
        text += digits[value & 15];
    }
    return text;
}

// Sixteen random bytes give 32 digits. Digit 12 is set to the version, 4, and digit 16 to one of
// 8, 9, a or b for the variant, as a random UUID requires; the digits are then cut into groups of
// 8, 4, 4, 4 and 12.
std::string DataStore::randomUuid()
{
    std::string hex = randomHex(16);
    hex[12] = '4';
    hex[16] = "89ab"[std::uniform_int_distribution<int>(0, 3)(m_random)];
    return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-'
        + hex.substr(20);
}

} // namespace mockpanel
