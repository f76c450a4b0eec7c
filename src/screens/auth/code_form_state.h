#pragma once

#include "screens/auth/auth_form_state.h"

#include <QTimer>

#include <qcoro/qcorotask.h>

namespace corvana {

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

// A form that asks the panel to mail a verification code (registration, reset): the send
// request and its cooldown. Sending has no busy flag of its own.
class CodeFormState : public AuthFormState
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int cooldown READ cooldown NOTIFY cooldownChanged)
public:
    explicit CodeFormState(PanelAccess *panel, QObject *parent = nullptr);

    [[nodiscard]] int cooldown() const { return m_cooldown.seconds(); }
    [[nodiscard]] CodeCooldown &cooldownTimer() { return m_cooldown; }

signals:
    void cooldownChanged();

protected:
    // POST "passport/comm/sendEmailVerify" for `email`; the cooldown starts only when the
    // panel took the request, so a failed send can be retried at once.
    QCoro::Task<> sendCodeTo(QString email);

private:
    CodeCooldown m_cooldown;
};

} // namespace corvana
