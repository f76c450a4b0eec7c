/*
 * Keeps the routing rules in memory, writes each edit to the preferences at once and restarts the
 * core when the user applies them. The editing methods change m_rules, emit rulesChanged and then
 * start persistAndMark(), which sets the pending flag only if a core is running. applyTask()
 * checks the enabled rules, restarts the core and clears the flag on success. leaveTask() runs or
 * waits for such an apply before it lets the page close. The coroutines may outlive the page, so
 * after a wait they check a QPointer before touching members.
 */
#include "screens/dash/settings/routing_rules_state.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "base/translation.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"

#include <QPointer>
#include <QRegularExpression>

#include <qcoro/qcorosignal.h>

namespace corvana {

const QStringList RoutingRulesState::kKinds = {QStringLiteral("domain"), QStringLiteral("domain_suffix"),
    QStringLiteral("domain_keyword"), QStringLiteral("ip_cidr"), QStringLiteral("process_name")};
const QStringList RoutingRulesState::kActions
    = {QStringLiteral("proxy"), QStringLiteral("direct"), QStringLiteral("block")};

RoutingRulesState::RoutingRulesState(SingboxService &service, Preferences &prefs, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_prefs(prefs)
{ }

QList<RoutingRuleRow> RoutingRulesState::rulesForView() const
{
    QList<RoutingRuleRow> list;
    list.reserve(m_rules.size());
    for (const RoutingRule &rule : m_rules)
        list.append({rule.type, rule.value, rule.comment, rule.outbound, rule.enabled, kindIcon(rule.type)});
    return list;
}

QStringList RoutingRulesState::offeredKinds(int index) const
{
    QStringList kinds = kKinds;
    // Without this a rule of another kind could not show its own kind in the editor: a
    // "package_name" rule gets six entries, while index -1 or one past the end gets the plain
    // five.
    if (index >= 0 && index < m_rules.size() && !kinds.contains(m_rules.at(index).type))
        kinds << m_rules.at(index).type;
    return kinds;
}

QString RoutingRulesState::kindIcon(const QString &kind)
{
    if (kind == QLatin1String("domain"))
        return QStringLiteral("language");
    if (kind == QLatin1String("domain_suffix"))
        return QStringLiteral("dns");
    if (kind == QLatin1String("domain_keyword"))
        return QStringLiteral("manage_search");
    if (kind == QLatin1String("ip_cidr"))
        return QStringLiteral("router");
    if (kind == QLatin1String("process_name"))
        return QStringLiteral("terminal");
    if (kind == QLatin1String("package_name"))
        return QStringLiteral("apps");
    return QStringLiteral("alt_route");
}

QStringList RoutingRulesState::splitValues(const QString &text)
{
    return splitRuleValues(text);
}

QString RoutingRulesState::valueProblem(const QString &kind, const QString &value)
{
    const auto problem = checkRuleValue(kind, value);
    if (!problem)
        return QString();
    const QString reason = trKey(problem->reasonKey);
    // A problem without a value has a text with no placeholder to fill, so arg() is left out.
    return problem->value.isEmpty() ? reason : reason.arg(problem->value);
}

void RoutingRulesState::load()
{
    m_rules = RoutingRuleStore(m_prefs).load();
    emit rulesChanged();
    // m_loading starts true, so only the first load() emits loadingChanged; later ones just
    // replace the rules.
    if (m_loading) {
        m_loading = false;
        emit loadingChanged();
    }
}

// Saving comes first, and a failed save ends here with the pending flag as it was, though the edit
// stays in m_rules. After a good save the flag becomes whatever isRunning() says: with no core
// running there is nothing to restart, so nothing is pending.
QCoro::Task<> RoutingRulesState::persistAndMark()
{
    const QPointer<RoutingRulesState> self(this);
    try {
        RoutingRuleStore(m_prefs).save(m_rules);
    } catch (const std::exception &error) {
        appLogger().e(
            log_tag::kRouting + QStringLiteral("rules could not be saved: ") + QString::fromUtf8(error.what()));
        emit showMessage(AppToast::Error, trKey(QStringLiteral(QT_TR_NOOP("routing.save_failed"))));
        co_return;
    }
    const bool running = co_await m_service.isRunning();
    if (!self)
        co_return;
    if (m_pending != running) {
        m_pending = running;
        emit pendingChanged();
    }
}

void RoutingRulesState::setEnabled(int index, bool enabled)
{
    // Setting the value a rule already has is dropped here, so it causes no save and no pending
    // restart.
    if (index < 0 || index >= m_rules.size() || m_rules[index].enabled == enabled)
        return;
    m_rules[index].enabled = enabled;
    emit rulesChanged();
    persistAndMark();
}

bool RoutingRulesState::saveRule(
    int index, const QString &kind, const QString &value, const QString &comment, const QString &action)
{
    const QString trimmedValue = value.trimmed();
    if (trimmedValue.isEmpty()) {
        emit showMessage(AppToast::Error, trKey(QStringLiteral(QT_TR_NOOP("routing.value_empty"))));
        return false;
    }
    // No toast in this case; the editor gets the reason from valueProblem(), which makes the same
    // check.
    if (checkRuleValue(kind, trimmedValue))
        return false;
    RoutingRule rule;
    // Starts from the stored rule so that what the editor does not pass in, such as the enabled
    // flag, survives the edit.
    if (index >= 0 && index < m_rules.size())
        rule = m_rules.at(index);
    rule.type = kind;
    rule.value = trimmedValue;
    rule.comment = comment.trimmed();
    // An action outside kActions is stored as "proxy", so the list never takes up an unknown
    // outbound from the editor.
    rule.outbound = kActions.contains(action) ? action : QStringLiteral("proxy");
    if (index >= 0 && index < m_rules.size()) {
        m_rules[index] = rule;
    } else {
        rule.enabled = true;
        m_rules.append(rule);
    }
    emit rulesChanged();
    persistAndMark();
    return true;
}

void RoutingRulesState::deleteRule(int index)
{
    if (index < 0 || index >= m_rules.size())
        return;
    m_rules.removeAt(index);
    emit rulesChanged();
    persistAndMark();
}

void RoutingRulesState::apply()
{
    applyTask();
}

QCoro::Task<> RoutingRulesState::applyTask()
{
    if (m_applying)
        co_return;
    // One bad value stops the whole apply before the core is touched. Disabled rules are passed
    // over, so switching a faulty rule off is enough to apply the others.
    for (const RoutingRule &rule : std::as_const(m_rules)) {
        if (!rule.enabled || !checkRuleValue(rule.type, rule.value))
            continue;
        const QString title = rule.comment.isEmpty() ? rule.value : rule.comment;
        emit showMessage(
            AppToast::Error, trKey(QStringLiteral(QT_TR_NOOP("routing.apply_invalid"))).arg(title.left(60)));
        co_return;
    }
    const QPointer<RoutingRulesState> self(this);
    m_applying = true;
    emit applyingChanged();
    SingboxService &service = m_service;
    // Stays empty when restartCore() throws, so an exception and a result other than true end in
    // the same error toast and leave the changes pending.
    std::optional<bool> restarted;
    try {
        restarted = co_await service.restartCore();
    } catch (const std::exception &error) {
        appLogger().w(
            log_tag::kRouting + QStringLiteral("applying the rules failed: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    if (restarted == true) {
        if (m_pending) {
            m_pending = false;
            emit pendingChanged();
        }
        emit showMessage(AppToast::Success, trKey(QStringLiteral(QT_TR_NOOP("routing.applied"))));
    } else {
        emit showMessage(AppToast::Error, trKey(QStringLiteral(QT_TR_NOOP("routing.apply_failed"))));
    }
    // Cleared after the result is settled, because this signal wakes a waiting leaveTask(), which
    // then lets the page close.
    m_applying = false;
    emit applyingChanged();
}

void RoutingRulesState::leave()
{
    leaveTask();
}

// Nothing resets m_leaving, so leaveReady is emitted at most once per page. A refused or failed
// apply does not hold the user back: the page still closes, with the rules already saved.
QCoro::Task<> RoutingRulesState::leaveTask()
{
    if (m_leaving)
        co_return;
    m_leaving = true;
    const QPointer<RoutingRulesState> self(this);
    if (m_pending && !m_applying)
        co_await applyTask();
    // Covers an apply the user started before going back. applyingChanged also fires when an apply
    // begins, so the flag is read again after each signal; a page destroyed meanwhile ends the
    // loop through self.
    while (self && self->m_applying)
        co_await qCoro(self.data(), &RoutingRulesState::applyingChanged);
    if (self)
        emit leaveReady();
}

} // namespace corvana
