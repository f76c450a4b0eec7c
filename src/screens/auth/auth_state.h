#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

namespace corvana {

class RemoteConfig;

// What the panel's guest configuration asks of the registration form.
struct GuestRules {
    // A code is asked for only when "is_email_verify" is the number 1.
    bool emailVerify = false;
    // The invite code is required unless "is_invite_force" is the number 0.
    bool inviteForced = true;
    // "email_whitelist_suffix" as a non-empty list of domains; empty means a free address.
    QStringList domains;

    static GuestRules from(const RemoteConfig &remote);
};

// The sign-in token of a login answer: "auth_data", else "token", inside "data".
std::optional<QString> tokenFromLoginAnswer(const nlohmann::ordered_json &body);

// The 60-second wait between two e-mail codes.
class CodeCooldown : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int seconds READ seconds NOTIFY secondsChanged)
public:
    static constexpr int kSeconds = 60;

    explicit CodeCooldown(QObject *parent = nullptr);
    [[nodiscard]] int seconds() const { return m_seconds; }
    void start();
    void setTickInterval(int ms) { m_timer.setInterval(ms); }

signals:
    void secondsChanged();

private:
    void tick();
    QTimer m_timer;
    int m_seconds = 0;
};

// The sign-in form.
class LoginState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
public:
    explicit LoginState(QObject *parent = nullptr);

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] static QString title();

    Q_INVOKABLE void handleLogin(const QString &email, const QString &password);
    QCoro::Task<> login(QString email, QString password);

signals:
    void busyChanged();
    // The token is stored; the dashboard replaces this screen.
    void loggedIn();

private:
    void setBusy(bool busy);
    bool m_busy = false;
};

// The registration form.
class RegisterState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(int cooldown READ cooldown NOTIFY cooldownChanged)
    Q_PROPERTY(bool emailVerify READ emailVerify NOTIFY rulesChanged)
    Q_PROPERTY(bool inviteForced READ inviteForced NOTIFY rulesChanged)
    Q_PROPERTY(QStringList domains READ domains NOTIFY rulesChanged)
    Q_PROPERTY(QString chosenDomain READ chosenDomain WRITE chooseDomain NOTIFY chosenDomainChanged)
public:
    explicit RegisterState(QObject *parent = nullptr);
    RegisterState(RemoteConfig &remote, QObject *parent = nullptr);

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] int cooldown() const { return m_cooldown.seconds(); }
    [[nodiscard]] bool emailVerify() const { return m_rules.emailVerify; }
    [[nodiscard]] bool inviteForced() const { return m_rules.inviteForced; }
    [[nodiscard]] QStringList domains() const { return m_rules.domains; }
    [[nodiscard]] QString chosenDomain() const;
    void chooseDomain(const QString &domain);
    [[nodiscard]] CodeCooldown &cooldownTimer() { return m_cooldown; }

    Q_INVOKABLE QString buildEmail(const QString &address) const;
    Q_INVOKABLE void sendCode(const QString &address);
    Q_INVOKABLE void handleRegister(const QString &address, const QString &code, const QString &password,
                                    const QString &confirmation, const QString &invite);
    QCoro::Task<> sendCodeTask(QString address);
    QCoro::Task<> registerAccount(QString address, QString code, QString password, QString confirmation,
                                  QString invite);

signals:
    void busyChanged();
    void cooldownChanged();
    void rulesChanged();
    void chosenDomainChanged();
    // Signed in right after registering: the dashboard replaces every screen.
    void loggedIn();
    // Registered but not signed in: back to the sign-in screen.
    void finished();

private:
    void refreshRules();
    void setBusy(bool busy);

    RemoteConfig &m_remote;
    GuestRules m_rules;
    QString m_chosenDomain;
    CodeCooldown m_cooldown;
    bool m_busy = false;
};

// The password reset form.
class ForgotPasswordState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(int cooldown READ cooldown NOTIFY cooldownChanged)
public:
    explicit ForgotPasswordState(QObject *parent = nullptr);

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] int cooldown() const { return m_cooldown.seconds(); }
    [[nodiscard]] CodeCooldown &cooldownTimer() { return m_cooldown; }

    Q_INVOKABLE void sendCode(const QString &email);
    Q_INVOKABLE void handleReset(const QString &email, const QString &code, const QString &password,
                                 const QString &confirmation);
    QCoro::Task<> sendCodeTask(QString email);
    QCoro::Task<> reset(QString email, QString code, QString password, QString confirmation);

signals:
    void busyChanged();
    void cooldownChanged();
    // Password changed: back to the sign-in screen.
    void finished();

private:
    void setBusy(bool busy);
    CodeCooldown m_cooldown;
    bool m_busy = false;
};

} // namespace corvana
