#pragma once

#include "base/app_logger.h"
#include "nodes/protocols/proto_utils.h"

#include <cstdio>
#include <cstdlib>

namespace corvana::fuzz {

// The parse summary is logged once per input; millions of lines on the terminal would slow
// the run down and bury libFuzzer's own report.
inline void silenceLog()
{
    static std::FILE *sink = std::fopen("/dev/null", "w");
    setLogConsole(sink ? sink : stderr);
}

// What every reader of a record relies on: an object that names its protocol and whose texts
// are valid UTF-8 (dump() throws on anything else, which ends the run as a crash).
inline void checkRecord(const NodeRecord &record)
{
    if (!record.is_object() || !record.contains("protocol") || !record.at("protocol").is_string()
        || !record.contains("rawConfig") || !record.at("rawConfig").is_object())
        std::abort();
    (void)record.dump();
}

} // namespace corvana::fuzz
