#include "screens/auth/code_form_state.h"

#include "base/log_tags.h"
#include "screens/auth/sign_in.h"
#include "services/panel_paths.h"
#include "services/request.h"

namespace corvana {

CodeCooldown::CodeCooldown(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CodeCooldown::tick);
}

void CodeCooldown::start()
{
    m_seconds = kSeconds;
    m_timer.stop();
    m_timer.start();
    emit secondsChanged();
}

void CodeCooldown::tick()
{
    // Never drops below 0; the tick that reaches 0 is still announced before the timer stops.
    m_seconds = qMax(0, m_seconds - 1);
    emit secondsChanged();
    if (m_seconds <= 0)
        m_timer.stop();
}

CodeFormState::CodeFormState(PanelAccess *panel, QObject *parent)
    : AuthFormState(panel, parent)
{
    connect(&m_cooldown, &CodeCooldown::secondsChanged, this, &CodeFormState::cooldownChanged);
}

QCoro::Task<> CodeFormState::sendCodeTo(QString email)
{
    PanelCall call = PanelCall::post(panel_paths::kSendEmailVerify, textBody({{"email", email}}),
        log_tag::kAuth + QStringLiteral("send verification code failed: "), QT_TR_NOOP("auth.send_code_failed"))
                         .loggedAsError();
    // Nothing comes back when the form was closed while the panel answered.
    if (!co_await callPanel(std::move(call)))
        co_return;
    showSuccess(QT_TR_NOOP("auth.code_sent"));
    m_cooldown.start();
}

} // namespace corvana
