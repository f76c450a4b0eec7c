import QtQuick
import QtQuick.Layouts
import Corvana

// Both world maps in their typical states, for screenshots:
//   corvana-shot --gallery WorldMapGallery.qml [--theme dark] --out map.png [dot|tile]
//                [http://HOST:PORT] [tilecache:DIR]
// "tile" shows the tile map (tiles from the given server, kept in DIR), else the dot map.
Rectangle {
    id: page
    width: 24 + 3 * (400 + 24)
    height: 760
    color: Theme.scaffold

    readonly property var args: Qt.application.arguments
    readonly property bool tiles: args.indexOf("tile") >= 0
    readonly property string server: args.find(a => a.startsWith("http")) || ""
    readonly property string cacheDir: (args.find(a => a.startsWith("tilecache:")) || "tilecache:").slice(10)

    component Caption: Text {
        color: Theme.textMuted
        font.pixelSize: 12
        font.weight: Font.Medium
        font.capitalization: Font.AllUppercase
        font.letterSpacing: 0.6
    }

    component Map: WorldMapCard {
        useDotMap: !page.tiles
        tileServer: page.server
        tileCacheDirectory: page.cacheDir
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 24

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            spacing: 10
            Caption { text: "No location yet" }
            Map {
                Layout.preferredWidth: 400
                Layout.preferredHeight: 647
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            spacing: 10
            Caption { text: "Connected · Tokyo" }
            Map {
                Layout.preferredWidth: 400
                Layout.preferredHeight: 647
                latitude: 35.6895
                longitude: 139.6917
                city: "Tokyo"
                country: "Japan"
                connected: true
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            spacing: 10
            Caption { text: "Landscape card · not connected" }
            Rectangle {
                Layout.preferredWidth: 400
                Layout.preferredHeight: 300
                radius: 14
                color: Theme.dark ? "#1B2433" : "#FFFFFF"
                border.width: 0.5
                border.color: Theme.dark ? "#2A3548" : Qt.rgba(0, 0, 0, 0.06)
                clip: true
                Map {
                    anchors.fill: parent
                    anchors.margins: 0.5
                    radius: 13.5
                    latitude: 50.1109
                    longitude: 8.6821
                    city: "Frankfurt am Main"
                    country: "Germany"
                    centerShift: 0.1
                }
            }
            Caption { text: "Date line · Fiji, country only"; Layout.topMargin: 14 }
            Rectangle {
                Layout.preferredWidth: 400
                Layout.preferredHeight: 300
                radius: 14
                color: Theme.dark ? "#1B2433" : "#FFFFFF"
                border.width: 0.5
                border.color: Theme.dark ? "#2A3548" : Qt.rgba(0, 0, 0, 0.06)
                clip: true
                Map {
                    anchors.fill: parent
                    anchors.margins: 0.5
                    radius: 13.5
                    latitude: -17.8
                    longitude: 179.9
                    country: "Fiji"
                    centerShift: 0.1
                    connected: true
                }
            }
        }
    }
}
