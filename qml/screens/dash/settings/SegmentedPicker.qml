import QtQuick
import Corvana

// Segments of equal width with a highlight that slides to the chosen one (220 ms).
// options: [{ label, icon }]; icon may be empty.
Item {
    id: picker
    property var options: []
    property int currentIndex: 0
    property real segmentWidth: 48
    property bool busy: false
    property color highlightColor: Theme.primary
    signal picked(int index)
    // What the segments choose, for assistive technology ("Theme").
    property string accessibleName
    // One tab stop: Left and Right choose the neighbouring segment.
    activeFocusOnTab: (!busy && options.length > 0) || activeFocus
    Accessible.role: Accessible.List
    Accessible.name: accessibleName
    Accessible.description: options.length > currentIndex && currentIndex >= 0 ? options[currentIndex].label : ""
    Keys.onLeftPressed: if (!busy && currentIndex > 0) picked(currentIndex - 1)
    Keys.onRightPressed: if (!busy && currentIndex < options.length - 1) picked(currentIndex + 1)
    implicitWidth: Math.max(1, options.length) * segmentWidth + 6
    implicitHeight: 34
    opacity: busy ? 0.6 : 1

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Theme.segmentTrack
    }
    Rectangle {
        visible: picker.options.length > 0
        y: 3
        x: 3 + picker.currentIndex * picker.segmentWidth
        width: picker.segmentWidth
        height: parent.height - 6
        radius: 8
        color: picker.highlightColor
        Behavior on x { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
        Behavior on color { ColorAnimation { duration: 220 } }
    }
    Row {
        x: 3
        height: parent.height
        Repeater {
            model: picker.options
            delegate: Item {
                id: segment
                required property int index
                required property var modelData
                readonly property bool selected: index === picker.currentIndex
                width: picker.segmentWidth
                height: picker.height
                Row {
                    anchors.centerIn: parent
                    spacing: 3
                    width: Math.min(implicitWidth, segment.width - 6)
                    Icon {
                        visible: (segment.modelData.icon || "").length > 0
                        anchors.verticalCenter: parent.verticalCenter
                        name: segment.modelData.icon || ""
                        size: 14
                        color: segment.selected ? Theme.primaryText : Theme.textMuted
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, segment.width - 6 - ((segment.modelData.icon || "").length > 0 ? 17 : 0))
                        text: segment.modelData.label
                        color: segment.selected ? Theme.primaryText : Theme.textColor
                        font.pixelSize: 11
                        font.weight: segment.selected ? Font.DemiBold : Font.Normal
                        elide: Text.ElideRight
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 9
                    }
                }
                Accessible.role: Accessible.RadioButton
                Accessible.name: segment.modelData.label
                Accessible.checkable: true
                Accessible.checked: segment.selected
                Accessible.onPressAction: if (!picker.busy) picker.picked(segment.index)
                MouseArea {
                    anchors.fill: parent
                    enabled: !picker.busy
                    cursorShape: Qt.PointingHandCursor
                    onPressed: if (picker.activeFocusOnTab) picker.forceActiveFocus(Qt.MouseFocusReason)
                    onClicked: picker.picked(segment.index)
                }
            }
        }
    }
    FocusRing {
        controlRadius: 10
    }
}
