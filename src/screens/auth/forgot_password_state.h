/*
 * Declares the reset form's state, with thin invokable entry points for QML over the coroutines
 * that do the work.
 */
#pragma once

#include "screens/auth/code_form_state.h"

#include <qcoro/qcorotask.h>

namespace corvana {

// The password reset form.
class ForgotPasswordState : public CodeFormState
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit ForgotPasswordState(QObject *parent = nullptr);
    explicit ForgotPasswordState(PanelAccess &panel, QObject *parent = nullptr);

    Q_INVOKABLE void sendCode(const QString &email);
    Q_INVOKABLE void handleReset(
        const QString &email, const QString &code, const QString &password, const QString &confirmation);
    // The coroutines take their strings by value because the caller's references may be gone once
    // they suspend.
    QCoro::Task<> sendCodeTask(QString email);
    QCoro::Task<> reset(QString email, QString code, QString password, QString confirmation);

signals:
    // Password changed: back to the sign-in screen.
    void finished();
};

} // namespace corvana
