import QtQuick
import Corvana

// The keyboard focus ring: a 2-pixel primary-coloured outline just outside the control,
// rounded like it, shown only while the control holds focus that came from the keyboard.
Rectangle {
    id: ring
    // The control whose focus is shown; the ring fills it (plus the gap).
    property Item target: parent
    property real gap: 3
    // The control's own corner radius; the ring adds the gap to it.
    property real controlRadius: 12
    // Whose focus decides: the target itself, or for a row of a list, the list.
    property Item watched: target
    // An extra condition, such as "is the list's current row".
    property bool allowed: true
    readonly property bool shown: watch.shown && allowed

    x: target === parent ? -gap : (target ? target.x - gap : 0)
    y: target === parent ? -gap : (target ? target.y - gap : 0)
    width: target ? target.width + 2 * gap : 0
    height: target ? target.height + 2 * gap : 0
    radius: controlRadius > 0 ? controlRadius + gap : 0
    color: "transparent"
    border.width: 2
    border.color: Theme.primary
    visible: shown
    z: 100

    KeyboardFocus {
        id: watch
        target: ring.watched
    }
}
