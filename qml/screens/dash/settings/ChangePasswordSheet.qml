import QtQuick
import QtQuick.Layouts
import Corvana

// Old password, new password twice; the fields live as long as the sheet.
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
    function submit() {
        body.settings.changePassword(oldField.text, newField.text, confirmField.text)
    }

    Connections {
        target: body.settings
        function onPasswordChanged() { body.closeSheet() }
    }

    Text {
        Layout.fillWidth: true
        text: qsTr("settings.change_password")
        color: Theme.textColor
        font.pixelSize: 18
        font.weight: Font.DemiBold
    }
    IosStyleInput {
        id: oldField
        objectName: "oldPassword"
        Layout.fillWidth: true
        placeholder: qsTr("settings.old_password")
        leadingIcon: "lock_outline"
        obscure: true
        submitAction: () => newField.focusField()
    }
    IosStyleInput {
        id: newField
        objectName: "newPassword"
        Layout.fillWidth: true
        placeholder: qsTr("settings.new_password")
        leadingIcon: "lock"
        obscure: true
        submitAction: () => confirmField.focusField()
    }
    IosStyleInput {
        id: confirmField
        objectName: "confirmPassword"
        Layout.fillWidth: true
        placeholder: qsTr("settings.confirm_new_password")
        leadingIcon: "lock"
        obscure: true
        keyboardAction: "done"
        submitAction: () => body.submit()
    }
    AppButton {
        objectName: "confirmChange"
        Layout.fillWidth: true
        Layout.topMargin: 4
        enabled: !body.settings.passwordSubmitting
        text: body.settings.passwordSubmitting ? qsTr("settings.submitting") : qsTr("settings.confirm_change")
        onClicked: body.submit()
    }
}
