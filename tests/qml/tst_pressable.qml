import QtQuick
import QtTest
import Corvana

Item {
    id: root
    width: 400
    height: 300

    Component {
        id: pressableComponent
        Pressable {
            x: 20; y: 20
            Rectangle { implicitWidth: 200; implicitHeight: 80; color: "transparent" }
        }
    }

    TestCase {
        name: "Pressable"
        when: windowShown

        function make(props) {
            return createTemporaryObject(pressableComponent, root, props)
        }

        function test_withoutActionIsInert() {
            const p = make({})
            const area = findChild(p, "pressArea")
            verify(!p.active)
            compare(area.cursorShape, Qt.ArrowCursor)
            mousePress(p, 100, 40)
            // Nothing takes the press, so no press effect can start.
            verify(!area.pressed)
            compare(p.pressProgress, 0)
            compare(p.contentItem.parent.scale, 1)
            mouseRelease(p, 100, 40)
        }

        function test_disabledWithActionIsInert() {
            let taps = 0
            const p = make({ action: () => ++taps, enabled: false })
            verify(!p.active)
            mouseClick(p, 100, 40)
            compare(taps, 0)
            compare(p.pressProgress, 0)
        }

        function test_pressShrinksAndReleaseRecovers() {
            let taps = 0
            const p = make({ action: () => ++taps })
            compare(findChild(p, "pressArea").cursorShape, Qt.PointingHandCursor)
            // A transparent spot of the child still counts.
            mousePress(p, 5, 5)
            tryVerify(() => p.pressProgress === 1, 500)
            fuzzyCompare(p.contentItem.parent.scale, 0.965, 1e-6)
            mouseRelease(p, 5, 5)
            compare(taps, 1)
            verify(p.pressProgress > 0.5) // recovery takes 120 ms, not an instant jump
            tryCompare(p, "pressProgress", 0, 500)
            compare(p.contentItem.parent.scale, 1)
        }

        function test_goingInactiveWhilePressedRecovers() {
            const p = make({ action: () => {} })
            mousePress(p, 100, 40)
            tryVerify(() => p.pressProgress > 0.5, 500)
            p.action = null
            tryCompare(p, "pressProgress", 0, 500)
            mouseRelease(p, 100, 40)
        }

        function test_keysPressAndRunTheActionOnRelease_data() {
            return [
                { tag: "space", key: Qt.Key_Space },
                { tag: "return", key: Qt.Key_Return },
                { tag: "enter", key: Qt.Key_Enter }
            ]
        }

        function test_keysPressAndRunTheActionOnRelease(data) {
            let taps = 0
            const p = make({ action: () => ++taps })
            verify(p.activeFocusOnTab)
            p.forceActiveFocus(Qt.TabFocusReason)
            keyPress(data.key)
            // Held down: pressed and sinking, but nothing runs yet.
            verify(p.pressed)
            tryVerify(() => p.pressProgress > 0.5, 500)
            compare(taps, 0)
            keyRelease(data.key)
            compare(taps, 1)
            verify(!p.pressed)
            tryCompare(p, "pressProgress", 0, 500)
        }

        function test_otherKeysDoNothing() {
            let taps = 0
            const p = make({ action: () => ++taps })
            p.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Escape)
            compare(taps, 0)
            compare(p.pressProgress, 0)
        }

        function test_inertPressableIsNoTabStop() {
            let taps = 0
            const inert = make({})
            verify(!inert.activeFocusOnTab)
            compare(inert.Accessible.role, Accessible.Grouping)
            const disabled = make({ action: () => ++taps, enabled: false })
            verify(!disabled.activeFocusOnTab)
            disabled.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            compare(taps, 0)
            const live = make({ action: () => ++taps })
            compare(live.Accessible.role, Accessible.Button)
        }

        function test_ringFollowsTheWayFocusCame() {
            const p = make({ action: () => {} })
            p.forceActiveFocus(Qt.TabFocusReason)
            verify(p.keyboardFocus)
            verify(p.focusRing.visible)
            p.focus = false
            root.forceActiveFocus()
            verify(!p.keyboardFocus)
            mousePress(p, 100, 40)
            verify(p.activeFocus)
            verify(!p.keyboardFocus)
            verify(!p.focusRing.visible)
            mouseRelease(p, 100, 40)
            root.forceActiveFocus()
            p.forceActiveFocus(Qt.BacktabFocusReason)
            verify(p.keyboardFocus)
        }

        function test_childTakesPressableSize() {
            const p = make({ action: () => {}, width: 300 })
            compare(p.height, 80)
            compare(p.contentItem.width, 300)
        }
    }
}
