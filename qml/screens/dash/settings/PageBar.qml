import QtQuick
import QtQuick.Layouts
import Corvana

// The bar of a pushed page: back arrow, title and optional trailing buttons.
Item {
    id: bar
    property string title
    default property alias trailing: trailingRow.data
    signal back()
    implicitHeight: 56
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
            Item {
                Icon { anchors.centerIn: parent; name: "arrow_back"; size: 24; color: Theme.textColor }
            }
        }
        Text {
            Layout.fillWidth: true
            text: bar.title
            color: Theme.textColor
            font.family: Theme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Row { id: trailingRow; spacing: 4 }
    }
}
