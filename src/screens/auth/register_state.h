/*
 * Declares the registration form's state. The properties that describe what to ask share one
 * change signal because they are all read from the same rules snapshot, while the chosen domain
 * has its own.
 */
#pragma once

#include "models/guest_rules.h"
#include "screens/auth/code_form_state.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

namespace corvana {

class RemoteConfig;

// The registration form; what it asks for follows the panel's guest configuration.
class RegisterState : public CodeFormState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool emailVerify READ emailVerify NOTIFY rulesChanged)
    Q_PROPERTY(bool inviteForced READ inviteForced NOTIFY rulesChanged)
    Q_PROPERTY(QStringList domains READ domains NOTIFY rulesChanged)
    Q_PROPERTY(QString chosenDomain READ chosenDomain WRITE chooseDomain NOTIFY chosenDomainChanged)
public:
    explicit RegisterState(QObject *parent = nullptr);
    // The remote configuration is kept by reference and must outlive the form; it is read again on
    // submission.
    RegisterState(PanelAccess &panel, RemoteConfig &remote, QObject *parent = nullptr);

    [[nodiscard]] bool emailVerify() const { return m_rules.emailVerify; }
    [[nodiscard]] bool inviteForced() const { return m_rules.inviteForced; }
    [[nodiscard]] QStringList domains() const { return m_rules.domains; }
    [[nodiscard]] QString chosenDomain() const;
    void chooseDomain(const QString &domain);

    // Also callable from QML, so the screen can obtain the very address that the requests will
    // use.
    Q_INVOKABLE QString buildEmail(const QString &address) const;
    Q_INVOKABLE void sendCode(const QString &address);
    Q_INVOKABLE void handleRegister(const QString &address, const QString &code, const QString &password,
        const QString &confirmation, const QString &invite);
    QCoro::Task<> sendCodeTask(QString address);
    QCoro::Task<> registerAccount(
        QString address, QString code, QString password, QString confirmation, QString invite);

signals:
    void rulesChanged();
    void chosenDomainChanged();
    // Signed in right after registering: the dashboard replaces every screen.
    void loggedIn();
    // Registered but not signed in: back to the sign-in screen.
    void finished();

private:
    // Takes a pointer, unlike the public overload, so that the form can also be built with no
    // panel given.
    RegisterState(PanelAccess *panel, RemoteConfig &remote, QObject *parent);
    void refreshRules();

    RemoteConfig &m_remote;
    // A copy taken by refreshRules, so the getters do not follow later configuration changes until
    // the next refresh.
    GuestRules m_rules;
    // The last domain picked, stored without checking it against the rules; chosenDomain() does
    // that on reading.
    QString m_chosenDomain;
};

} // namespace corvana
