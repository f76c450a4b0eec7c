import QtQuick
import QtTest
import Corvana

Item {
    id: root
    width: 400
    height: 647

    Component {
        id: cardComponent
        WorldMapCard {
            anchors.fill: parent
            // Nothing listens there: the tile map may ask, but never reaches the internet.
            tileServer: "http://127.0.0.1:1"
        }
    }

    TestCase {
        name: "WorldMapCard"
        when: windowShown

        function makeCard(props) {
            const card = createTemporaryObject(cardComponent, root, props)
            verify(card && card.map)
            return card
        }

        function test_variant_follows_the_setting_data() {
            return [
                { tag: "dot map", useDotMap: true, type: "DotMapWidget" },
                { tag: "tile map", useDotMap: false, type: "WorldMapTile" },
            ]
        }

        function test_variant_follows_the_setting(data) {
            const card = makeCard({ useDotMap: data.useDotMap })
            verify(String(card.map).indexOf(data.type) >= 0, String(card.map))
        }

        function test_no_location_shows_the_default_view_without_marker_data() {
            return [
                { tag: "dot map", useDotMap: true, zoom: 2.5, latitude: 35 },
                // The tile map's camera sits south of the marker: 35 − 360 / 16 × 0.5.
                { tag: "tile map", useDotMap: false, zoom: 4, latitude: 23.75 },
            ]
        }

        function test_no_location_shows_the_default_view_without_marker(data) {
            const card = makeCard({ useDotMap: data.useDotMap, connected: true })
            compare(card.map.currentZoom, data.zoom)
            compare(card.map.currentLatitude, data.latitude)
            compare(card.map.currentLongitude, 104)
            verify(!card.map.markerVisible)
            verify(!card.map.pulsing)
        }

        function test_first_location_snaps_then_changes_glide() {
            const card = makeCard({ useDotMap: true })
            const map = card.map
            card.latitude = 35.68
            card.longitude = 139.69
            map.applyInputs()
            compare(map.currentLatitude, 35.68)
            compare(map.currentLongitude, 139.69)
            compare(map.currentZoom, 4.5)
            verify(!map.moving)
            verify(map.markerVisible)

            // Both coordinates of the next location make one move, from where the view is.
            card.latitude = 50.11
            card.longitude = 8.68
            map.applyInputs()
            verify(map.moving)
            compare(map.currentLatitude, 35.68)
            tryCompare(map, "moving", false, 3000)
            compare(map.currentLatitude, 50.11)
            compare(map.currentLongitude, 8.68)
        }

        // Pixels of the grab that are not the page's white, in a band across the map's middle
        // (clear of the marker and its label, which sit at the centre).
        function inkedPixels(image, top) {
            let count = 0
            for (let y = top; y < top + 40; y += 2) {
                for (let x = 0; x < image.width; x += 2) {
                    const c = image.pixel(x, y)
                    if (c.r < 0.99 || c.g < 0.99 || c.b < 0.99)
                        ++count
                }
            }
            return count
        }

        function test_dot_grid_reaches_the_screen_and_follows_the_view() {
            const card = makeCard({ useDotMap: true, latitude: 35.68, longitude: 139.69 })
            card.map.applyInputs()
            waitForRendering(card)
            // Around Tokyo at zoom 4.5 most of the band is land.
            const overLand = grabImage(card)
            verify(inkedPixels(overLand, 40) > 500, inkedPixels(overLand, 40))

            // Mid-Pacific: the same band is open sea, so the grid was painted again.
            card.latitude = 0
            card.longitude = -150
            card.map.applyInputs()
            tryCompare(card.map, "moving", false, 3000)
            waitForRendering(card)
            const overSea = grabImage(card)
            compare(inkedPixels(overSea, 40), 0)
        }

        function test_tile_map_zooms_in_on_a_location() {
            const card = makeCard({ useDotMap: false, latitude: 50, longitude: 10, centerShift: 0.1 })
            compare(card.map.currentZoom, 6)
            compare(card.map.currentLatitude, 50 - 0.5625) // 360 / 64 × 0.1
            verify(card.map.markerVisible)
        }

        function test_label_data() {
            return [
                { tag: "both", city: "Tokyo", country: "Japan", label: "Tokyo, Japan" },
                { tag: "country only", city: "", country: "Japan", label: "Japan" },
                { tag: "city missing", city: undefined, country: "Japan", label: "Japan" },
                { tag: "neither", city: null, country: undefined, label: "" },
            ]
        }

        function test_label(data) {
            const card = makeCard({ useDotMap: true, latitude: 35.68, longitude: 139.69 })
            card.city = data.city
            card.country = data.country
            compare(card.map.label, data.label)
        }

        function test_pulses_while_connected_and_stop_at_once() {
            const card = makeCard({ useDotMap: true, latitude: 35.68, longitude: 139.69 })
            const map = card.map
            verify(!map.pulsing)
            card.connected = true
            map.applyInputs()
            verify(map.pulsing)
            tryVerify(function () { return map.pulseValue > 0 }, 3000)
            card.connected = false
            map.applyInputs()
            verify(!map.pulsing)
            compare(map.pulseValue, 0)
        }

        function test_three_pulses_then_still() {
            const card = makeCard({ useDotMap: true, latitude: 35.68, longitude: 139.69, connected: true })
            const map = card.map
            verify(map.pulsing)
            // Driven by hand: 2 s per pulse.
            map.advance(5999)
            verify(map.pulsing)
            map.advance(1)
            verify(!map.pulsing)
            compare(map.pulseValue, 0)
        }
    }
}
