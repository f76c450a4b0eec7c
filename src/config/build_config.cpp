#include "config/build_config.h"

#include "base/json_read.h"
#include "config/build_config_table.h"
#include "config/obfuscation.h"

#include <algorithm>

namespace corvana {

const std::vector<QString> &BuildConfig::protectedKeys()
{
    static const std::vector<QString> keys = {
        QStringLiteral("dns_api_list"),
        QStringLiteral("oss_api_list"),
        QStringLiteral("fallback_api"),
        QStringLiteral("crisp_id"),
        QStringLiteral("api_secret"),
        QStringLiteral("update_url"),
        QStringLiteral("website_url"),
    };
    return keys;
}

BuildConfig BuildConfig::fromStored(const Entries &stored)
{
    const auto &prot = protectedKeys();
    BuildConfig cfg;
    cfg.m_entries.reserve(stored.size());
    for (const auto &[key, value] : stored) {
        // Only listed keys are decoded; in any other value a leading "~" stays literal text.
        const bool isProtected = std::find(prot.begin(), prot.end(), key) != prot.end();
        cfg.m_entries.emplace_back(key, isProtected ? deobfuscate(value) : value);
    }
    return cfg;
}

std::optional<BuildConfig> BuildConfig::fromTableJson(const QByteArray &json)
{
    // An operator's table is outside input too (corvana-cli discover --config).
    const auto table = ::corvana::json::tryParse(std::string_view(json.constData(), std::size_t(json.size())));
    if (!table || !table->is_object())
        return std::nullopt;
    Entries stored;
    for (const auto &[key, value] : table->items()) {
        // One member that is not a text rejects the whole table, so a caller never gets half a
        // configuration.
        if (!value.is_string())
            return std::nullopt;
        stored.emplace_back(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
    }
    return fromStored(stored);
}

std::optional<QString> BuildConfig::value(const QString &key) const
{
    // The first match wins: if a table holds a key twice, the later entry stays in entries() but
    // is not found here.
    for (const auto &[k, v] : m_entries) {
        if (k == key)
            return v;
    }
    return std::nullopt;
}

QString BuildConfig::value(const QString &key, const QString &fallback) const
{
    return value(key).value_or(fallback);
}

const BuildConfig &config()
{
    static const BuildConfig cfg = [] {
        BuildConfig::Entries stored;
        for (const auto &[k, v] : generated::storedTable()) {
            stored.emplace_back(QString::fromUtf8(reinterpret_cast<const char *>(k)),
                QString::fromUtf8(reinterpret_cast<const char *>(v)));
        }
        return BuildConfig::fromStored(stored);
    }();
    return cfg;
}

QColor seedColorFromText(const QString &text)
{
    QString hex = text;
    if (const auto at = hex.indexOf(QLatin1Char('#')); at >= 0)
        hex.remove(at, 1);
    bool ok = false;
    // The "FF" in front is the alpha byte: "#22B83D" is parsed as FF22B83D, an opaque colour.
    const qulonglong value = (QStringLiteral("FF") + hex).toULongLong(&ok, 16);
    // An unparsable colour would otherwise stop the client at start; the stock seed is used.
    if (!ok)
        return QColor::fromRgba(0xFF22B83D);
    return QColor::fromRgba(QRgb(value & 0xFFFFFFFFull));
}

QColor seedColor(const BuildConfig &cfg)
{
    return seedColorFromText(cfg.value(QStringLiteral("theme"), QStringLiteral("#22B83D")));
}

void RemoteConfig::updateRemoteConfig(const nlohmann::ordered_json &map)
{
    if (!map.is_object() || map.empty())
        return;
    // The merge is shallow: a nested object replaces the earlier one whole, while keys absent from
    // the new map keep their values.
    for (const auto &[key, value] : map.items())
        m_map[key] = value;
}

std::optional<nlohmann::ordered_json> RemoteConfig::value(const std::string &key) const
{
    const auto it = m_map.find(key);
    if (it == m_map.end())
        return std::nullopt;
    // Returned as a copy, so a later merge does not change what the caller holds.
    return *it;
}

RemoteConfig &remoteConfig()
{
    static RemoteConfig instance;
    return instance;
}

QCoro::Task<> detectTV()
{
    co_return;
}

} // namespace corvana
