/*
 * Checks, converts and stores the user's custom routing rules. A rule's value is one text that may
 * hold several entries: splitRuleValues cuts it up and checkRuleValue tests each entry by the
 * rule's type, reporting the first bad one. RoutingRule turns a rule into JSON and back, and
 * RoutingRuleStore keeps the whole list as one JSON text under a single preference key. Loading
 * and saving do not run the check; it is a separate step for the caller.
 */
#include "services/singbox/routing_rule.h"

#include "base/preference_keys.h"
#include "base/preferences.h"
#include "nodes/protocols/proto_utils.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

namespace corvana {

namespace {

bool isIpv4(const QString &text)
{
    // Four decimal parts without leading zeros: QHostAddress also takes "10.1" and "0x7f.1".
    static const QRegularExpression quad(QStringLiteral(
        "^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3}$"));
    return quad.match(text).hasMatch();
}

bool isIpv6(const QString &text)
{
    // QHostAddress accepts a scope id such as "fe80::1%en0", so "%" is ruled out before parsing.
    if (!text.contains(u':') || text.contains(u'%'))
        return false;
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

bool isCidr(const QString &text)
{
    const qsizetype slash = text.indexOf(u'/');
    const QString address = slash < 0 ? text : text.left(slash);
    const bool v4 = isIpv4(address);
    if (!v4 && !isIpv6(address))
        return false;
    if (slash < 0)
        return true;
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    const QString prefix = text.mid(slash + 1);
    if (!digits.match(prefix).hasMatch())
        return false;
    return prefix.toInt() <= (v4 ? 32 : 128);
}

bool isHostName(QString text, bool suffix)
{
    // A suffix may be written with its leading dot (".example.com").
    if (suffix && text.startsWith(u'.'))
        text.remove(0, 1);
    // One closing root dot is allowed, as in "example.com."; a lone "." ends up empty and fails.
    if (text.endsWith(u'.'))
        text.chop(1);
    if (text.isEmpty())
        return false;
    // Names in other scripts are matched in their ASCII form.
    const QByteArray ace = QUrl::toAce(text);
    // toAce gives an empty result for a name it cannot convert; 253 characters is the longest DNS
    // name in text form.
    if (ace.isEmpty() || ace.size() > 253)
        return false;
    // 1 + 61 + 1 characters give the DNS limit of 63 per label. A hyphen may not start or end a
    // label, and the empty label in "a..b" fails.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9_]([A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?$"));
    for (const QString &part : QString::fromLatin1(ace).split(u'.')) {
        if (!label.match(part).hasMatch())
            return false;
    }
    return true;
}

// A single port or an inclusive range "1000:2000". Both ends are required and must be in order, so
// ":2000" and "2000:1000" fail, while "80:80" passes.
bool isPort(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,5}$"));
    auto inRange = [](const QString &piece) {
        return number.match(piece).hasMatch() && piece.toInt() >= 1 && piece.toInt() <= 65535;
    };
    const QStringList range = text.split(u':');
    if (range.size() == 1)
        return inRange(range[0]);
    return range.size() == 2 && inRange(range[0]) && inRange(range[1]) && range[0].toInt() <= range[1].toInt();
}

bool hasSpaceOrControl(const QString &text)
{
    return std::any_of(
        text.begin(), text.end(), [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; });
}

} // namespace

// Entries are separated by commas or line breaks; "a, ,b" gives "a" and "b". Trimming also drops
// the "\r" of Windows line ends. Duplicates and order are kept.
QStringList splitRuleValues(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[\\n,]"));
    QStringList values;
    for (const QString &piece : text.split(separators)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            values << trimmed;
    }
    return values;
}

// The problem carries a translation key and the offending entry, which is empty when the value has
// no entries at all. The type is trimmed but compared case-sensitively.
std::optional<RuleValueProblem> checkRuleValue(const QString &type, const QString &value)
{
    const QStringList values = splitRuleValues(value);
    if (values.isEmpty())
        return RuleValueProblem{QStringLiteral("routing.value_empty"), QString()};
    const QString kind = type.trimmed();
    for (const QString &piece : values) {
        // Stays null for a type none of the branches knows, so such a rule passes unchecked.
        const char *reason = nullptr;
        if (kind == u"ip_cidr") {
            if (!isCidr(piece))
                reason = QT_TR_NOOP("routing.invalid_cidr");
        } else if (kind == u"domain" || kind == u"domain_suffix") {
            if (!isHostName(piece, kind == u"domain_suffix"))
                reason = QT_TR_NOOP("routing.invalid_domain");
        } else if (kind == u"domain_keyword") {
            if (hasSpaceOrControl(piece))
                reason = QT_TR_NOOP("routing.invalid_keyword");
        } else if (kind == u"domain_regex") {
            if (!QRegularExpression(piece).isValid())
                reason = QT_TR_NOOP("routing.invalid_regex");
        } else if (kind == u"process_name") {
            // A bare file name is expected, not a path; spaces are allowed.
            if (piece.contains(u'/') || piece.contains(u'\\') || piece.size() > 255
                || std::any_of(
                    piece.begin(), piece.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
                reason = QT_TR_NOOP("routing.invalid_process");
        } else if (kind == u"package_name") {
            static const QRegularExpression identifier(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]*$"));
            if (!identifier.match(piece).hasMatch())
                reason = QT_TR_NOOP("routing.invalid_package");
        } else if (kind == u"port") {
            if (!isPort(piece))
                reason = QT_TR_NOOP("routing.invalid_port");
        }
        if (reason)
            return RuleValueProblem{QString::fromLatin1(reason), piece};
    }
    return std::nullopt;
}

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
    rule.type = json::qtext(object, "type");
    rule.value = json::qtext(object, "value");
    rule.comment = json::qtext(object, "comment");
    // The is_string test must come first: get_ref throws on any other JSON type. An unknown target
    // leaves the default outbound of RoutingRule in place.
    if (const json::Value *outbound = json::member(object, "outbound"); outbound && outbound->is_string()) {
        const std::string &target = outbound->get_ref<const std::string &>();
        if (target == "proxy" || target == "direct" || target == "block")
            rule.outbound = QString::fromStdString(target);
    }
    // Tests for false rather than for true, so a value isFalse does not recognise leaves the rule
    // switched on.
    rule.enabled = !json::isFalse(json::member(object, "enabled"));
    return rule;
}

RoutingRuleStore::RoutingRuleStore(Preferences &prefs)
    : m_prefs(prefs)
{ }

QList<RoutingRule> RoutingRuleStore::load() const
{
    const QString stored = m_prefs.settings().value(pref_key::kCustomRoutingRules).toString();
    if (stored.isEmpty())
        return {};
    // The preference file can be edited by hand: it is read like any outside JSON.
    const json::Value list = json::tryParse(stored.toStdString()).value_or(nullptr);
    if (!list.is_array())
        return {};
    QList<RoutingRule> rules;
    for (const json::Value &element : list) {
        // Elements that are not objects are skipped without losing the rest of the list.
        if (element.is_object())
            rules.append(RoutingRule::fromJson(element));
    }
    return rules;
}

// Replaces the stored list as a whole. An empty list is written as "[]", which load reads back as
// no rules.
void RoutingRuleStore::save(const QList<RoutingRule> &rules)
{
    json::Value list = json::Value::array();
    for (const RoutingRule &rule : rules)
        list.push_back(rule.toJson());
    QSettings &settings = m_prefs.settings();
    settings.setValue(pref_key::kCustomRoutingRules, QString::fromStdString(list.dump()));
    // setValue only changes the settings in memory; sync writes them out, so that status can
    // report a failed write.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("routing rules could not be written to " + m_prefs.filePath().toStdString());
}

// The enabled rules in the user's order, as ConfigInputs::customRules expects them. Each "value"
// is still the unsplit text.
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
