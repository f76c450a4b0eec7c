/*
 * Collects the switches from the environment first and the side file second, so the file's values
 * replace earlier ones. Both readers write straight into the same Switches and stop at the first
 * bad value, keeping what was set before it. A caller must therefore look at the error text, which
 * is empty on success, before relying on the result.
 */
#include "switches.h"

#include "config_schema.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

namespace standin {

namespace {

constexpr const char *kSideFile = "standin-switches.json";

std::optional<int> parseCount(const std::string &text)
{
    // At most nine digits means at most 999999999, which fits an int, so stoi() cannot overflow.
    // Signs and spaces are refused too.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(text);
}

// A variable set to nothing counts as not set.
const char *env(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value ? value : nullptr;
}

bool readEnvironment(Switches &switches, std::string &error)
{
    auto count = [&](const char *name, auto assign) {
        const char *value = env(name);
        if (!value)
            return true;
        const auto parsed = parseCount(value);
        if (!parsed) {
            error = std::string(name) + " must be a non-negative whole number";
            return false;
        }
        assign(*parsed);
        return true;
    };
    // Any value but "0" turns the switch on, even "false".
    if (const char *value = env("CORVANA_STANDIN_EXIT_AFTER_START"))
        switches.exitAfterStart = std::string(value) != "0";
    if (const char *value = env("CORVANA_STANDIN_IGNORE_TERM"))
        switches.ignoreTerm = std::string(value) != "0";
    if (const char *value = env("CORVANA_STANDIN_CHECK_FAIL"))
        switches.checkFailure = value;
    return count("CORVANA_STANDIN_EXIT_AFTER_SECONDS", [&](int v) { switches.exitAfterSeconds = v; })
        && count("CORVANA_STANDIN_API_DELAY_MS", [&](int v) { switches.apiDelayMs = v; })
        && count("CORVANA_STANDIN_REPORTED_DELAY_MS", [&](int v) { switches.reportedDelayMs = v; });
}

bool readSideFile(const std::filesystem::path &path, Switches &switches, std::string &error)
{
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened is no error, since the side file is optional.
    if (!file)
        return true;
    const Json json = Json::parse(file, nullptr, false, true);
    if (json.is_discarded() || !json.is_object()) {
        error = path.string() + ": not a JSON object";
        return false;
    }
    for (const auto &[name, value] : json.items()) {
        // Checked as long long before the narrowing to int; a negative or too large number ends in
        // the error branch below.
        const bool isCount = value.is_number_integer() && value.get<long long>() >= 0
            && value.get<long long>() <= std::numeric_limits<int>::max();
        if (name == "exit_after_start" && value.is_boolean()) {
            switches.exitAfterStart = value.get<bool>();
        } else if (name == "exit_after_seconds" && isCount) {
            switches.exitAfterSeconds = value.get<int>();
        } else if (name == "ignore_term" && value.is_boolean()) {
            switches.ignoreTerm = value.get<bool>();
        } else if (name == "check_fail" && value.is_string()) {
            switches.checkFailure = value.get<std::string>();
        } else if (name == "api_delay_ms" && isCount) {
            switches.apiDelayMs = value.get<int>();
        } else if (name == "reported_delay_ms" && isCount) {
            switches.reportedDelayMs = value.get<int>();
        } else {
            error = path.string() + ": bad or unknown switch \"" + name + "\"";
            return false;
        }
    }
    return true;
}

} // namespace

Switches Switches::load(const std::string &configPath, std::string &error)
{
    Switches switches;
    error.clear();
    if (!readEnvironment(switches, error))
        return switches;
    // A bare file name has no parent path, so the side file is then looked up in the working
    // directory.
    const auto sideFile = std::filesystem::path(configPath).parent_path() / kSideFile;
    readSideFile(sideFile, switches, error);
    // A reason that spans lines would not be the last line of standard error as a whole.
    if (switches.checkFailure) {
        // Each line break becomes one space, whichever source the reason came from.
        for (char &c : *switches.checkFailure)
            if (c == '\n' || c == '\r')
                c = ' ';
    }
    return switches;
}

} // namespace standin
