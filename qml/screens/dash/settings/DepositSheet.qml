import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvana

// The balance top-up sheet's content: the amount, then the order step shared with the buy
// sheet. The dashboard builds it (openDeposit).
ColumnLayout {
    id: sheet
    property PanelAccess panel
    readonly property alias form: form
    width: parent ? parent.width : 400
    spacing: 12
    // Placing the order and paying it stay in reach below the content: the sheet's frame holds
    // this row below its scrolling part (it belongs to no layout of the content).
    readonly property Item pinnedFooter: Item {
        implicitHeight: submitButton.implicitHeight
        AppButton {
            id: submitButton
            objectName: "submitDepositButton"
            width: parent.width
            visible: form.step === 0
            enabled: !form.submitting && form.amountAllowed
            text: form.submitting ? "" : qsTr("purchase.submit_order")
            Accessible.name: qsTr("purchase.submit_order")
            onClicked: form.submitOrder()
            BusyIndicator { anchors.centerIn: parent; width: 26; height: 26; visible: form.submitting; running: visible }
        }
        OrderPayButton {
            width: parent.width
            visible: form.step === 1
            form: form
        }
    }

    DepositSheetState {
        id: form
        panel: sheet.panel
        // A refused character leaves the field showing what the state kept.
        onAmountChanged: if (amountField.text !== amountText) amountField.text = amountText
        // Placing the order would cancel the user's unpaid orders: ask, and keep them all
        // unless the user agrees.
        onUnpaidOrdersFound: count => {
            let agreed = false
            const confirm = BottomSheets.showAppBottomSheet(sheet, confirmSheetBuilder, {
                objectName: "replaceUnpaidConfirm",
                title: qsTr("purchase.replace_unpaid_title"),
                message: qsTr("purchase.replace_unpaid").arg(count),
                confirmText: qsTr("purchase.replace_unpaid_confirm"),
                declineText: qsTr("purchase.keep_unpaid")
            })
            confirm.contentObject.confirmed.connect(() => {
                agreed = true
                form.replaceUnpaidOrders()
            })
            confirm.finished.connect(() => {
                if (!agreed)
                    form.keepUnpaidOrders()
            })
        }
    }
    Component { id: confirmSheetBuilder; ConfirmSheet {} }

    BillingStepIndicator {
        Layout.alignment: Qt.AlignHCenter
        Layout.bottomMargin: 4
        step: form.step
        labels: ["deposit.amount_step", "purchase.order_info"]
    }

    // ---- Step 1: amount
    ColumnLayout {
        objectName: "amountStep"
        Layout.fillWidth: true
        visible: form.step === 0
        spacing: 10

        Text {
            Layout.fillWidth: true
            text: qsTr("deposit.title")
            wrapMode: Text.Wrap
            color: Theme.textColor
            font.pixelSize: 20
            font.weight: Font.Bold
        }

        BillingSectionLabel { text: qsTr("deposit.amount_label") }
        GridLayout {
            Layout.fillWidth: true
            columns: 3
            columnSpacing: 8
            rowSpacing: 8
            Repeater {
                model: form.presets
                delegate: Pressable {
                    id: chip
                    required property int modelData
                    readonly property bool selected: form.amount === modelData
                    objectName: "presetChip" + modelData
                    Layout.fillWidth: true
                    implicitHeight: 46
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: "¥" + chip.modelData
                    Accessible.checkable: true
                    Accessible.checked: chip.selected
                    focusRadius: 12
                    action: () => {
                        form.choosePreset(modelData)
                        amountField.textField.cursorPosition = amountField.text.length
                    }
                    Rectangle {
                        radius: 12
                        color: chip.selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                                             : (Theme.dark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(0, 0, 0, 0.04))
                        border.width: chip.selected ? 1.5 : 1
                        border.color: chip.selected ? Theme.primary : Theme.outlineVariant
                        Text {
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: "¥" + chip.modelData
                            color: chip.selected ? Theme.primary : Theme.textColor
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }
        }

        BillingSectionLabel { text: qsTr("deposit.custom_amount") }
        IosStyleInput {
            id: amountField
            objectName: "amountField"
            Layout.fillWidth: true
            placeholder: qsTr("deposit.amount_hint")
            leadingIcon: "currency_yuan"
            keyboardAction: "done"
            inputHints: Qt.ImhDigitsOnly
            textField.maximumLength: 4
            textField.validator: RegularExpressionValidator { regularExpression: /[0-9]{0,4}/ }
            onTextChanged: if (form.amountText !== text) form.amountText = text
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("deposit.amount_range")
            wrapMode: Text.Wrap
            color: Theme.textMuted
            font.pixelSize: 12
        }

        BillingSectionLabel { text: qsTr("purchase.cost_detail") }
        BillingCostRow {
            strong: true
            label: qsTr("deposit.amount_label")
            value: form.priceText(form.amount * 100)
            valueColor: Theme.primary
        }
    }

    // ---- Step 2: order information
    OrderPayStep {
        Layout.fillWidth: true
        form: form
        BillingCostRow { label: qsTr("deposit.amount_label"); value: form.priceText(form.detail.totalAmount) }
        BillingCostRow {
            visible: form.detail.bounus > 0
            label: qsTr("deposit.bonus_amount")
            value: "+ " + form.priceText(form.detail.bounus)
            valueColor: Theme.emerald
        }
        BillingCostRow {
            visible: form.detail.bounus > 0
            strong: true
            label: qsTr("deposit.actual_received")
            value: form.priceText(form.detail.getAmount)
        }
    }
}
