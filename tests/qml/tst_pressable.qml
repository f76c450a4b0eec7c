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

        function test_childTakesPressableSize() {
            const p = make({ action: () => {}, width: 300 })
            compare(p.height, 80)
            compare(p.contentItem.width, 300)
        }
    }
}
