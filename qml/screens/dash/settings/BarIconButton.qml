import QtQuick
import QtQuick.Controls.Basic as Basic
import Corvana

// A round icon button for top bars, with a tooltip.
Basic.AbstractButton {
    id: button
    property string iconName
    property string tip
    property color tint: Theme.textColor

    implicitWidth: 40
    implicitHeight: 40
    hoverEnabled: true
    opacity: enabled ? 1 : 0.4
    Accessible.name: tip
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    Basic.ToolTip.visible: hovered && tip.length > 0
    Basic.ToolTip.text: tip
    Basic.ToolTip.delay: 500

    background: Rectangle {
        radius: width / 2
        color: button.pressed ? Qt.rgba(Theme.textColor.r, Theme.textColor.g, Theme.textColor.b, 0.12)
             : button.hovered ? Qt.rgba(Theme.textColor.r, Theme.textColor.g, Theme.textColor.b, 0.06)
             : "transparent"
    }
    FocusRing {
        controlRadius: button.height / 2
    }
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: button.iconName
            size: 22
            color: button.tint
        }
    }
}
