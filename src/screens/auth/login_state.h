#pragma once

#include "screens/auth/auth_form_state.h"

#include <qcoro/qcorotask.h>

namespace corvana {

// The sign-in form.
class LoginState : public AuthFormState
{
    Q_OBJECT
    QML_ELEMENT
    // The configured application name; the screen puts it into its translated title, so the
    // title follows a language switch.
    Q_PROPERTY(QString appTitle READ appTitle CONSTANT)
public:
    explicit LoginState(QObject *parent = nullptr);
    explicit LoginState(PanelAccess &panel, QObject *parent = nullptr);

    [[nodiscard]] static QString title();
    [[nodiscard]] static QString appTitle();

    Q_INVOKABLE void handleLogin(const QString &email, const QString &password);
    QCoro::Task<> login(QString email, QString password);

signals:
    // The token is stored; the dashboard replaces this screen.
    void loggedIn();
};

} // namespace corvana
