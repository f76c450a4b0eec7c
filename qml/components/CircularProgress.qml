import QtQuick
import Corvana

// A progress ring in theme colours with optional content (a label, an icon) in its middle.
Item {
    id: root

    default property alias content: centre.data
    property real progress: 0
    property color progressColor: Theme.primary
    property color trackColor: Theme.dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.07)
    property real strokeWidth: 6
    property bool animated: true
    readonly property alias painter: ring

    implicitWidth: 64
    implicitHeight: 64

    CircularProgressPainter {
        id: ring
        anchors.fill: parent
        progress: root.progress
        progressColor: root.progressColor
        trackColor: root.trackColor
        strokeWidth: root.strokeWidth
        Behavior on progress {
            enabled: root.animated
            NumberAnimation { duration: 400; easing.type: Easing.OutCubic }
        }
    }

    Item {
        id: centre
        anchors.centerIn: parent
        width: parent.width - 2 * root.strokeWidth
        height: width
    }
}
