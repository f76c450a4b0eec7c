import QtQuick
import QtQuick.Layouts
import Corvana

// One of the connect card's two switches: an icon box, label over value, and a status dot.
Pressable {
    id: button

    property bool active: false
    property string iconName
    property string label
    property real scaleFactor: 1
    // No handler: the switch is disabled and ignores taps.
    property var tap: null

    action: tap
    implicitHeight: 64 * scaleFactor
    Accessible.role: Accessible.CheckBox
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: active
    focusRadius: 14

    AppCard {
        padding: 12 * button.scaleFactor
        opacity: typeof button.tap === "function" ? 1 : 0.6
        Behavior on opacity { NumberAnimation { duration: 200 } }

        RowLayout {
            width: parent.width
            height: 40 * button.scaleFactor
            spacing: 10 * button.scaleFactor

            Rectangle {
                Layout.preferredWidth: 36 * button.scaleFactor
                Layout.preferredHeight: 36 * button.scaleFactor
                radius: 10
                color: button.active ? Qt.rgba(0.2, 0.78, 0.35, 0.14) : Theme.surfaceContainer
                Behavior on color { ColorAnimation { duration: 200 } }
                Icon {
                    anchors.centerIn: parent
                    name: button.iconName
                    size: 20 * button.scaleFactor
                    color: button.active ? Theme.green : Theme.textMuted
                    Behavior on color { ColorAnimation { duration: 200 } }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: button.label
                    elide: Text.ElideRight
                    // Longer labels (other languages) shrink a little before they are cut.
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 10
                    color: Theme.textColor
                    font.pixelSize: 13 * button.scaleFactor
                    font.weight: Font.DemiBold
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: button.active ? qsTr("common.enabled") : qsTr("common.disabled")
                    elide: Text.ElideRight
                    color: button.active ? Theme.green : Theme.textMuted
                    font.pixelSize: 11 * button.scaleFactor
                }
            }
            Rectangle {
                Layout.preferredWidth: 8
                Layout.preferredHeight: 8
                radius: 4
                color: button.active ? Theme.green : Qt.rgba(Theme.outline.r, Theme.outline.g, Theme.outline.b, 0.25)
                Behavior on color { ColorAnimation { duration: 200 } }
            }
        }
    }
}
