/*
 * Turns what is typed or picked into a whole number of yuan and hands it to the shared order step.
 * Typed text and presets both go through setAmountText(), and amount() derives the number from the
 * kept text each time it is asked. submit() checks the range itself, so an amount outside 1 to
 * 1000 yuan ends in an error message whatever the view allowed.
 */
#include "screens/dash/settings/deposit_sheet_state.h"

#include "base/translation.h"

namespace corvana {

DepositSheetState::DepositSheetState(QObject *parent)
    : OrderSheetState(nullptr, parent)
{ }

DepositSheetState::DepositSheetState(PanelAccess &panel, QObject *parent)
    : OrderSheetState(&panel, parent)
{ }

void DepositSheetState::setAmountText(const QString &text)
{
    QString digits;
    // Other characters are dropped and digits after the fourth ignored: "12a345" is kept as
    // "1234", which amountAllowed() then refuses.
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && digits.size() < 4)
            digits += c;
    }
    if (digits != m_amountText) {
        m_amountText = digits;
    }
    // Always told, so a field that was refused a character shows the kept text again.
    emit amountChanged();
}

int DepositSheetState::amount() const
{
    bool ok = false;
    const int value = m_amountText.trimmed().toInt(&ok);
    return ok ? value : 0;
}

bool DepositSheetState::amountAllowed() const
{
    const int yuan = amount();
    return yuan >= kMinimumYuan && yuan <= kMaximumYuan;
}

QList<int> DepositSheetState::presets()
{
    return {10, 30, 50, 100, 200, 500};
}

void DepositSheetState::choosePreset(int yuan)
{
    setAmountText(QString::number(yuan));
}

void DepositSheetState::submitOrder()
{
    submit();
}

QCoro::Task<> DepositSheetState::submit()
{
    const int yuan = amount();
    if (yuan < kMinimumYuan) {
        showError(QT_TR_NOOP("deposit.amount_min"));
        co_return;
    }
    if (yuan > kMaximumYuan) {
        showError(QT_TR_NOOP("deposit.amount_max"));
        co_return;
    }
    // The body is built from fen: 50 yuan becomes 5000.
    json::Value body = depositOrderBody(Fen(yuan) * 100);
    QString logLine = QStringLiteral("deposit creation failed: ");
    co_await placeOrder(std::move(body), std::move(logLine), false);
}

} // namespace corvana
