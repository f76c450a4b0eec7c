import QtQuick
import QtQuick.Templates as T
import Corvana

// The window's toast layer: it sits in the popup layer of the window, above every page and
// every open bottom sheet, and stacks its cards with newer ones above older ones. Screens
// hand their messages to show(); AppToast calls from QML arrive here too.
Item {
    id: overlay
    parent: T.Overlay.overlay
    anchors.fill: parent
    // Popups in the same layer take z 0 and up; toasts stay above them all.
    z: 1000

    // kind is an AppToast.Kind; the text is shown as given.
    function show(kind, message) {
        const card = cardComponent.createObject(overlay, {
            kind: kind, message: message, duration: AppToast.durationFor(kind)
        })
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
