#include "services/singbox/routing_rule.h"

#include "base/preferences.h"
#include "nodes/protocols/proto_utils.h"

#include <stdexcept>

namespace corvana {

namespace {

using json = nlohmann::ordered_json;

const QString kRulesKey = QStringLiteral("custom_routing_rules");

QString textOf(const json &object, const char *key)
{
    const json *value = ProtoUtils::member(object, key);
    return value ? ProtoUtils::jsonText(*value) : QString();
}

} // namespace

json RoutingRule::toJson() const
{
    json out = json::object();
    out["type"] = type.toStdString();
    out["value"] = value.toStdString();
    out["comment"] = comment.toStdString();
    out["outbound"] = outbound.toStdString();
    out["enabled"] = enabled;
    return out;
}

RoutingRule RoutingRule::fromJson(const json &object)
{
    RoutingRule rule;
    rule.type = textOf(object, "type");
    rule.value = textOf(object, "value");
    rule.comment = textOf(object, "comment");
    if (const json *outbound = ProtoUtils::member(object, "outbound"); outbound && outbound->is_string()) {
        const std::string &target = outbound->get_ref<const std::string &>();
        if (target == "proxy" || target == "direct" || target == "block")
            rule.outbound = QString::fromStdString(target);
    }
    const json *enabled = ProtoUtils::member(object, "enabled");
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
    const json list = json::parse(stored.toStdString(), nullptr, false);
    if (!list.is_array())
        return {};
    QList<RoutingRule> rules;
    for (const json &element : list) {
        if (element.is_object())
            rules.append(RoutingRule::fromJson(element));
    }
    return rules;
}

void RoutingRuleStore::save(const QList<RoutingRule> &rules)
{
    json list = json::array();
    for (const RoutingRule &rule : rules)
        list.push_back(rule.toJson());
    QSettings &settings = m_prefs.settings();
    settings.setValue(kRulesKey, QString::fromStdString(list.dump()));
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("routing rules could not be written to " + m_prefs.filePath().toStdString());
}

std::vector<json> RoutingRuleStore::loadForConfig() const
{
    std::vector<json> maps;
    for (const RoutingRule &rule : load()) {
        if (rule.enabled)
            maps.push_back(rule.toJson());
    }
    return maps;
}

} // namespace corvana
