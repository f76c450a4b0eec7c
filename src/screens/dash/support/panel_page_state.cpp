#include "screens/dash/support/panel_page_state.h"

#include "base/app_logger.h"
#include "base/translation.h"
#include "services/request.h"

namespace corvana {

PanelPageState::PanelPageState(QObject *parent)
    : QObject(parent)
{ }

void PanelPageState::setPanel(PanelAccess *panel)
{
    if (m_panel == panel)
        return;
    m_panel = panel;
    emit panelChanged();
}

std::shared_ptr<ApiClient> PanelPageState::client() const
{
    if (!m_panel)
        throw NotActivatedError();
    return m_panel->client();
}

QString PanelPageState::failureMessage(const QString &logLine, std::exception_ptr failure, const char *fallbackKey)
{
    appLogger().w(logLine + failureText(failure));
    return extractErrorMessage(failure, trKey(QString::fromLatin1(fallbackKey)));
}

void PanelPageState::showKey(int kind, const char *key)
{
    emit showMessage(kind, trKey(QString::fromLatin1(key)));
}

} // namespace corvana
