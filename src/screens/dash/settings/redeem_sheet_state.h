#pragma once

#include "screens/dash/purchase/billing_state.h"

#include <qcoro/qcorotask.h>

#include <exception>

namespace corvana {

// The gift-card sheet. XBoard and the legacy panels differ in call, field and answer; the
// dialect follows the build configuration's backend_type.
class RedeemSheetState : public BillingState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)
    Q_PROPERTY(bool xboard READ xboard WRITE setXboard NOTIFY dialectChanged)
public:
    explicit RedeemSheetState(QObject *parent = nullptr);
    explicit RedeemSheetState(PanelAccess &panel, QObject *parent = nullptr);

    [[nodiscard]] QString code() const { return m_code; }
    void setCode(const QString &code);
    [[nodiscard]] bool submitting() const { return m_submitting; }
    [[nodiscard]] bool xboard() const { return m_xboard; }
    void setXboard(bool xboard);

    // The text for a failed redemption: the panels' known refusals in the client's words,
    // anything else as the panel or the network put it.
    [[nodiscard]] static QString errorMessage(std::exception_ptr failure);

    Q_INVOKABLE void submit();
    QCoro::Task<> redeem();

signals:
    void codeChanged();
    void submittingChanged();
    void dialectChanged();
    // The card was redeemed; the sheet closes and the account is reloaded.
    void redeemed();

private:
    void setSubmitting(bool on);

    QString m_code;
    bool m_submitting = false;
    bool m_xboard = false;
};

} // namespace corvana
