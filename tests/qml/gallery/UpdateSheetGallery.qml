import QtQuick
import Corvana

// The update sheet over a dimmed page, for screenshots.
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

    UpdateSheetHost {
        id: host
        anchors.fill: parent
    }

    // Opened once the page is in its window; a popup needs one.
    Timer {
        interval: 50; running: true
        onTriggered: host.showUpdateSheet("1.0.0", "1.2.0", "https://corvana.test/download/Corvana-1.2.0-setup.exe")
    }
}
