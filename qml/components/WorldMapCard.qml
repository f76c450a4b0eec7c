import QtQuick
import Corvana

// The map of where the traffic leaves the internet: the dot-grid world or the tile map, as the
// build chooses, with the exit location's marker, pulsing while the proxy is active.
Item {
    id: root

    // Degrees, or undefined/null while no location is known.
    property var latitude
    property var longitude
    property bool connected: false
    property var city
    property var country
    // How far the view centre sits south of the marker (0.5 portrait, 0.1 beside the cards).
    property real centerShift: 0.5
    // Corner radius when the map sits in a rounded card.
    property real radius: 0
    property bool useDotMap: WorldMapSettings.useDotMap
    // Tile map only; empty means the public tile service and the application cache directory.
    property url tileServer
    property string tileCacheDirectory
    readonly property Item map: loader.item

    function _text(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    Loader {
        id: loader
        anchors.fill: parent
        sourceComponent: root.useDotMap ? dotMapComponent : tileMapComponent
    }

    Component {
        id: dotMapComponent
        DotMapWidget {
            latitude: root.latitude
            longitude: root.longitude
            connected: root.connected
            city: root._text(root.city)
            country: root._text(root.country)
            centerShift: root.centerShift
            radius: root.radius
            dark: Theme.dark
            primaryColor: Theme.primary
            fontFamily: Theme.fontFamily
        }
    }

    Component {
        id: tileMapComponent
        WorldMapTile {
            latitude: root.latitude
            longitude: root.longitude
            connected: root.connected
            city: root._text(root.city)
            country: root._text(root.country)
            centerShift: root.centerShift
            radius: root.radius
            dark: Theme.dark
            primaryColor: Theme.primary
            fontFamily: Theme.fontFamily
            tileServer: root.tileServer
            cacheDirectory: root.tileCacheDirectory
        }
    }
}
