#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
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

// Why a rule's value cannot be used: a translation key of the reason and the piece of the
// value it is about (%1 in the text).
struct RuleValueProblem
{
    QString reasonKey;
    QString value;

    bool operator==(const RuleValueProblem &) const = default;
};

// Checks every match value of a rule of this kind the way the proxy core reads it, so a rule
// the core would refuse (or silently never match) is caught in the editor: ip_cidr takes an
// IPv4 or IPv6 address with an optional prefix in range, domain and domain_suffix host names,
// domain_keyword a word without spaces, domain_regex a pattern that compiles, process_name a
// file name without folders, package_name an identifier, port a number or range of 1-65535.
// Kinds it does not know are left to the configuration builder. None when every value is fine.
std::optional<RuleValueProblem> checkRuleValue(const QString &type, const QString &value);

// The match values of a rule's text: split on line breaks and commas, trimmed, blanks dropped.
QStringList splitRuleValues(const QString &text);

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
