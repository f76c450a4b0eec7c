import QtQuick
import Corvana

// The settings tab.
Item {
    id: page
    required property PanelAccess panel
    required property DashboardState dash
    signal showMessage(int kind, string text)

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 56
        text: qsTr("tab.settings")
        color: Theme.textColor
        font.family: Theme.fontFamily
        font.pixelSize: 28
        font.weight: Font.DemiBold
    }
}
