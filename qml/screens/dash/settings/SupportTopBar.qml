import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Corvana

// The top bar of the support pages: back, a title that gives way before the actions, and the
// page's own actions at the right (children go there).
Item {
    id: bar
    property string title
    default property alias actions: actionRow.data
    signal backRequested()

    implicitHeight: 56
    Layout.fillWidth: true

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 8
        spacing: 4

        BarIconButton {
            objectName: "backButton"
            iconName: "arrow_back"
            Accessible.name: qsTr("common.back")
            onClicked: bar.backRequested()
        }

        Text {
            Layout.fillWidth: true
            text: bar.title
            color: Theme.textColor
            font.family: Theme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        RowLayout {
            id: actionRow
            spacing: 2
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.outlineVariant
        opacity: 0.6
    }
}
