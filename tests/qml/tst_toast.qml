import QtQuick
import QtTest
import Corvana

Item {
    id: root
    width: 400
    height: 647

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

        function test_tapDuringEntranceDismissesAtOnce() {
            AppToast.info("hello")
            const card = cards()[0]
            verify(card)
            wait(60)
            verify(card.progress > 0 && card.progress < 1)
            const reached = card.progress
            mouseClick(card, card.width / 2, card.height / 2)
            verify(card.leaving)
            verify(card.progress <= reached)
            tryVerify(() => cards().length === 0, 1000)
        }

        function test_errorToastsKeepTheirOwnTimers() {
            AppToast.error("first")
            wait(1000)
            AppToast.error("second")
            compare(cards().length, 2)
            const [first, second] = cards()
            compare(first.duration, 4000)
            // The newest lies on top of the older one.
            let firstAt = -1, secondAt = -1
            for (let i = 0; i < overlay.children.length; ++i) {
                if (overlay.children[i] === first) firstAt = i
                if (overlay.children[i] === second) secondAt = i
            }
            verify(secondAt > firstAt)
            wait(3300) // first: 4.3 s old and gone; second: 3.3 s old and still shown
            compare(cards().length, 1)
            verify(cards()[0] === second)
            verify(!second.leaving)
            tryVerify(() => cards().length === 0, 1500)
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
