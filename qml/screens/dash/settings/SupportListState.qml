import QtQuick
import QtQuick.Layouts
import Corvana

// The centred text (and optional retry button) that stands in for a list: its error, or the
// empty list. 300 pixels high inside the list, so a pull still refreshes it.
Item {
    id: box
    property string text
    property bool retry: false
    signal retryRequested()

    width: parent ? parent.width : 300
    height: 300

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 14

        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: box.text
            color: Theme.textMuted
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        AppButton {
            objectName: "retryButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.max(140, implicitWidth + 32)
            visible: box.retry
            kind: AppButton.Kind.Outlined
            text: qsTr("common.retry")
            iconName: "refresh"
            onClicked: box.retryRequested()
        }
    }
}
