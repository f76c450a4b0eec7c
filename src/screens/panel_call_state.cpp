#include "screens/panel_call_state.h"

#include "base/app_logger.h"
#include "base/translation.h"
#include "services/toast.h"

namespace corvana {

PanelCallState::PanelCallState(PanelAccess *panel, QObject *parent)
    : QObject(parent)
    , m_panel(panel)
{ }

void PanelCallState::setPanel(PanelAccess *panel)
{
    if (m_panel == panel)
        return;
    m_panel = panel;
    emit panelChanged();
}

std::shared_ptr<ApiClient> PanelCallState::client() const
{
    if (!m_panel)
        throw NotActivatedError();
    return m_panel->client();
}

QCoro::Task<PanelOutcome> PanelCallState::sendPanel(PanelCall call)
{
    const QPointer<PanelCallState> self(this);
    PanelOutcome outcome;
    try {
        const std::shared_ptr<ApiClient> api = client();
        if (call.method == PanelCall::Method::Post)
            outcome.response = co_await api->post(call.path, std::move(call.body));
        else
            outcome.response = co_await api->get(call.path, std::move(call.query));
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    outcome.screenGone = !self;
    if (outcome.failure) {
        outcome.response.reset();
        outcome.error = noteFailure(call.logContext, outcome.failure, call.fallbackKey, call.logLevel);
    }
    co_return outcome;
}

QCoro::Task<std::optional<ApiResponse>> PanelCallState::callPanel(PanelCall call)
{
    PanelOutcome outcome = co_await sendPanel(std::move(call));
    if (outcome.screenGone)
        co_return std::nullopt;
    if (!outcome.ok()) {
        emit showMessage(AppToast::Error, outcome.error);
        co_return std::nullopt;
    }
    co_return std::move(outcome.response);
}

QString PanelCallState::noteFailure(
    const QString &logContext, std::exception_ptr failure, const char *fallbackKey, LogLevel level)
{
    if (!logContext.isEmpty())
        appLogger().log(level, logContext + failureText(failure));
    return failureMessage(failure, fallbackKey);
}

void PanelCallState::showKey(int kind, const char *key)
{
    emit showMessage(kind, trKey(QString::fromLatin1(key)));
}

void PanelCallState::showError(const char *key)
{
    showKey(AppToast::Error, key);
}

void PanelCallState::showSuccess(const char *key)
{
    showKey(AppToast::Success, key);
}

QString PanelCallState::failureMessage(std::exception_ptr failure, const char *fallbackKey)
{
    return extractErrorMessage(failure, trKey(QString::fromLatin1(fallbackKey)));
}

QString PanelCallState::failureMessage(const QString &logContext, std::exception_ptr failure, const char *fallbackKey)
{
    appLogger().w(logContext + failureText(failure));
    return failureMessage(failure, fallbackKey);
}

void PanelCallState::reportFailure(const QString &logContext, std::exception_ptr failure, const char *fallbackKey)
{
    if (!logContext.isEmpty())
        appLogger().e(logContext + failureText(failure));
    emit showMessage(AppToast::Error, failureMessage(failure, fallbackKey));
}

} // namespace corvana
