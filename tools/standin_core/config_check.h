#pragma once

#include "config_schema.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace standin {

// What serving needs from one outbound (or endpoint) of the document.
struct OutboundInfo
{
    std::string tag;
    std::string type;
    std::string server;
    int serverPort = 0;
    std::vector<std::string> members; // selector and urltest groups
    std::string defaultMember; // selector "default"
};

struct ListenerInfo
{
    std::string tag;
    std::string type;
    std::string listen;
    int port = 0;
    // `users` of a mixed, socks or http inbound: with any, every client must give one of them.
    std::vector<std::pair<std::string, std::string>> users;
    // A route rule {"inbound": [this tag], "ip_is_private": true, "action": "reject"}: the
    // inbound's connections to non-public IP addresses are refused (names are not resolved
    // for it, as the real core's ip_is_private does not match a domain destination).
    bool refusesPrivate = false;
};

// The parts of a valid document that `run` serves.
struct CoreConfig
{
    std::vector<ListenerInfo> listeners; // mixed, socks and http inbounds
    std::string controllerHost; // empty: no control API
    int controllerPort = 0;
    std::string secret;
    std::vector<std::string> modeList; // "Rule" first, then the rules' clash modes
    std::string mode;
    std::vector<OutboundInfo> outbounds;
};

struct CheckOutcome
{
    std::optional<CoreConfig> config;
    std::string error; // one line, without the "FATAL[0000] " prefix
};

// Reads and validates the document the way the real core's check and start do.
CheckOutcome loadConfig(const std::string &path);

// Splits "host:port" / "[v6]:port"; false when it is neither.
bool splitHostPort(const std::string &address, std::string &host, int &port);

} // namespace standin
