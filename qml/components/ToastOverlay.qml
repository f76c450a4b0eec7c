import QtQuick
import Corvana

// The window's toast layer: it moves to the window's root item, stacked above the popup
// layer (where open bottom sheets and their scrim live), so toasts are the top-most thing in
// the window; newer cards lie above older ones. Screens hand their messages to show(); AppToast
// calls from QML arrive here too.
Item {
    id: overlay
    objectName: "toastOverlay"
    anchors.fill: parent
    // The popup layer sits at 1000001 among the root item's children.
    z: 1000002

    // Declared anywhere in a window, the layer covers that whole window once it is known.
    function _adopt() {
        const root = Window.window ? Window.window.contentItem : null
        if (root && parent !== root)
            parent = root
    }
    Component.onCompleted: _adopt()
    Window.onWindowChanged: _adopt()

    // kind is an AppToast.Kind; the text is shown as given.
    function show(kind, message) {
        const card = cardComponent.createObject(overlay, {
            kind: kind, message: message, duration: AppToast.durationFor(kind)
        })
        card.finished.connect(() => card.destroy())
        return card
    }

    // A toast with one button; action runs when it is pressed, and the toast leaves. It stays
    // twice as long, so there is time to reach the button.
    function showAction(kind, message, actionText, action) {
        const card = cardComponent.createObject(overlay, {
            kind: kind, message: message, duration: 2 * AppToast.durationFor(kind), actionText: actionText
        })
        card.actionTriggered.connect(action)
        card.finished.connect(() => card.destroy())
        return card
    }

    Component {
        id: cardComponent
        ToastCard {}
    }

    Connections {
        target: AppToast
        function onToastRequested(kind, message, durationMs) {
            overlay.show(kind, message)
        }
    }
}
