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
    // The last lookup of the exit location failed and none is known: said in words.
    property bool locationUnknown: false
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

    Rectangle {
        objectName: "locationUnknown"
        visible: root.locationUnknown && (root.latitude === undefined || root.latitude === null)
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.round(root.height * 0.18)
        width: unknownText.implicitWidth + 24
        height: unknownText.implicitHeight + 12
        radius: height / 2
        color: Theme.dark ? Qt.rgba(0, 0, 0, 0.55) : Qt.rgba(1, 1, 1, 0.85)
        Accessible.role: Accessible.StaticText
        Accessible.name: unknownText.text
        Text {
            id: unknownText
            anchors.centerIn: parent
            text: qsTr("home.location_unknown")
            color: Theme.mapCaption
            font.pointSize: 9.75
        }
    }
}
