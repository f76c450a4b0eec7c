import QtQuick
import QtQuick.Layouts
import Corvana

// A page's top bar: a back button and the title.
Item {
    id: bar
    property string title
    signal back()
    implicitHeight: 56
    Layout.fillWidth: true

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 20
        spacing: 4
        Pressable {
            objectName: "backButton"
            implicitWidth: 44
            implicitHeight: 44
            action: () => bar.back()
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
            Layout.fillWidth: true
            text: bar.title
            elide: Text.ElideRight
            color: Theme.textColor
            font.family: Theme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
    }
}
