import QtQuick
import QtQuick.Controls.Basic

// Keyboard focus for a StackView: a page pushed on it takes the focus, and when it is popped
// the focus goes back to whatever had it before (the row or link that opened the page).
QtObject {
    id: keeper
    property StackView view

    property var _covered: []
    property int _lastDepth: 1
    // Focus waits for the page to be back on screen: a hidden item cannot take it.
    property Item _pending: null

    function _restore() {
        if (_pending && !view.busy) {
            _pending.forceActiveFocus()
            _pending = null
        }
    }

    property Connections _watch: Connections {
        target: keeper.view
        function onDepthChanged() {
            const view = keeper.view
            if (view.depth > keeper._lastDepth) {
                keeper._covered[keeper._lastDepth] = view.Window.activeFocusItem
                if (view.currentItem)
                    view.currentItem.forceActiveFocus()
            } else if (view.depth < keeper._lastDepth) {
                keeper._pending = keeper._covered[view.depth] ?? null
                keeper._covered.length = view.depth
                keeper._restore()
            }
            keeper._lastDepth = view.depth
        }
        function onBusyChanged() { keeper._restore() }
    }
}
