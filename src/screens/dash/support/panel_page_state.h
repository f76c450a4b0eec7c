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

// What the support pages that talk to the panel share: the panel access the page is handed
// and messages sent as intents (showMessage) that the page turns into toasts.
class PanelPageState : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(corvana::PanelAccess *panel READ panel WRITE setPanel NOTIFY panelChanged REQUIRED)
public:
    explicit PanelPageState(QObject *parent = nullptr);

    [[nodiscard]] PanelAccess *panel() const { return m_panel; }
    void setPanel(PanelAccess *panel);

signals:
    void panelChanged();
    // kind is an AppToast::Kind; text is ready to show.
    void showMessage(int kind, const QString &text);

protected:
    // The panel's current client; throws NotActivatedError without one, which callers show
    // with their fallback text like any other failure.
    [[nodiscard]] std::shared_ptr<ApiClient> client() const;
    // Logged as `logLine` followed by the failure; the text to show (the panel's message, the
    // network message or the translated fallback key).
    [[nodiscard]] static QString failureMessage(
        const QString &logLine, std::exception_ptr failure, const char *fallbackKey);
    void showKey(int kind, const char *key);

private:
    QPointer<PanelAccess> m_panel;
};

} // namespace corvana
