import QtQuick
import Corvana

// A rounded track filled from the left to the share of the quota used.
Rectangle {
    id: bar
    property real fraction: 0
    property color fill: Theme.primary
    implicitHeight: 8
    radius: height / 2
    color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
    Rectangle {
        height: parent.height
        radius: parent.radius
        width: Math.max(0, Math.min(1, bar.fraction)) * parent.width
        color: bar.fill
        Behavior on width { NumberAnimation { duration: 400; easing.type: Easing.OutCubic } }
    }
}
