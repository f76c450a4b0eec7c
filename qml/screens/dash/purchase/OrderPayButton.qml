import QtQuick
import QtQuick.Controls.Basic
import Corvana

// The order step's pay button. The buy and deposit sheets pin it below their scrolling part,
// so it stays in reach however many payment methods and cost lines the order has.
AppButton {
    id: root
    // A BuySheetState or DepositSheetState.
    property var form
    objectName: "payButton"
    enabled: root.form.canPay
    onClicked: root.form.pay()
    text: root.form.paying ? "" : qsTr("purchase.pay_now").arg(root.form.priceText(root.form.amountDue))
    Accessible.name: qsTr("purchase.pay_now").arg(root.form.priceText(root.form.amountDue))
    BusyIndicator {
        anchors.centerIn: parent
        width: 26
        height: 26
        visible: root.form.paying
        running: visible
    }
}
