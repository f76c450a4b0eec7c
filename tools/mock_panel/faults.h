#pragma once

#include "dialect.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace mockpanel {

// What to do instead of (or before) answering a request on one path.
struct Fault
{
    int delayMs = 0;
    bool hang = false; // accept, then never answer
    int status = 0; // 0 keeps the normal status
    std::optional<std::string> body; // sent raw, replacing the whole answer
    // The label of a raw body, as a proxy's error page or a captive portal sends it; without
    // it a body is labelled application/json when it parses as JSON, else text/plain.
    std::optional<std::string> contentType;
    bool malformed = false; // a truncated JSON document labelled application/json

    Json toJson() const;
};

// Fault switches keyed by API path relative to the prefix ("user/info"); "*" applies to every
// path that has no switch of its own. Shared by all connection threads.
class FaultTable
{
public:
    void set(const std::string &path, const Fault &fault);
    void remove(const std::string &path);
    void clear();
    std::optional<Fault> lookup(const std::string &path) const;
    Json toJson() const;

    // {"path":…, "delay_ms":…, "hang":…, "status":…, "body":…, "malformed":…}; members
    // other than "path" are optional. Returns an error text, or nothing on success.
    static std::optional<std::string> parseJson(const Json &json, std::string &path, Fault &fault);
    // "PATH:delay=MS,hang,status=N,malformed" (any non-empty subset, comma or "|" between).
    static std::optional<std::string> parseSwitch(const std::string &text, std::string &path, Fault &fault);

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Fault> m_faults;
};

// "/user/info" and "user/info" name the same switch.
std::string normalizeFaultPath(std::string path);

} // namespace mockpanel
