import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvana

// The order step of the buy and deposit sheets: the heading, the order's cost lines (the
// sheet's own, given as children), the method tiles with their fees and the amount due. The
// sheet pins the pay button (OrderPayButton) below its scrolling part.
ColumnLayout {
    id: root
    // A BuySheetState or DepositSheetState.
    property var form
    // The lines of the order's cost that the sheet shows above the payment (BillingCostRow).
    default property alias costRows: costRows.data
    objectName: "orderStep"
    visible: root.form.step === 1
    spacing: 10

    Text {
        Layout.fillWidth: true
        text: qsTr("purchase.confirm_pay_title")
        wrapMode: Text.Wrap
        color: Theme.textColor
        font.pixelSize: 20
        font.weight: Font.Bold
    }
    BillingSectionLabel { text: qsTr("purchase.cost_detail") }
    ColumnLayout {
        id: costRows
        Layout.fillWidth: true
        spacing: root.spacing
    }

    BillingSectionLabel { text: qsTr("purchase.payment_method") }

    BusyIndicator {
        objectName: "methodsSpinner"
        Layout.alignment: Qt.AlignHCenter
        visible: root.form.methodsLoading
        running: visible
    }
    Text {
        objectName: "noPaymentMethod"
        Layout.fillWidth: true
        visible: !root.form.methodsLoading && root.form.methods.length === 0
        text: qsTr("purchase.no_payment_method")
        wrapMode: Text.Wrap
        color: Theme.textMuted
        font.pixelSize: 14
    }
    Repeater {
        model: root.form.methodsLoading ? [] : root.form.methods
        delegate: Pressable {
            id: tile
            required property var modelData
            objectName: "methodTile" + modelData.id
            Layout.fillWidth: true
            implicitHeight: 56
            action: () => root.form.selectMethod(modelData.id)
            Accessible.role: Accessible.RadioButton
            Accessible.name: tile.modelData.fee >= 1 ? tile.modelData.name + ", " + qsTr("purchase.fee_amount").arg(tile.modelData.feeText)
                                                     : tile.modelData.name
            Accessible.checkable: true
            Accessible.checked: tile.modelData.selected
            focusRadius: 12
            Rectangle {
                radius: 12
                color: tile.modelData.selected
                       ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
                       : (Theme.dark ? Qt.rgba(1, 1, 1, 0.04) : Qt.rgba(0, 0, 0, 0.03))
                border.width: tile.modelData.selected ? 1.5 : 1
                border.color: tile.modelData.selected ? Theme.primary : Theme.outlineVariant
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 14
                    anchors.rightMargin: 14
                    spacing: 12
                    Icon { name: "payment"; size: 22; color: Theme.primary }
                    Text {
                        Layout.fillWidth: true
                        text: tile.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.textColor
                        font.pixelSize: 15
                    }
                    Text {
                        textFormat: Text.PlainText
                        visible: tile.modelData.fee >= 1
                        text: qsTr("purchase.fee_amount").arg(tile.modelData.feeText)
                        color: Theme.textMuted
                        font.pixelSize: 12
                    }
                    Rectangle {
                        width: 20
                        height: 20
                        radius: 10
                        color: "transparent"
                        border.width: 2
                        border.color: tile.modelData.selected ? Theme.primary : Theme.outline
                        Rectangle {
                            anchors.centerIn: parent
                            visible: tile.modelData.selected
                            width: 10
                            height: 10
                            radius: 5
                            color: Theme.primary
                        }
                    }
                }
            }
        }
    }

    Rectangle { Layout.fillWidth: true; Layout.topMargin: 4; implicitHeight: 1; color: Theme.outlineVariant }

    BillingCostRow {
        visible: root.form.fee > 0
        label: qsTr("purchase.fee")
        value: root.form.priceText(root.form.fee)
    }
    BillingCostRow {
        objectName: "amountDueRow"
        strong: true
        label: qsTr("purchase.actual_amount")
        value: root.form.priceText(root.form.amountDue)
        valueColor: Theme.primary
    }
    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: root.form.fee > 0
        text: qsTr("purchase.includes_fee").arg(root.form.priceText(root.form.fee))
        wrapMode: Text.Wrap
        color: Theme.textMuted
        font.pixelSize: 12
    }
}
