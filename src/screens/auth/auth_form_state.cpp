/*
 * Common ground of the sign-in forms: it hands out the panel's client, tracks the busy flag and
 * turns outcomes into showMessage signals with translated text.
 */
#include "screens/auth/auth_form_state.h"

#include "base/app_logger.h"
#include "base/translation.h"
#include "services/request.h"
#include "services/toast.h"

namespace corvana {

AuthFormState::AuthFormState(PanelAccess *panel, QObject *parent)
    : QObject(parent)
    , m_panel(panel)
{ }

void AuthFormState::setPanel(PanelAccess *panel)
{
    if (m_panel == panel)
        return;
    m_panel = panel;
    emit panelChanged();
}

void AuthFormState::setBusy(bool busy)
{
    if (m_busy != busy) {
        m_busy = busy;
        emit busyChanged();
    }
}

std::shared_ptr<ApiClient> AuthFormState::client() const
{
    // The QPointer becomes null when the PanelAccess is destroyed, so this also covers a panel
    // that went away after it was set.
    if (!m_panel)
        throw NotActivatedError();
    return m_panel->client();
}

void AuthFormState::showError(const char *key)
{
    emit showMessage(AppToast::Error, trKey(QString::fromLatin1(key)));
}

void AuthFormState::showSuccess(const char *key)
{
    emit showMessage(AppToast::Success, trKey(QString::fromLatin1(key)));
}

void AuthFormState::reportFailure(const QString &logLine, std::exception_ptr failure, const char *fallbackKey)
{
    // The log gets the failure's own text, the user the message extracted from it.
    appLogger().e(logLine + failureText(failure));
    emit showMessage(AppToast::Error, extractErrorMessage(failure, trKey(QString::fromLatin1(fallbackKey))));
}

} // namespace corvana
