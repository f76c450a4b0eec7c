import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvana

// The buy sheet's content: step 1 picks the period and a coupon and places the order, step 2
// shows the order's amounts and pays it. The dashboard builds it (showBuySheet).
ColumnLayout {
    id: sheet
    property PanelAccess panel
    readonly property alias form: form
    width: parent ? parent.width : 400
    spacing: 12
    // Placing the order and paying it stay in reach below the periods and methods, however
    // many there are: the sheet's frame holds this row below its scrolling part (it belongs to
    // no layout of the content).
    readonly property Item pinnedFooter: Item {
        implicitHeight: submitButton.implicitHeight
        AppButton {
            id: submitButton
            objectName: "submitOrderButton"
            width: parent.width
            visible: form.step === 0
            enabled: !form.submitting
            text: form.submitting ? "" : qsTr("purchase.submit_order")
            Accessible.name: qsTr("purchase.submit_order")
            onClicked: form.submitOrder()
            BusyIndicator {
                anchors.centerIn: parent
                width: 26
                height: 26
                visible: form.submitting
                running: visible
            }
        }
        OrderPayButton {
            width: parent.width
            visible: form.step === 1
            form: form
        }
    }

    BuySheetState {
        id: form
        panel: sheet.panel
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
        labels: ["purchase.plan_info", "purchase.order_info"]
    }

    // ---- Step 1: plan information
    ColumnLayout {
        objectName: "planStep"
        Layout.fillWidth: true
        visible: form.step === 0
        spacing: 10

        Text {
            Layout.fillWidth: true
            text: form.planName
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textColor
            font.pixelSize: 20
            font.weight: Font.Bold
        }

        BillingSectionLabel { text: qsTr("purchase.billing_period") }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: form.periods
                delegate: Pressable {
                    id: chip
                    required property var modelData
                    readonly property bool selected: modelData.key === form.periodKey
                    objectName: "periodChip_" + modelData.key
                    width: Math.max(96, chipColumn.implicitWidth + 28)
                    height: 58
                    action: () => form.selectPeriod(modelData.key)
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: chip.modelData.label + " " + chip.modelData.priceText
                    Accessible.checkable: true
                    Accessible.checked: chip.selected
                    focusRadius: 12
                    Rectangle {
                        radius: 12
                        color: chip.selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                                             : (Theme.dark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(0, 0, 0, 0.04))
                        border.width: chip.selected ? 1.5 : 1
                        border.color: chip.selected ? Theme.primary : Theme.outlineVariant
                        Column {
                            id: chipColumn
                            anchors.centerIn: parent
                            spacing: 2
                            Text {
                                textFormat: Text.PlainText
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: chip.modelData.label
                                color: chip.selected ? Theme.primary : Theme.textMuted
                                font.pixelSize: 12
                            }
                            Text {
                                textFormat: Text.PlainText
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: chip.modelData.priceText
                                color: chip.selected ? Theme.primary : Theme.textColor
                                font.pixelSize: 16
                                font.weight: Font.Bold
                            }
                        }
                    }
                }
            }
        }

        BillingSectionLabel { text: qsTr("purchase.coupon") }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            IosStyleInput {
                id: couponField
                objectName: "couponField"
                Layout.fillWidth: true
                placeholder: qsTr("purchase.coupon_hint")
                leadingIcon: "local_offer"
                keyboardAction: "done"
                submitAction: () => form.validateCoupon()
                onTextChanged: form.couponCode = text
                Icon {
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    visible: form.hasCoupon
                    name: "check_circle"
                    size: 20
                    color: Theme.emerald
                }
            }
            Item {
                implicitWidth: Math.max(verify.implicitWidth, 72)
                implicitHeight: 48
                AppButton {
                    id: verify
                    objectName: "verifyButton"
                    anchors.fill: parent
                    visible: !form.validating
                    kind: AppButton.Kind.Outlined
                    text: qsTr("purchase.verify")
                    onClicked: form.validateCoupon()
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                    visible: form.validating
                    running: visible
                }
            }
        }
        Text {
            objectName: "couponMessage"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: form.couponMessage.length > 0
            text: form.couponMessage
            wrapMode: Text.Wrap
            color: Theme.error
            font.pixelSize: 13
        }

        BillingSectionLabel { text: qsTr("purchase.cost_detail") }
        BillingCostRow { label: qsTr("purchase.plan_amount"); value: form.priceText(form.periodFen) }
        BillingCostRow {
            visible: form.hasCoupon
            label: qsTr("purchase.discount")
            value: "\u2212 " + form.priceText(form.discount)
            valueColor: Theme.emerald
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.outlineVariant }
        BillingCostRow {
            objectName: "totalRow"
            strong: true
            label: qsTr("purchase.total")
            value: form.priceText(form.total)
            valueColor: Theme.primary
        }
    }

    // ---- Step 2: order information
    OrderPayStep {
        Layout.fillWidth: true
        form: form
        BillingCostRow {
            visible: form.detail.balanceAmount > 0
            label: qsTr("purchase.balance_deduct")
            value: "\u2212 " + form.priceText(form.detail.balanceAmount)
            valueColor: Theme.emerald
        }
        BillingCostRow {
            visible: form.detail.surplusAmount > 0
            label: qsTr("purchase.plan_balance_deduct")
            value: "\u2212 " + form.priceText(form.detail.surplusAmount)
            valueColor: Theme.emerald
        }
        BillingCostRow {
            visible: form.detail.refundAmount > 0
            label: qsTr("purchase.refund_amount")
            value: "\u2212 " + form.priceText(form.detail.refundAmount)
            valueColor: Theme.emerald
        }
        BillingCostRow { label: qsTr("purchase.order_amount"); value: form.priceText(form.detail.totalAmount) }
    }
}
