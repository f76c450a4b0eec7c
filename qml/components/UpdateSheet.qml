import QtQuick
import QtQuick.Layouts
import Corvana

// Content of the update sheet: what is installed, what is published, and the two choices.
// The sheet around it is closed by whoever opened it, on either signal.
ColumnLayout {
    id: content

    property string currentVersion
    property string targetVersion
    property string downloadUrl
    // The address downloads this build; otherwise it is the website.
    property bool installer: true
    signal goUpdateClicked()
    signal laterClicked()

    spacing: 0

    Icon {
        objectName: "updateIcon"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 4
        name: "system_update"
        size: 40
        color: Theme.primary
    }

    Text {
        objectName: "updateTitle"
        Layout.fillWidth: true
        Layout.topMargin: 12
        text: qsTr("update.new_version")
        color: Theme.textColor
        font.pixelSize: 17
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    Text {
        objectName: "updateVersions"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        Layout.topMargin: 8
        text: content.installer ? qsTr("update.current_version").arg(content.currentVersion).arg(content.targetVersion)
                                : qsTr("update.website_version").arg(content.currentVersion).arg(content.targetVersion)
        color: Theme.textMuted
        font.pixelSize: 14
        lineHeight: 1.3
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    AppButton {
        objectName: "goUpdateButton"
        Layout.fillWidth: true
        Layout.topMargin: 24
        kind: AppButton.Kind.Filled
        text: content.installer ? qsTr("update.go_update") : qsTr("update.open_website")
        onClicked: content.goUpdateClicked()
    }

    AppButton {
        objectName: "laterButton"
        Layout.fillWidth: true
        Layout.topMargin: 10
        kind: AppButton.Kind.Outlined
        text: qsTr("update.later")
        onClicked: content.laterClicked()
    }
}
