import QtQuick
import Corvana

// The sheet shown when no browser opened a payment address, over a dimmed page, for screenshots.
Rectangle {
    id: page
    width: 400
    height: 647
    color: Theme.scaffold

    Column {
        x: 20; y: 24; width: parent.width - 40; spacing: 12
        Repeater {
            model: 4
            AppCard { Item { width: parent.width; height: 60 } }
        }
    }

    Component { id: content; AddressSheet {} }

    // Opened once the page is in its window; a popup needs one.
    Timer {
        interval: 50; running: true
        onTriggered: BottomSheets.showAppBottomSheet(page, content,
            { address: "https://pay.corvana.test/checkout/2026121509120045871" })
    }
}
