import QtQuick
import QtTest
import Corvana
import "finders.js" as Find

// The application picker as the rule editor opens it: inside a bottom sheet that hands the
// picker over once its content exists.
Item {
    id: root
    width: 400
    height: 700

    Component {
        id: pickerSheet
        AppPickerSheet {}
    }

    TestCase {
        name: "AppPickerSheet"
        when: windowShown

        function open(initialNames) {
            const picker = pickerFactory.create(false, initialNames)
            const sheet = BottomSheets.showAppBottomSheet(root, pickerSheet, { picker: picker }, true)
            tryVerify(() => sheet.opened && sheet.contentObject !== null, 2000)
            return { sheet: sheet, picker: picker, body: sheet.contentObject }
        }

        // It used to spin forever: the list was asked for before the picker arrived.
        function test_listsTheRunningProgramsOnceOpened() {
            const opened = open(["game.exe"])
            tryVerify(() => !opened.picker.loading, 2000)
            const list = Find.byName(opened.body, "pickerList")
            verify(list.visible)
            tryCompare(list, "count", 3)
            // Names passed in first, then the running ones, de-duplicated, in case-blind order.
            compare(opened.picker.visibleNames(), ["game.exe", "Chrome.exe", "steam.exe"])
            opened.sheet.close()
            tryVerify(() => !opened.sheet.visible, 2000)
        }

        function test_doneHandsBackTheTickedNames() {
            const opened = open(["game.exe"])
            tryVerify(() => !opened.picker.loading, 2000)
            let chosen = null
            opened.body.done.connect(names => chosen = names)
            opened.picker.toggle(2)
            opened.picker.toggle(0)
            mouseClick(Find.byName(opened.body, "pickerDone"))
            compare(chosen, ["steam.exe"])
            tryVerify(() => !opened.sheet.visible, 2000)
        }
    }
}
