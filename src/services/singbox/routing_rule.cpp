/*
 * Converts user routing rules to and from JSON and keeps the list as one JSON text in the
 * preferences. save() writes the list, load() reads it back leniently, and loadForConfig() narrows
 * load() down to the enabled rules. The store caches nothing: each load parses the preference
 * again, so a saved change is seen by the next read.
 */
#include "services/singbox/routing_rule.h"

#include "base/preferences.h"
#include "nodes/protocols/proto_utils.h"

#include <stdexcept>

namespace corvana {

namespace {

const QString kRulesKey = QStringLiteral("custom_routing_rules");

QString textOf(const json::Value &object, const char *key)
{
    return json::qtext(object, key);
}

} // namespace

json::Value RoutingRule::toJson() const
{
    json::Value out = json::Value::object();
    out["type"] = type.toStdString();
    out["value"] = value.toStdString();
    out["comment"] = comment.toStdString();
    out["outbound"] = outbound.toStdString();
    out["enabled"] = enabled;
    return out;
}

RoutingRule RoutingRule::fromJson(const json::Value &object)
{
    RoutingRule rule;
    rule.type = textOf(object, "type");
    rule.value = textOf(object, "value");
    rule.comment = textOf(object, "comment");
    // rule.outbound already holds its default "proxy", so a missing, non-text or unknown value,
    // such as "reject", leaves that default in place.
    if (const json::Value *outbound = json::member(object, "outbound"); outbound && outbound->is_string()) {
        const std::string &target = outbound->get_ref<const std::string &>();
        if (target == "proxy" || target == "direct" || target == "block")
            rule.outbound = QString::fromStdString(target);
    }
    const json::Value *enabled = json::member(object, "enabled");
    // Disabling takes a real boolean false: null, 0 or the text "false" leave the rule enabled.
    rule.enabled = !(enabled && enabled->is_boolean() && !enabled->get<bool>());
    return rule;
}

RoutingRuleStore::RoutingRuleStore(Preferences &prefs)
    : m_prefs(prefs)
{ }

QList<RoutingRule> RoutingRuleStore::load() const
{
    const QString stored = m_prefs.settings().value(kRulesKey).toString();
    if (stored.isEmpty())
        return {};
    // The preference file can be edited by hand: it is read like any outside JSON.
    const json::Value list = json::tryParse(stored.toStdString()).value_or(nullptr);
    if (!list.is_array())
        return {};
    QList<RoutingRule> rules;
    for (const json::Value &element : list) {
        // An element of another type is dropped alone; the rules around it keep their order.
        if (element.is_object())
            rules.append(RoutingRule::fromJson(element));
    }
    return rules;
}

void RoutingRuleStore::save(const QList<RoutingRule> &rules)
{
    json::Value list = json::Value::array();
    for (const RoutingRule &rule : rules)
        list.push_back(rule.toJson());
    QSettings &settings = m_prefs.settings();
    settings.setValue(kRulesKey, QString::fromStdString(list.dump()));
    // setValue() changes the settings in memory; sync() writes them out, so status() has to be
    // asked after it to learn of a failed write.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("routing rules could not be written to " + m_prefs.filePath().toStdString());
}

std::vector<json::Value> RoutingRuleStore::loadForConfig() const
{
    std::vector<json::Value> maps;
    for (const RoutingRule &rule : load()) {
        if (rule.enabled)
            maps.push_back(rule.toJson());
    }
    return maps;
}

} // namespace corvana
