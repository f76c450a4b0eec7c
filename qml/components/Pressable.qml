import QtQuick

// A touch target that sinks a little under the finger. Without an action it is inert: no
// hand cursor, no shrink, no keyboard focus, so disabled cards do not pretend to be buttons.
// An active pressable is a button to the keyboard and to assistive technology: Tab reaches
// it, Space or Enter presses it, and callers give it an Accessible.name.
Item {
    id: root

    // The one child; it is stretched over the pressable, which takes its implicit size.
    default property Item contentItem
    // Called on a completed tap; null makes the pressable inert.
    property var action: null
    readonly property bool active: enabled && typeof action === "function"
    // 0 = at rest, 1 = fully pressed.
    property real pressProgress: 0
    readonly property bool pressed: mouse.pressed || _keyDown
    // Corner radius of the focus ring, matching the child's shape.
    property alias focusRadius: ring.controlRadius
    // The ring itself, for rows of a list that show it while the list has focus.
    property alias focusRing: ring
    readonly property bool keyboardFocus: ring.shown
    property bool _keyDown: false

    // Kept while focused: Qt refuses to drop it from the focused item, and focus leaves by itself
    // once the pressable is disabled.
    activeFocusOnTab: active || activeFocus
    // Without an action it is only a frame around its content.
    Accessible.role: active ? Accessible.Button : Accessible.Grouping
    Accessible.focusable: activeFocusOnTab
    Accessible.onPressAction: if (root.active) root.action()

    Keys.onPressed: event => {
        if (!root.active || !root._isPressKey(event.key))
            return
        event.accepted = true
        if (event.isAutoRepeat || root._keyDown)
            return
        root._keyDown = true
        root._press()
    }
    Keys.onReleased: event => {
        if (!root._isPressKey(event.key) || !root._keyDown)
            return
        event.accepted = true
        if (event.isAutoRepeat)
            return
        root._keyDown = false
        root._release()
        if (root.active)
            root.action()
    }
    onActiveFocusChanged: if (!activeFocus && _keyDown) { _keyDown = false; _release() }

    implicitWidth: contentItem ? contentItem.implicitWidth : 0
    implicitHeight: contentItem ? contentItem.implicitHeight : 0

    onContentItemChanged: {
        if (!contentItem)
            return
        contentItem.parent = holder
        contentItem.anchors.fill = holder
    }

    onActiveChanged: if (!active) _release()

    function _isPressKey(key) {
        return key === Qt.Key_Space || key === Qt.Key_Return || key === Qt.Key_Enter || key === Qt.Key_Select
    }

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
        onPressed: {
            // A click moves focus here too, so a ring left by the keyboard elsewhere goes away.
            if (root.activeFocusOnTab)
                root.forceActiveFocus(Qt.MouseFocusReason)
            root._press()
        }
        onReleased: root._release()
        onCanceled: root._release()
        onClicked: if (root.active) root.action()
    }

    Item {
        id: holder
        anchors.fill: parent
        scale: 1 - 0.035 * root.pressProgress
    }

    FocusRing {
        id: ring
        controlRadius: 14
    }
}
