#pragma once

#include "services/panel_access.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <memory>

namespace corvana {

class ApiClient;

// What every sign-in form shares: the panel access it is handed, the busy flag of its main
// request, and messages sent as intents (showMessage) that the screen turns into toasts.
class AuthFormState : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(corvana::PanelAccess *panel READ panel WRITE setPanel NOTIFY panelChanged REQUIRED)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit AuthFormState(PanelAccess *panel, QObject *parent = nullptr);

    [[nodiscard]] PanelAccess *panel() const { return m_panel; }
    void setPanel(PanelAccess *panel);
    [[nodiscard]] bool busy() const { return m_busy; }

signals:
    void panelChanged();
    void busyChanged();
    // kind is an AppToast::Kind; text is ready to show.
    void showMessage(int kind, const QString &text);

protected:
    void setBusy(bool busy);
    // The panel's current client; throws NotActivatedError without panel access or client,
    // which callers show with their fallback text like any other non-panel failure.
    [[nodiscard]] std::shared_ptr<ApiClient> client() const;

    // An error message from a translation key.
    void showError(const char *key);
    void showSuccess(const char *key);
    // A failed request: logged as `logLine` followed by the failure, shown as the panel's own
    // message, the network message or the translated fallback key.
    void reportFailure(const QString &logLine, std::exception_ptr failure, const char *fallbackKey);

private:
    QPointer<PanelAccess> m_panel;
    bool m_busy = false;
};

} // namespace corvana
