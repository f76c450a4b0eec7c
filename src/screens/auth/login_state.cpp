#include "screens/auth/login_state.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "base/translation.h"
#include "config/build_config.h"
#include "screens/auth/sign_in.h"
#include "services/request.h"
#include "services/session.h"

#include <stdexcept>

namespace corvana {

LoginState::LoginState(QObject *parent)
    : AuthFormState(nullptr, parent)
{ }

LoginState::LoginState(PanelAccess &panel, QObject *parent)
    : AuthFormState(&panel, parent)
{ }

QString LoginState::appTitle()
{
    return config().value(QStringLiteral("title"), QStringLiteral("Corvana"));
}

QString LoginState::title()
{
    return trKey(QStringLiteral(QT_TR_NOOP("auth.login_title"))).arg(appTitle());
}

void LoginState::handleLogin(const QString &email, const QString &password)
{
    login(email, password);
}

QCoro::Task<> LoginState::login(QString email, QString password)
{
    if (busy())
        co_return;
    email = email.trimmed();
    if (email.isEmpty() || password.isEmpty()) {
        showError(QT_TR_NOOP("auth.enter_email_password"));
        co_return;
    }
    setBusy(true);
    appLogger().i(log_tag::kAuth + QStringLiteral("attempting login, account: ") + email);
    const QPointer<LoginState> self(this);
    std::exception_ptr failure;
    try {
        // The session belongs to the application: a token the panel gave is kept even when
        // the form has closed meanwhile.
        const QPointer<PanelAccess> access = panel();
        const auto token = co_await signIn(client(), email, password);
        if (!token)
            throw std::runtime_error("服务端未返回有效的 auth_data");
        if (!access)
            throw NotActivatedError();
        co_await access->session().saveAuthToken(*token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setBusy(false);
        reportFailure(
            log_tag::kAuth + QStringLiteral("login failed: "), failure, QT_TR_NOOP("auth.login_check_credentials"));
        co_return;
    }
    emit loggedIn();
}

} // namespace corvana
