#include "screens/auth/forgot_password_state.h"

#include "base/log_tags.h"
#include "screens/auth/sign_in.h"
#include "services/panel_paths.h"
#include "services/request.h"
#include "services/toast.h"

namespace corvana {

ForgotPasswordState::ForgotPasswordState(QObject *parent)
    : CodeFormState(nullptr, parent)
{ }

ForgotPasswordState::ForgotPasswordState(PanelAccess &panel, QObject *parent)
    : CodeFormState(&panel, parent)
{ }

void ForgotPasswordState::sendCode(const QString &email)
{
    sendCodeTask(email);
}

QCoro::Task<> ForgotPasswordState::sendCodeTask(QString email)
{
    email = email.trimmed();
    if (email.isEmpty()) {
        showError(QT_TR_NOOP("auth.email_first"));
        co_return;
    }
    co_await sendCodeTo(email);
}

void ForgotPasswordState::handleReset(
    const QString &email, const QString &code, const QString &password, const QString &confirmation)
{
    reset(email, code, password, confirmation);
}

QCoro::Task<> ForgotPasswordState::reset(QString email, QString code, QString password, QString confirmation)
{
    if (busy())
        co_return;
    email = email.trimmed();
    code = code.trimmed();
    if (email.isEmpty() || code.isEmpty() || password.isEmpty()) {
        showError(QT_TR_NOOP("auth.fill_all_fields"));
        co_return;
    }
    if (password != confirmation) {
        showError(QT_TR_NOOP("auth.password_mismatch"));
        co_return;
    }
    setBusy(true);
    PanelCall call = PanelCall::post(panel_paths::kForget,
        textBody({{"email", email}, {"password", password}, {"email_code", code}}),
        log_tag::kAuth + QStringLiteral("reset password failed: "), QT_TR_NOOP("auth.reset_retry"))
                         .loggedAsError();
    const PanelOutcome outcome = co_await sendPanel(std::move(call));
    if (outcome.screenGone)
        co_return;
    if (!outcome.ok()) {
        setBusy(false);
        emit showMessage(AppToast::Error, outcome.error);
        co_return;
    }
    showSuccess(QT_TR_NOOP("auth.password_reset_ok"));
    emit finished();
}

} // namespace corvana
