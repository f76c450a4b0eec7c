#pragma once

#include <QColor>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace corvana {

// The read-only build configuration: text keys to text values in the table's order, with the
// protected values already deobfuscated. A missing key has no value; each reader applies its
// own fallback.
class BuildConfig
{
public:
    using Entries = std::vector<std::pair<QString, QString>>;

    // Builds the map from stored (possibly obfuscated) entries.
    static BuildConfig fromStored(const Entries &stored);
    // A table in the file format of config/*.json (a flat object of texts); no value when the
    // text is not such an object.
    static std::optional<BuildConfig> fromTableJson(const QByteArray &json);

    [[nodiscard]] std::optional<QString> value(const QString &key) const;
    [[nodiscard]] QString value(const QString &key, const QString &fallback) const;
    [[nodiscard]] bool contains(const QString &key) const { return value(key).has_value(); }
    [[nodiscard]] const Entries &entries() const { return m_entries; }

    // Switches compare with one literal, without trimming or case folding.
    [[nodiscard]] bool isTrue(const QString &key) const { return value(key) == QStringLiteral("true"); }
    [[nodiscard]] bool isNotFalse(const QString &key) const { return value(key) != QStringLiteral("false"); }

    // Keys whose values may be stored obfuscated, in their defined order.
    static const std::vector<QString> &protectedKeys();

private:
    Entries m_entries;
};

// The configuration compiled into this build, computed on first use.
const BuildConfig &config();

// Seed colour of the themes: the `theme` text ("#RRGGBB") as an opaque ARGB colour.
QColor seedColor(const BuildConfig &cfg = config());
QColor seedColorFromText(const QString &text);

// Guest configuration sent by the panel at endpoint activation; only ever merged into.
class RemoteConfig
{
public:
    void updateRemoteConfig(const nlohmann::ordered_json &map);
    [[nodiscard]] std::optional<nlohmann::ordered_json> value(const std::string &key) const;
    [[nodiscard]] const nlohmann::ordered_json &all() const { return m_map; }

private:
    nlohmann::ordered_json m_map = nlohmann::ordered_json::object();
};

RemoteConfig &remoteConfig();

// There is no TV mode on desktops; kept as a start-up step so the order of start-up stays fixed.
QCoro::Task<> detectTV();

} // namespace corvana
