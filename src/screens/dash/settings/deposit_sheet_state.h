#pragma once

#include "screens/dash/purchase/order_sheet_state.h"

#include <QList>

namespace corvana {

// The balance top-up sheet: an amount in whole yuan, then the shared order step.
class DepositSheetState : public OrderSheetState
{
    Q_OBJECT
    QML_ELEMENT
    // The amount field as typed: digits only, at most four.
    Q_PROPERTY(QString amountText READ amountText WRITE setAmountText NOTIFY amountChanged)
    Q_PROPERTY(int amount READ amount NOTIFY amountChanged)
    Q_PROPERTY(bool amountAllowed READ amountAllowed NOTIFY amountChanged)
    // The amounts offered as one-press choices, in whole yuan.
    Q_PROPERTY(QList<int> presets READ presets CONSTANT)
    Q_PROPERTY(int minimumYuan MEMBER kMinimumYuan CONSTANT)
    Q_PROPERTY(int maximumYuan MEMBER kMaximumYuan CONSTANT)
public:
    static constexpr int kMinimumYuan = 1;
    static constexpr int kMaximumYuan = 1000;

    explicit DepositSheetState(QObject *parent = nullptr);
    explicit DepositSheetState(PanelAccess &panel, QObject *parent = nullptr);

    [[nodiscard]] QString amountText() const { return m_amountText; }
    // Keeps the digits of `text`, at most four; the field shows what is kept.
    void setAmountText(const QString &text);
    // The field's text as an integer number of yuan; 0 when empty.
    [[nodiscard]] int amount() const;
    [[nodiscard]] bool amountAllowed() const;
    [[nodiscard]] static QList<int> presets();

    Q_INVOKABLE void choosePreset(int yuan);
    Q_INVOKABLE void submitOrder();
    QCoro::Task<> submit();

signals:
    void amountChanged();

private:
    QString m_amountText;
};

} // namespace corvana
