import QtQuick
import QtQuick.Layouts
import Corvana

// E-mail code field and its send button with the 60-second cooldown.
RowLayout {
    id: row
    property alias code: codeField.text
    property int cooldown: 0
    signal sendRequested()

    spacing: 10

    IosStyleInput {
        id: codeField
        objectName: "codeField"
        Layout.fillWidth: true
        placeholder: qsTr("auth.code_hint")
        leadingIcon: "pin"
        inputHints: Qt.ImhDigitsOnly
    }

    AppButton {
        objectName: "sendCodeButton"
        Layout.preferredWidth: 118
        implicitHeight: 48
        kind: AppButton.Kind.Outlined
        enabled: row.cooldown === 0
        font.pixelSize: 14
        text: row.cooldown > 0 ? row.cooldown + "s" : qsTr("auth.send_code")
        Accessible.name: qsTr("auth.send_code")
        onClicked: row.sendRequested()
    }
}
