#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace corvana {

// A newer build the version document offers.
struct UpdateOffer
{
    QString version;
    QString downloadUrl;
    // The address is an installer for this machine; otherwise it is the service's website,
    // where the user finds what fits their system.
    bool installer = true;

    // "windows_version" and "windows_download_url", both non-empty texts.
    static std::optional<UpdateOffer> fromDocument(const nlohmann::ordered_json &document);
    // The same read for a client on `platform` ("windows", "linux", ...): the document names
    // only a Windows installer, so elsewhere its version only says that a new one exists and
    // the website is offered instead; without a website there is nothing to offer.
    static std::optional<UpdateOffer> forPlatform(
        const nlohmann::ordered_json &document, const QString &platform, const QString &websiteUrl);
};

// Whether `target` is newer than `current`: the first three numeric pieces before any
// "+build" suffix, compared in order; a piece that is not a number counts as 0.
bool isNewerVersion(const QString &current, const QString &target);

} // namespace corvana
