#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace corvana {

// A newer Windows build the version document offers.
struct UpdateOffer
{
    QString version;
    QString downloadUrl;

    // "windows_version" and "windows_download_url", both non-empty texts.
    static std::optional<UpdateOffer> fromDocument(const nlohmann::ordered_json &document);
};

// Whether `target` is newer than `current`: the first three numeric pieces before any
// "+build" suffix, compared in order; a piece that is not a number counts as 0.
bool isNewerVersion(const QString &current, const QString &target);

} // namespace corvana
