#pragma once

#include "models/money.h"
#include "services/panel_access.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <memory>

namespace corvana {

class ApiClient;

// What the shop, the sheets and the order pages share: the panel access they are handed and
// messages sent as intents (showMessage) that the screen turns into toasts.
class BillingState : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(corvana::PanelAccess *panel READ panel WRITE setPanel NOTIFY panelChanged REQUIRED)
public:
    explicit BillingState(PanelAccess *panel, QObject *parent = nullptr);

    [[nodiscard]] PanelAccess *panel() const { return m_panel; }
    void setPanel(PanelAccess *panel);

    // "¥12" / "¥12.50" and the always-two-decimals "¥12.00" of the order pages.
    Q_INVOKABLE static QString priceText(qint64 fen) { return formatPriceCny(fen); }
    Q_INVOKABLE static QString moneyText(qint64 fen) { return formatPriceCnyFixed(fen); }

signals:
    void panelChanged();
    // kind is an AppToast::Kind; text is ready to show.
    void showMessage(int kind, const QString &text);
    // The desktop could not open this address: the view shows it to copy or scan.
    void showAddress(const QString &address);

protected:
    // The panel's current client; throws NotActivatedError without one.
    [[nodiscard]] std::shared_ptr<ApiClient> client() const;
    void showError(const char *key);
    void showSuccess(const char *key);
    // A failed request shown with the panel's own message or the fallback key; logged as
    // `logLine` followed by the failure when a line is given.
    void reportFailure(const QString &logLine, std::exception_ptr failure, const char *fallbackKey);
    // The text reportFailure would show.
    [[nodiscard]] static QString failureMessage(std::exception_ptr failure, const char *fallbackKey);
    // Opens a payment address the panel handed over; an address with a scheme the client
    // does not open is refused with a message.
    void openAddress(const QString &address);

private:
    QPointer<PanelAccess> m_panel;
};

} // namespace corvana
