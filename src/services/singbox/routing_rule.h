#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <vector>

namespace corvana {

class Preferences;

// One user routing rule: where traffic that matches goes.
struct RoutingRule
{
    // "domain", "domain_suffix", "domain_keyword", "ip_cidr", "process_name" or "package_name".
    QString type;
    // One or more match values separated by line breaks or commas.
    QString value;
    // The user's own note; routing ignores it.
    QString comment;
    // "proxy", "direct" or "block".
    QString outbound = QStringLiteral("proxy");
    // Disabled rules are kept but not applied.
    bool enabled = true;

    // {type, value, comment, outbound, enabled}, in this order.
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    // Lenient: absent texts read as "", an unknown outbound as "proxy", and only the boolean
    // false disables the rule.
    static RoutingRule fromJson(const nlohmann::ordered_json &json);

    bool operator==(const RoutingRule &) const = default;
};

// The user's routing rules, kept as one JSON array in the "custom_routing_rules" preference,
// enabled and disabled alike, in the user's order.
class RoutingRuleStore
{
public:
    explicit RoutingRuleStore(Preferences &prefs);

    // Every stored rule. Nothing stored, text that is not a JSON array, or elements that are
    // not objects read as no rules.
    [[nodiscard]] QList<RoutingRule> load() const;
    // Replaces the stored list. Throws std::runtime_error when the preference file cannot be
    // written, so the editor does not tell the user the rules were kept when they were not.
    void save(const QList<RoutingRule> &rules);
    // The enabled rules in their JSON form, as the configuration builder takes them.
    [[nodiscard]] std::vector<nlohmann::ordered_json> loadForConfig() const;

private:
    Preferences &m_prefs;
};

} // namespace corvana
