import QtQuick
import QtQuick.Layouts
import Corvana

// The two mode switches side by side, and the live rate while the core runs.
ColumnLayout {
    id: card
    // The HomePageState, or any object with its properties and operations.
    required property QtObject home
    property real scaleFactor: 1
    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        ModeButton {
            objectName: "systemProxyButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            active: card.home.systemProxyOn
            iconName: "http"
            label: qsTr("home.system_proxy")
            scaleFactor: card.scaleFactor
            tap: card.home.coreRunning ? () => card.home.toggleHttpProxy() : null
        }
        ModeButton {
            objectName: "tunButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            active: card.home.tunOn
            iconName: "shield"
            label: qsTr("home.enhanced_mode")
            scaleFactor: card.scaleFactor
            tap: card.home.coreRunning ? () => card.home.toggleTunMode() : null
        }
    }

    RowLayout {
        objectName: "trafficRate"
        Layout.alignment: Qt.AlignHCenter
        visible: card.home.coreRunning
        spacing: 14
        Repeater {
            model: [
                { icon: "arrow_upward", text: card.home.uploadRateText, name: "traffic.upload" },
                { icon: "arrow_downward", text: card.home.downloadRateText, name: "traffic.download" }
            ]
            delegate: Row {
                required property var modelData
                spacing: 3
                Accessible.role: Accessible.StaticText
                Accessible.name: qsTr(modelData.name) + " " + modelData.text
                Icon {
                    name: modelData.icon
                    size: 13
                    color: Theme.textMuted
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    textFormat: Text.PlainText
                    text: modelData.text
                    color: Theme.textMuted
                    font.pixelSize: 11
                }
            }
        }
    }
}
