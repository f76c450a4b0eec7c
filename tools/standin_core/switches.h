#pragma once

#include <optional>
#include <string>

namespace standin {

// Faults and fixed answers for tests and demos. Read from the environment and from
// "standin-switches.json" beside the configuration file (an elevated core may not inherit the
// caller's environment); a member of the file overrides the variable of the same switch.
struct Switches
{
    bool exitAfterStart = false; // exit with code 1 once everything listens
    std::optional<int> exitAfterSeconds; // exit with code 1 this long after the start
    std::optional<std::string> checkFailure; // check and run fail with this reason
    int apiDelayMs = 0; // wait before every control-API answer
    std::optional<int> reportedDelayMs; // delay tests answer this without dialling
    bool ignoreTerm = false; // SIGTERM does nothing: a core that hangs on its way out

    // Reads both sources; a malformed value is an error text naming the switch.
    static Switches load(const std::string &configPath, std::string &error);
};

} // namespace standin
