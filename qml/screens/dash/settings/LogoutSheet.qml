import QtQuick
import QtQuick.Layouts
import Corvana

// Asks before signing out.
ColumnLayout {
    id: body
    property SettingsPageState settings
    width: parent ? parent.width : 360
    spacing: 12

    function closeSheet() {
        let sheet = body.parent
        while (sheet && !sheet.close)
            sheet = sheet.parent
        if (sheet)
            sheet.close()
    }

    Text {
        Layout.fillWidth: true
        text: qsTr("auth.logout")
        color: Theme.textColor
        font.pixelSize: 18
        font.weight: Font.DemiBold
    }
    Text {
        Layout.fillWidth: true
        text: qsTr("settings.logout_desc")
        color: Theme.textMuted
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }
    AppButton {
        objectName: "confirmLogout"
        Layout.fillWidth: true
        Layout.topMargin: 8
        kind: AppButton.Kind.Danger
        text: qsTr("settings.confirm_logout")
        onClicked: {
            body.closeSheet()
            body.settings.logout()
        }
    }
    AppButton {
        Layout.fillWidth: true
        kind: AppButton.Kind.Outlined
        text: qsTr("common.cancel")
        onClicked: body.closeSheet()
    }
}
