import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Shapes
import Corvana

// The start-up screen: a spinner and the phase now running.
Rectangle {
    id: screen
    property string statusKey

    color: Theme.scaffold

    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 16

        // Activity spinner, radius 20.
        Shape {
            id: spinner
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 40
            layer.enabled: true
            layer.samples: 4
            ShapePath {
                strokeColor: Theme.primary
                strokeWidth: 4
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc {
                    centerX: 20; centerY: 20
                    radiusX: 18; radiusY: 18
                    startAngle: 0
                    sweepAngle: 270
                }
            }
            RotationAnimator on rotation {
                running: screen.visible
                from: 0; to: 360
                duration: 900
                loops: Animation.Infinite
            }
        }

        Text {
            textFormat: Text.PlainText
            width: parent.width
            visible: screen.statusKey.length > 0
            text: screen.statusKey.length > 0 ? qsTr(screen.statusKey) : ""
            color: Theme.textMuted
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
    }
}
