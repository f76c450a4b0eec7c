import QtQuick
import Corvana

// The plan shop tab.
Item {
    id: page
    required property PanelAccess panel
    signal showMessage(int kind, string text)

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 56
        text: qsTr("tab.purchase")
        color: Theme.textColor
        font.family: Theme.fontFamily
        font.pixelSize: 28
        font.weight: Font.DemiBold
    }
}
