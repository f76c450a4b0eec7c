#pragma once

// Plain C++ and nlohmann only: the privileged helpers (corvana-core-guard on Linux,
// corvana-core-helper.exe on Windows) share it, and neither links Qt.
//
// An elevated core must run only the kind of document the client writes. sing-box reads files
// and writes files as the account that runs it (log.output, experimental.cache_file.path, a
// local rule set's path), downloads and unpacks archives (external_ui_download_url) and serves
// folders (external_ui): any member the client does not write would turn one typed
// administrator password into root for whatever process handed the document over. So the
// check is an allow-list of the client's own members, not a list of known dangers.

#include <filesystem>
#include <string>
#include <string_view>

namespace corvana::guard {

struct GuardVerdict
{
    bool accepted = false;
    // Accepted: the document to run, written anew from what was checked, so that the core
    // never reads anything the check did not (duplicate keys, comments, odd spellings).
    std::string document;
    // Refused: one line saying why.
    std::string reason;
};

// Checks a core document against what the client writes, in TUN and plain documents alike.
// Every path must name one of the files the elevated core may use (cache.db, geoip-cn.srs,
// geosite-cn.srs) directly inside runtimeDir, joined with separator.
GuardVerdict checkCoreDocument(std::string_view text, std::string_view runtimeDir, char separator);

// checkCoreDocument on a file, which is replaced by the checked document when accepted.
// Reading or writing failures are refusals too.
GuardVerdict guardCoreDocumentFile(const std::filesystem::path &file, std::string_view runtimeDir, char separator);

// Exit code of a helper that refuses a document, before anything runs.
inline constexpr int kRefusedExitCode = 5;

} // namespace corvana::guard
