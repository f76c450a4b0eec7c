import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvana

// The gift-card sheet's content. The dashboard builds it (openRedeem).
ColumnLayout {
    id: sheet
    property PanelAccess panel
    readonly property alias form: form
    width: parent ? parent.width : 400
    spacing: 12

    RedeemSheetState {
        id: form
        panel: sheet.panel
    }

    Text {
        Layout.fillWidth: true
        text: qsTr("redeem.title")
        wrapMode: Text.Wrap
        color: Theme.textColor
        font.pixelSize: 20
        font.weight: Font.Bold
    }
    Text {
        Layout.fillWidth: true
        text: qsTr("redeem.subtitle")
        wrapMode: Text.Wrap
        color: Theme.textMuted
        font.pixelSize: 14
    }
    IosStyleInput {
        id: codeField
        objectName: "giftCodeField"
        Layout.fillWidth: true
        Layout.topMargin: 4
        placeholder: qsTr("redeem.code_hint")
        leadingIcon: "card_giftcard"
        keyboardAction: "done"
        inputHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        submitAction: () => { if (!form.submitting) form.submit() }
        onTextChanged: form.code = text
    }
    AppButton {
        objectName: "redeemButton"
        Layout.fillWidth: true
        Layout.topMargin: 4
        implicitHeight: 48
        enabled: !form.submitting
        text: form.submitting ? qsTr("redeem.submitting") : qsTr("redeem.submit")
        onClicked: form.submit()
    }
}
