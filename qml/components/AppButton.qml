import QtQuick
import QtQuick.Controls.Basic as Basic

// Filled, outlined or error-coloured button with the theme's 12-pixel corners.
Basic.Button {
    id: control

    enum Kind { Filled, Outlined, Danger }
    property int kind: AppButton.Kind.Filled
    property string iconName

    // Callers may tint a button (the orange traffic reset) without a kind of its own.
    property color accent: kind === AppButton.Kind.Danger ? Theme.error : Theme.primary
    readonly property color contentColor: kind === AppButton.Kind.Outlined ? Theme.primary
                                          : kind === AppButton.Kind.Danger ? Theme.errorText : Theme.primaryText

    implicitHeight: 48
    font.pixelSize: 15
    font.weight: Font.Medium
    opacity: enabled ? 1 : 0.5

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Icon {
                visible: control.iconName.length > 0
                name: control.iconName
                size: 20
                color: control.contentColor
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                textFormat: Text.PlainText
                text: control.text
                font: control.font
                color: control.contentColor
                elide: Text.ElideRight
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    background: Rectangle {
        radius: Theme.buttonRadius
        color: control.kind === AppButton.Kind.Outlined ? "transparent" : control.accent
        border.width: control.kind === AppButton.Kind.Outlined ? 1 : 0
        border.color: Theme.outline

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.contentColor
            opacity: control.down ? 0.14 : control.hovered ? 0.07 : 0
            Behavior on opacity { NumberAnimation { duration: 120 } }
        }
    }

    // Named by its label also while no assistive technology has asked yet (the controls set
    // it only then); callers whose label changes (a spinner, a countdown) name it themselves.
    Accessible.name: text
    // Enter presses a focused button as Space does.
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    FocusRing {
        controlRadius: Theme.buttonRadius
    }

    scale: down ? 0.97 : 1
    Behavior on scale { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
}
