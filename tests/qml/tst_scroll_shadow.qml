import QtQuick
import QtTest
import Corvana

Item {
    id: root
    width: 300
    height: 400

    Component {
        id: shadowedList
        ScrollShadow {
            property alias list: list
            width: 300; height: 200
            flickable: list
            ListView {
                id: list
                anchors.fill: parent
                model: 20
                delegate: Rectangle { width: ListView.view.width; height: 40 }
            }
        }
    }

    TestCase {
        name: "ScrollShadow"
        when: windowShown

        function bands(shadow) {
            return [findChild(shadow, "topShadow").opacity, findChild(shadow, "bottomShadow").opacity]
        }

        // 20 rows of 40 px in a 200 px viewport: the offset runs from 0 to 600.
        function test_bandsFollowOffset_data() {
            return [
                { tag: "top", offset: 0, bands: [0, 1] },
                { tag: "one pixel down", offset: 1, bands: [0, 1] },
                { tag: "just past one pixel", offset: 2, bands: [1, 1] },
                { tag: "middle", offset: 300, bands: [1, 1] },
                { tag: "one pixel short of the end", offset: 599, bands: [1, 0] },
                { tag: "two pixels short of the end", offset: 598, bands: [1, 1] },
                { tag: "end", offset: 600, bands: [1, 0] },
            ]
        }

        function test_bandsFollowOffset(data) {
            const shadow = createTemporaryObject(shadowedList, root)
            shadow.list.contentY = shadow.list.originY + data.offset
            compare(bands(shadow), data.bands)
        }

        function test_shortListShowsNoBand() {
            const shadow = createTemporaryObject(shadowedList, root)
            shadow.list.model = 3
            shadow.list.forceLayout()
            compare(bands(shadow), [0, 0])
        }

        function test_noListNoBands() {
            const shadow = createTemporaryObject(shadowedList, root)
            shadow.flickable = null
            compare(bands(shadow), [0, 0])
        }

        function test_bandsIgnorePointer() {
            const shadow = createTemporaryObject(shadowedList, root)
            shadow.list.contentY = 100
            const before = shadow.list.contentY
            mouseDrag(shadow.list, 150, 20, 0, 80) // starts inside the top band
            tryVerify(() => shadow.list.contentY < before, 1000)
        }
    }
}
