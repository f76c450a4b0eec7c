import QtQuick
import Corvana

// Top-most layer of the window that stacks toast cards; newer cards lie above older ones.
Item {
    id: overlay
    anchors.fill: parent
    z: 1000

    Component {
        id: cardComponent
        ToastCard {}
    }

    Connections {
        target: AppToast
        function onToastRequested(kind, message, durationMs) {
            const card = cardComponent.createObject(overlay, {
                kind: kind, message: message, duration: durationMs
            })
            card.finished.connect(() => card.destroy())
        }
    }
}
