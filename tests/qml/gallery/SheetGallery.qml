import QtQuick
import QtQuick.Layouts
import Corvana

// A window with an open bottom sheet over a dimmed page, for screenshots.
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

    Component {
        id: nodeSheet
        ColumnLayout {
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                Text {
                    text: "Select node"; color: Theme.textColor
                    font.pixelSize: 18; font.weight: Font.DemiBold
                }
                Rectangle {
                    width: 28; height: 20; radius: 10; color: Theme.primaryContainer
                    Text { anchors.centerIn: parent; text: "12"; color: Theme.primaryContainerText; font.pixelSize: 12 }
                }
                Item { Layout.fillWidth: true }
                Icon { name: "speed"; size: 18; color: Theme.primary }
                Text { text: "Speed test"; color: Theme.primary; font.pixelSize: 14 }
            }
            Repeater {
                model: 12
                Item {
                    Layout.fillWidth: true
                    height: 48
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: index === 1 ? "check_circle" : "radio_button_unchecked"
                        size: 20
                        color: index === 1 ? Theme.primary : Theme.outline
                    }
                    Text {
                        x: 32; anchors.verticalCenter: parent.verticalCenter
                        text: "Node " + (index + 1)
                        color: index === 1 ? Theme.primary : Theme.textColor
                        font.pixelSize: 15
                        font.weight: index === 1 ? Font.DemiBold : Font.Normal
                    }
                    SignalBars {
                        anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
                        latency: [90, 240, 610, 1100, 1700, undefined][index % 6]
                    }
                }
            }
            IosStyleInput { Layout.fillWidth: true; Layout.topMargin: 12; leadingIcon: "search"; placeholder: "Filter" }
        }
    }

    // Opened once the page is in its window; a popup needs one.
    Timer { interval: 50; running: true; onTriggered: BottomSheets.showAppBottomSheet(page, nodeSheet) }
}
