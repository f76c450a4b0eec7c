import QtQuick
import Corvana

// The refresh icon of the subscription cards; turns while a reload runs.
Pressable {
    id: icon
    // The HomePageState, or any object with its properties and operations.
    required property QtObject home
    implicitWidth: 28
    implicitHeight: 28
    action: () => home.reload()
    Accessible.name: qsTr("common.refresh")
    focusRadius: 14
    readonly property bool turning: turn.running
    Item {
        Icon {
            id: glyph
            anchors.centerIn: parent
            name: "refresh"
            size: 18
            color: Theme.textMuted
            RotationAnimation on rotation {
                id: turn
                // Only where it can be seen (the other tab's icon, a hidden card).
                running: icon.home.refreshing && icon.visible
                from: 0
                to: 360
                duration: 700
                loops: Animation.Infinite
                onStopped: glyph.rotation = 0
            }
        }
    }
}
