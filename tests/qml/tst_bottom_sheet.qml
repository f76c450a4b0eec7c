import QtQuick
import QtTest
import Corvana

Item {
    id: root
    width: 400
    height: 600

    Component {
        id: tallContent
        Rectangle { property real contentHeight: 2000; width: 300; height: contentHeight; color: "steelblue" }
    }

    // Long content whose main button the frame keeps below the scrolling part.
    Component {
        id: pinnedContent
        Rectangle {
            property real contentHeight: 2000
            readonly property Item pinnedFooter: Rectangle {
                objectName: "pinned"
                implicitHeight: 48
                color: "orange"
            }
            width: 300
            height: contentHeight
            color: "steelblue"
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "BottomSheet"
        when: windowShown

        function open(props) {
            const sheet = BottomSheets.showAppBottomSheet(root, tallContent, props)
            tryVerify(() => sheet.opened, 1000)
            return sheet
        }

        function test_heightFollowsContentUpToLimit_data() {
            return [
                { tag: "tall", contentHeight: 2000, expected: 600 * 0.85 },
                // Handle block 40, content, bottom margin 16.
                { tag: "short", contentHeight: 120, expected: 40 + 120 + 16 },
            ]
        }

        function test_heightFollowsContentUpToLimit(data) {
            const sheet = open({ contentHeight: data.contentHeight })
            compare(sheet.height, data.expected)
            // Resting on the bottom edge of the window.
            compare(sheet.y + sheet.height, 600)
            compare(sheet.frame.flickable.interactive, data.contentHeight > data.expected)
            sheet.close()
            tryVerify(() => !sheet.visible, 1000)
        }

        function test_pinnedFooterStaysInView_data() {
            return [
                // Handle block 40, scrolling part, footer 12 + 48, bottom margin 16.
                { tag: "tall", contentHeight: 2000, expected: 600 * 0.85, scrolls: true },
                { tag: "short", contentHeight: 120, expected: 40 + 120 + 60 + 16, scrolls: false },
            ]
        }

        function test_pinnedFooterStaysInView(data) {
            const sheet = BottomSheets.showAppBottomSheet(root, pinnedContent, { contentHeight: data.contentHeight })
            tryVerify(() => sheet.opened, 1000)
            compare(sheet.height, data.expected)
            const footer = sheet.contentObject.pinnedFooter
            compare(footer.width, sheet.frame.flickable.width)
            const top = footer.mapToItem(root, 0, 0).y
            // Inside the window, below the scrolling part, above the bottom margin.
            compare(top + footer.height, 600 - 16)
            verify(top >= sheet.frame.flickable.mapToItem(root, 0, 0).y + sheet.frame.flickable.height)
            compare(sheet.frame.flickable.interactive, data.scrolls)
            sheet.close()
            tryVerify(() => !sheet.visible, 1000)
        }

        function test_dismissals_data() {
            return [ { tag: "escape" }, { tag: "scrim tap" }, { tag: "handle drag" } ]
        }

        function test_dismissals(data) {
            const sheet = open({ contentHeight: 200 })
            const spy = createTemporaryObject(spyComponent, root, { target: sheet, signalName: "finished" })
            if (data.tag === "escape")
                keyClick(Qt.Key_Escape)
            else if (data.tag === "scrim tap")
                mouseClick(root, 200, 20)
            else
                mouseDrag(sheet.frame.handle, 200, 20, 0, 200, Qt.LeftButton, Qt.NoModifier, 50)
            spy.wait(1000)
            compare(spy.count, 1)
        }

        function test_shortDragSnapsBack() {
            const sheet = open({ contentHeight: 300 })
            mouseDrag(sheet.frame.handle, 200, 20, 0, 40, Qt.LeftButton, Qt.NoModifier, 50)
            tryVerify(() => sheet.y + sheet.height === 600, 2000)
            verify(sheet.opened)
            sheet.close()
            tryVerify(() => !sheet.visible, 1000)
        }
    }
}
