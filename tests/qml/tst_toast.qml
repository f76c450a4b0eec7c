import QtQuick
import QtTest
import Corvana

Item {
    id: root
    width: 400
    height: 647

    // What lies under a toast: a page's back arrow at the top edge.
    MouseArea {
        id: under
        property int presses: 0
        x: 0; y: 0; width: root.width; height: 120
        onClicked: presses += 1
    }

    Component {
        id: sheetContent
        Rectangle { width: 300; height: 300; color: "steelblue" }
    }

    ToastOverlay { id: overlay }

    TestCase {
        name: "Toast"
        when: windowShown

        function cards() {
            const list = []
            for (let i = 0; i < overlay.children.length; ++i)
                if (overlay.children[i].message !== undefined)
                    list.push(overlay.children[i])
            return list
        }

        function cleanup() {
            for (const card of cards())
                card.destroy()
            wait(0)
        }

        // The panel's error message is outside text: markup in it stays characters.
        function test_messageIsPlainText() {
            AppToast.error("<img src='http://127.0.0.1:9/x'><b>bad</b> request")
            const card = cards()[0]
            verify(card)
            let shown = null
            const walk = item => {
                if (item.text === card.message && item.textFormat !== undefined)
                    shown = item
                for (let i = 0; i < item.children.length; ++i)
                    walk(item.children[i])
            }
            walk(card)
            verify(shown)
            compare(shown.textFormat, Text.PlainText)
        }

        function test_tapDuringEntranceDismissesAtOnce() {
            AppToast.info("hello")
            const card = cards()[0]
            verify(card)
            tryVerify(() => card.progress > 0, 1000)
            const reached = card.progress
            mouseClick(card, card.width / 2, card.height / 2)
            verify(card.leaving)
            verify(card.progress <= reached)
            tryVerify(() => cards().length === 0, 1000)
        }

        // Lower bounds only: a loaded machine may run timers late, never early beyond
        // the coarse-timer margin.
        function test_errorToastsKeepTheirOwnTimers() {
            const t0 = Date.now()
            AppToast.error("first")
            const first = cards()[0]
            let firstLeft = -1, secondLeft = -1, secondShown = -1
            first.leavingChanged.connect(() => firstLeft = Date.now() - t0)
            wait(1000)
            AppToast.error("second")
            secondShown = Date.now() - t0
            const second = cards()[1]
            compare(first.duration, 4000)
            second.leavingChanged.connect(() => secondLeft = Date.now() - t0)
            // The newest lies on top of the older one.
            let firstAt = -1, secondAt = -1
            for (let i = 0; i < overlay.children.length; ++i) {
                if (overlay.children[i] === first) firstAt = i
                if (overlay.children[i] === second) secondAt = i
            }
            verify(secondAt > firstAt)
            tryVerify(() => secondLeft >= 0, 10000)
            verify(firstLeft >= 3700)                 // the second toast did not cut it short
            verify(secondLeft - secondShown >= 3700)  // nor did the first one's exit end it
            verify(secondLeft > firstLeft)
            tryVerify(() => cards().length === 0, 2000)
        }

        // A tap on a toast reaches what lies under it (and still sends the toast away).
        function test_tapGoesThroughToWhatLiesUnder() {
            under.presses = 0
            AppToast.info("over the back arrow")
            const card = cards()[0]
            tryCompare(card, "progress", 1, 1000)
            const at = card.mapToItem(root, 30, card.height / 2)
            verify(at.y < under.height)
            mouseClick(root, at.x, at.y)
            compare(under.presses, 1)
            tryVerify(() => cards().length === 0, 1000)
        }

        // Over an open sheet the toast draws above the sheet's dimming, in its own colours.
        function test_drawnAboveAnOpenSheet() {
            const sheet = BottomSheets.showAppBottomSheet(root, sheetContent, {})
            tryVerify(() => sheet.opened, 1000)
            AppToast.info("above the sheet")
            const card = cards()[0]
            tryCompare(card, "progress", 1, 1000)
            wait(50)
            const at = card.mapToItem(root, 8, card.height / 2)
            const image = grabImage(root)
            const pixel = image.pixel(at.x, at.y)
            // The info background of the light theme, #E3F2FD, not darkened by the scrim.
            verify(Qt.colorEqual(pixel, "#E3F2FD"), "pixel " + pixel)
            // While the window beside the card is dimmed by the sheet.
            verify(!Qt.colorEqual(image.pixel(at.x, card.mapToItem(root, 0, card.height).y + 40), "#FFFFFF"))
            sheet.close()
            tryVerify(() => !sheet.visible, 2000)
        }

        function test_kindsHaveTheirDurations() {
            AppToast.success("ok")
            AppToast.info("note")
            const [success, info] = cards()
            compare(success.duration, 3000)
            compare(info.duration, 3000)
            compare(String(success.foreground), "#2e7d32")
        }
    }
}
