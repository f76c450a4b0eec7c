import QtQuick

// A touch target that sinks a little under the finger. Without an action it is inert: no
// hand cursor, no shrink, so disabled cards do not pretend to be buttons.
Item {
    id: root

    // The one child; it is stretched over the pressable, which takes its implicit size.
    default property Item contentItem
    // Called on a completed tap; null makes the pressable inert.
    property var action: null
    readonly property bool active: enabled && typeof action === "function"
    // 0 = at rest, 1 = fully pressed.
    property real pressProgress: 0
    readonly property bool pressed: mouse.pressed

    implicitWidth: contentItem ? contentItem.implicitWidth : 0
    implicitHeight: contentItem ? contentItem.implicitHeight : 0

    onContentItemChanged: {
        if (!contentItem)
            return
        contentItem.parent = holder
        contentItem.anchors.fill = holder
    }

    onActiveChanged: if (!active) _release()

    function _press() {
        shrink.stop()
        grow.stop()
        // Resuming from a partial press keeps the rate: the full travel takes 80 ms.
        shrink.duration = Math.max(1, 80 * (1 - pressProgress))
        shrink.start()
    }

    function _release() {
        shrink.stop()
        if (pressProgress <= 0)
            return
        grow.stop()
        grow.duration = Math.max(1, 120 * pressProgress)
        grow.start()
    }

    NumberAnimation { id: shrink; target: root; property: "pressProgress"; to: 1 }
    NumberAnimation { id: grow; target: root; property: "pressProgress"; to: 0 }

    // Behind the content so buttons inside the child keep their own taps, while every
    // transparent part of the child still lands here.
    MouseArea {
        id: mouse
        objectName: "pressArea"
        anchors.fill: parent
        enabled: root.active
        cursorShape: root.active ? Qt.PointingHandCursor : Qt.ArrowCursor
        onPressed: root._press()
        onReleased: root._release()
        onCanceled: root._release()
        onClicked: if (root.active) root.action()
    }

    Item {
        id: holder
        anchors.fill: parent
        scale: 1 - 0.035 * root.pressProgress
    }
}
