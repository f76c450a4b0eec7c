import QtQuick
import QtQuick.Layouts
import Corvana

// The top bar of every page pushed over the dashboard: a back button, the title (which gives
// way before the actions) and the page's own actions at the right (children go there).
Item {
    id: bar
    property string title
    // A hairline under the bar, for pages whose content scrolls right up to it.
    property bool divider: false
    default property alias actions: actionRow.data
    signal back()

    implicitHeight: 56
    Layout.fillWidth: true

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 4

        Pressable {
            objectName: "backButton"
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            action: () => bar.back()
            Accessible.name: qsTr("common.back")
            focusRadius: 19
            Item {
                Icon {
                    anchors.centerIn: parent
                    name: "arrow_back"
                    size: 24
                    color: Theme.textColor
                }
            }
        }

        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: bar.title
            color: Theme.textColor
            font.pixelSize: 18
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        RowLayout {
            id: actionRow
            spacing: 2
        }
    }

    Rectangle {
        visible: bar.divider
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.outlineVariant
        opacity: 0.6
    }
}
