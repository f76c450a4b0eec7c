import QtQuick
import Corvana

// A small pill switch: the knob slides right when on and the track takes the primary colour;
// while busy the knob carries a spinner.
Item {
    id: pill
    property bool checked: false
    property bool busy: false
    property bool interactive: true
    signal toggled()
    implicitWidth: 46
    implicitHeight: 28
    opacity: interactive || busy ? 1 : 0.5
    // Space or Enter flips a focused switch; callers name it after the row it sits in.
    activeFocusOnTab: (interactive && !busy) || activeFocus
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.focusable: true
    Accessible.onToggleAction: if (interactive && !busy) toggled()
    Accessible.onPressAction: if (interactive && !busy) toggled()
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            if (pill.interactive && !pill.busy && !event.isAutoRepeat)
                pill.toggled()
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: pill.checked ? Theme.primary : (Theme.switchTrackOff)
        Behavior on color { ColorAnimation { duration: 220 } }
    }
    Rectangle {
        id: knob
        width: 22
        height: 22
        radius: 11
        y: 3
        x: pill.checked ? pill.width - width - 3 : 3
        color: Theme.onAccent
        Behavior on x { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
        BusyIndicatorSmall {
            anchors.centerIn: parent
            width: 14
            height: 14
            visible: pill.busy
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: pill.interactive && !pill.busy
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onPressed: if (pill.activeFocusOnTab) pill.forceActiveFocus(Qt.MouseFocusReason)
        onClicked: pill.toggled()
    }
    FocusRing {
        controlRadius: pill.height / 2
    }
}
