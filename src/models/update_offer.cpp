#include "models/update_offer.h"

#include "base/json_read.h"

#include <QStringList>

#include <array>

namespace corvana {

namespace {

std::optional<QString> nonEmptyText(const json::Value &object, const char *key)
{
    const json::Value *value = json::member(object, key);
    if (!json::hasText(value))
        return std::nullopt;
    return json::qtext(value);
}

std::array<qint64, 3> versionPieces(const QString &version)
{
    // Pieces a version lacks stay 0, so "1.2" equals "1.2.0".
    std::array<qint64, 3> pieces{0, 0, 0};
    // Cuts at the first "+": "1.4.2+37" gives 1, 4, 2.
    const QStringList parts = version.section(u'+', 0, 0).split(u'.');
    for (qsizetype i = 0; i < parts.size() && i < 3; ++i) {
        bool ok = false;
        const qint64 value = parts[i].toLongLong(&ok, 10);
        pieces[size_t(i)] = ok ? value : 0;
    }
    return pieces;
}

} // namespace

std::optional<UpdateOffer> UpdateOffer::fromDocument(const json::Value &document)
{
    if (!document.is_object())
        return std::nullopt;
    auto version = nonEmptyText(document, "windows_version");
    auto url = nonEmptyText(document, "windows_download_url");
    if (!version || !url)
        return std::nullopt;
    return UpdateOffer{std::move(*version), std::move(*url)};
}

std::optional<UpdateOffer> UpdateOffer::forPlatform(
    const json::Value &document, const QString &platform, const QString &websiteUrl)
{
    auto offer = fromDocument(document);
    if (!offer || platform == u"windows")
        return offer;
    const QString website = websiteUrl.trimmed();
    if (website.isEmpty())
        return std::nullopt;
    offer->downloadUrl = website;
    offer->installer = false;
    return offer;
}

bool isNewerVersion(const QString &current, const QString &target)
{
    const auto a = versionPieces(current);
    const auto b = versionPieces(target);
    for (size_t i = 0; i < 3; ++i) {
        // The first differing piece decides, by number and not by text: 1.10.0 is newer than
        // 1.9.9.
        if (a[i] < b[i])
            return true;
        if (a[i] > b[i])
            return false;
    }
    return false;
}

} // namespace corvana
