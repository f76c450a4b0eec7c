import QtQuick
import QtQuick.Layouts
import Corvana

// Asks before an action that cannot be undone: a title, what will happen, the action and a way
// out. `confirmed` comes once when the action is chosen; the sheet closes either way.
ColumnLayout {
    id: body
    property string title
    property string message
    property string confirmText
    property string declineText: qsTr("common.cancel")
    property bool accepted: false
    signal confirmed()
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
        textFormat: Text.PlainText
        text: body.title
        color: Theme.textColor
        font.pixelSize: 18
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
    }
    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: body.message
        color: Theme.textMuted
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }
    AppButton {
        objectName: "confirmButton"
        Layout.fillWidth: true
        Layout.topMargin: 8
        kind: AppButton.Kind.Danger
        text: body.confirmText
        onClicked: {
            if (body.accepted)
                return
            body.accepted = true
            // Before closing: whoever waits for the sheet to finish sees the answer.
            body.confirmed()
            body.closeSheet()
        }
    }
    AppButton {
        objectName: "declineButton"
        Layout.fillWidth: true
        kind: AppButton.Kind.Outlined
        text: body.declineText
        onClicked: body.closeSheet()
    }
}
