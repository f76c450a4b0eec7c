import QtQuick
import Corvana

// A small spinning arc for places too tight for a progress indicator with text.
Item {
    id: ring
    property real size: 18
    property bool running: true
    property color color: Theme.primary
    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    CircularProgress {
        anchors.fill: parent
        progress: 0.28
        strokeWidth: Math.max(2, ring.size / 9)
        progressColor: ring.color
        trackColor: "transparent"
        animated: false
        RotationAnimation on rotation {
            running: ring.running && ring.visible
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
        }
    }
}
