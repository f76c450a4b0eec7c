/*
 * Keeps a table of faults by request path and reads them from JSON or from a compact text form.
 * parseJson and parseSwitch only fill the caller's path and fault; nothing takes effect until
 * these are passed to set. lookup then finds the fault for a path. Each method that touches the
 * table holds m_mutex for its whole run, so the table may be changed while other threads read it.
 */
#include "faults.h"

#include <charconv>

namespace mockpanel {

namespace {

std::optional<int> parseNonNegative(std::string_view text)
{
    int value = 0;
    // The whole text has to be consumed, so "12ms" is refused, as are empty text and numbers too
    // large for int.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// A 1xx code cannot end an exchange, so it is no use as a forced answer.
bool validStatus(int status)
{
    return status == 0 || (status >= 200 && status <= 599);
}

} // namespace

// Strips leading slashes only: "//api/v1/" becomes "api/v1/" and "/" becomes empty. The table
// compares keys exactly and does not normalise them, so paths given to set, remove and lookup need
// this form already.
std::string normalizeFaultPath(std::string path)
{
    const auto first = path.find_first_not_of('/');
    return first == std::string::npos ? std::string() : path.substr(first);
}

Json Fault::toJson() const
{
    Json json = Json::object();
    json["delay_ms"] = delayMs;
    json["hang"] = hang;
    json["status"] = status;
    // Null means that no body was set, which differs from an empty text.
    json["body"] = body ? Json(*body) : Json(nullptr);
    json["content_type"] = contentType ? Json(*contentType) : Json(nullptr);
    json["malformed"] = malformed;
    return json;
}

// Replaces any earlier fault for the path as a whole; the two are not combined.
void FaultTable::set(const std::string &path, const Fault &fault)
{
    std::lock_guard lock(m_mutex);
    m_faults[path] = fault;
}

void FaultTable::remove(const std::string &path)
{
    std::lock_guard lock(m_mutex);
    m_faults.erase(path);
}

void FaultTable::clear()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

// An exact entry wins over "*" and is not merged with it, so a fault with default values shields
// its path from the wildcard. The result is a copy that stays usable after the lock is released.
std::optional<Fault> FaultTable::lookup(const std::string &path) const
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_faults.find(path); it != m_faults.end())
        return it->second;
    if (auto it = m_faults.find("*"); it != m_faults.end())
        return it->second;
    return std::nullopt;
}

Json FaultTable::toJson() const
{
    std::lock_guard lock(m_mutex);
    Json json = Json::object();
    for (const auto &[path, fault] : m_faults)
        json[path] = fault.toJson();
    return json;
}

// An empty result means success, a text describes the error. The outputs are written while
// checking goes on, so ignore them after an error.
std::optional<std::string> FaultTable::parseJson(const Json &json, std::string &path, Fault &fault)
{
    if (!json.is_object())
        return "expected a JSON object";
    const auto pathIt = json.find("path");
    if (pathIt == json.end() || !pathIt->is_string() || normalizeFaultPath(pathIt->get<std::string>()).empty())
        return "\"path\" must be a non-empty text";
    path = normalizeFaultPath(pathIt->get<std::string>());
    // Starts from defaults so that members left out of the JSON do not keep values from the
    // caller's earlier fault.
    fault = Fault{};

    auto readInt = [&](const char *key, int &out) -> std::optional<std::string> {
        const auto it = json.find(key);
        if (it == json.end() || it->is_null())
            return std::nullopt;
        // The upper bound also makes the conversion to int below lossless. For a status,
        // validStatus narrows the range further.
        if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > 86'400'000)
            return std::string("\"") + key + "\" must be a non-negative integer";
        out = it->get<int>();
        return std::nullopt;
    };
    auto readBool = [&](const char *key, bool &out) -> std::optional<std::string> {
        const auto it = json.find(key);
        if (it == json.end() || it->is_null())
            return std::nullopt;
        if (!it->is_boolean())
            return std::string("\"") + key + "\" must be true or false";
        out = it->get<bool>();
        return std::nullopt;
    };
    if (auto error = readInt("delay_ms", fault.delayMs))
        return error;
    if (auto error = readInt("status", fault.status))
        return error;
    if (!validStatus(fault.status))
        return "\"status\" must be 0 or an HTTP status from 200 to 599";
    if (auto error = readBool("hang", fault.hang))
        return error;
    if (auto error = readBool("malformed", fault.malformed))
        return error;
    // Text is used as it stands, without quotes; any other JSON value is sent as its compact
    // serialisation.
    if (const auto it = json.find("body"); it != json.end() && !it->is_null())
        fault.body = it->is_string() ? it->get<std::string>() : it->dump();
    if (const auto it = json.find("content_type"); it != json.end() && !it->is_null()) {
        // A header value: one line of visible text.
        if (!it->is_string() || it->get<std::string>().empty()
            || it->get<std::string>().find_first_of("\r\n") != std::string::npos)
            return "\"content_type\" must be a one-line text";
        fault.contentType = it->get<std::string>();
    }
    return std::nullopt;
}

// "/user/info:delay=500,status=503" gives the path "user/info", a delay of 500 and status 503. The
// first colon ends the path, so a path cannot contain one. Errors are reported as in parseJson.
std::optional<std::string> FaultTable::parseSwitch(const std::string &text, std::string &path, Fault &fault)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return "expected PATH:delay=MS|hang|status=N|malformed in \"" + text + "\"";
    path = normalizeFaultPath(text.substr(0, colon));
    if (path.empty())
        return "empty path in \"" + text + "\"";
    fault = Fault{};

    std::string_view rest(text);
    rest.remove_prefix(colon + 1);
    // Items are separated by a comma or a bar, and a repeated item overrides the earlier one. A
    // trailing separator is accepted, but an empty item before another, as in "hang,,malformed",
    // is reported as unknown.
    while (!rest.empty()) {
        const auto cut = rest.find_first_of(",|");
        const std::string_view item = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (item == "hang") {
            fault.hang = true;
        } else if (item == "malformed") {
            fault.malformed = true;
        } else if (item.starts_with("delay=")) {
            const auto value = parseNonNegative(item.substr(6));
            if (!value)
                return "bad delay in \"" + text + "\"";
            fault.delayMs = *value;
        } else if (item.starts_with("status=")) {
            const auto value = parseNonNegative(item.substr(7));
            if (!value || !validStatus(*value))
                return "bad status in \"" + text + "\"";
            fault.status = *value;
        } else {
            return "unknown fault \"" + std::string(item) + "\" in \"" + text + "\"";
        }
    }
    return std::nullopt;
}

} // namespace mockpanel
