import QtQuick
import Corvana

// Two step chips joined by an arrow; the current one in the primary colour, a done one green
// with a check mark, a later one grey. Not tappable.
Row {
    id: root
    property int step: 0
    property var labels: []
    spacing: 8

    Repeater {
        model: root.labels.length
        delegate: Row {
            id: chip
            required property int index
            readonly property bool done: index < root.step
            readonly property bool current: index === root.step
            readonly property color tone: current ? Theme.primary : done ? Theme.emerald : Theme.textMuted
            spacing: 8
            Icon {
                visible: chip.index > 0
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron_right"
                size: 18
                color: Theme.textMuted
            }
            Rectangle {
                objectName: "stepChip" + chip.index
                implicitWidth: chipRow.implicitWidth + 20
                implicitHeight: 30
                radius: 15
                color: Qt.rgba(chip.tone.r, chip.tone.g, chip.tone.b, chip.current || chip.done ? 0.12 : 0.06)
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        radius: 9
                        color: chip.tone
                        Text {
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            visible: !chip.done
                            text: chip.index + 1
                            color: Theme.onAccent
                            font.pixelSize: 11
                            font.weight: Font.Bold
                        }
                        Icon {
                            anchors.centerIn: parent
                            visible: chip.done
                            name: "check"
                            size: 13
                            color: Theme.onAccent
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr(root.labels[chip.index])
                        color: chip.tone
                        font.pixelSize: 13
                        font.weight: chip.current ? Font.Bold : Font.Normal
                    }
                }
            }
        }
    }
}
