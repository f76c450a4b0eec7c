#pragma once

#include "screens/dash/settings/settings_rows.h"
#include "services/singbox/routing_rule.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace corvana {

class Preferences;
class SingboxService;

// The routing rules page: the user's rules in their order, the editor's choices, and the
// apply step that restarts a running core so it reads them.
class RoutingRulesState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the settings tab")
    Q_PROPERTY(QList<corvana::RoutingRuleRow> rules READ rulesForView NOTIFY rulesChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool pending READ pending NOTIFY pendingChanged)
    Q_PROPERTY(bool applying READ applying NOTIFY applyingChanged)
public:
    static const QStringList kKinds;
    static const QStringList kActions;

    RoutingRulesState(SingboxService &service, Preferences &prefs, QObject *parent = nullptr);

    [[nodiscard]] const QList<RoutingRule> &rules() const { return m_rules; }
    // {type, value, comment, outbound, enabled, title} per rule; title is the comment, or
    // the value when there is none.
    [[nodiscard]] QList<RoutingRuleRow> rulesForView() const;
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] bool pending() const { return m_pending; }
    [[nodiscard]] bool applying() const { return m_applying; }

    // Kinds the editor offers for a rule (-1: a new rule): the five standard ones, and the
    // rule's own kind last when it is none of them.
    Q_INVOKABLE QStringList offeredKinds(int index) const;
    // Material icon name of a kind.
    Q_INVOKABLE static QString kindIcon(const QString &kind);
    // The match values of an input: split on line breaks and commas, trimmed, blanks dropped.
    Q_INVOKABLE static QStringList splitValues(const QString &text);

    // Why the editor's value cannot be saved for this kind, in the user's language; empty when
    // it can.
    Q_INVOKABLE static QString valueProblem(const QString &kind, const QString &value);

    Q_INVOKABLE void load();
    Q_INVOKABLE void setEnabled(int index, bool enabled);
    // Saves the editor (-1: a new rule appended, enabled). False when the value is blank (with
    // an error notice) or not valid for its kind (valueProblem says why): the editor stays open.
    Q_INVOKABLE bool saveRule(
        int index, const QString &kind, const QString &value, const QString &comment, const QString &action);
    Q_INVOKABLE void deleteRule(int index);
    // Restarts a running core with the rules; refused, with the first faulty enabled rule
    // named, while a rule has a value the core cannot use.
    Q_INVOKABLE void apply();
    // Back button or system back: pending changes are applied first, then leaveReady.
    Q_INVOKABLE void leave();

    QCoro::Task<> applyTask();
    QCoro::Task<> leaveTask();

signals:
    void rulesChanged();
    void loadingChanged();
    void pendingChanged();
    void applyingChanged();
    // The page may close now.
    void leaveReady();
    // kind is an AppToast::Kind.
    void showMessage(int kind, const QString &text);

private:
    QCoro::Task<> persistAndMark();

    SingboxService &m_service;
    Preferences &m_prefs;
    QList<RoutingRule> m_rules;
    bool m_loading = true;
    bool m_pending = false;
    bool m_applying = false;
    bool m_leaving = false;
};

} // namespace corvana
