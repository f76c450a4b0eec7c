import QtQuick
import QtTest
import Corvana

// The settings controls from the keyboard: the pill switch and the segmented picker.
Item {
    id: root
    width: 400
    height: 300

    Component {
        id: switchComponent
        PillSwitch {
            x: 20
            y: 20
            property int flips: 0
            onToggled: { ++flips; checked = !checked }
        }
    }
    Component {
        id: pickerComponent
        SegmentedPicker {
            x: 20
            y: 100
            accessibleName: "Theme"
            options: [{ label: "Auto", icon: "" }, { label: "Light", icon: "" }, { label: "Dark", icon: "" }]
            onPicked: index => currentIndex = index
        }
    }

    TestCase {
        name: "KeyboardControls"
        when: windowShown

        function test_switchFlipsWithSpaceAndEnter() {
            const s = createTemporaryObject(switchComponent, root)
            verify(s.activeFocusOnTab)
            s.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            compare(s.flips, 1)
            verify(s.checked)
            compare(s.Accessible.checked, true)
            keyClick(Qt.Key_Return)
            compare(s.flips, 2)
            verify(!s.checked)
        }

        function test_busyOrLockedSwitchIgnoresKeys_data() {
            return [{ tag: "busy", busy: true, interactive: true }, { tag: "locked", busy: false, interactive: false }]
        }

        function test_busyOrLockedSwitchIgnoresKeys(data) {
            const s = createTemporaryObject(switchComponent, root, { busy: data.busy, interactive: data.interactive })
            verify(!s.activeFocusOnTab)
            s.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            compare(s.flips, 0)
        }

        function test_pickerMovesWithArrowsAndStopsAtTheEnds() {
            const p = createTemporaryObject(pickerComponent, root)
            verify(p.activeFocusOnTab)
            p.forceActiveFocus(Qt.TabFocusReason)
            compare(p.Accessible.name, "Theme")
            keyClick(Qt.Key_Left)
            compare(p.currentIndex, 0)
            keyClick(Qt.Key_Right)
            compare(p.currentIndex, 1)
            compare(p.Accessible.description, "Light")
            keyClick(Qt.Key_Right)
            keyClick(Qt.Key_Right)
            compare(p.currentIndex, 2)
            keyClick(Qt.Key_Left)
            compare(p.currentIndex, 1)
        }

        function test_busyPickerIgnoresArrows() {
            const p = createTemporaryObject(pickerComponent, root, { busy: true })
            p.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Right)
            compare(p.currentIndex, 0)
        }
    }
}
