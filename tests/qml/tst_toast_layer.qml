import QtQuick
import QtTest
import Corvana

Item {
    id: root
    width: 400
    height: 600

    property int contentClicks: 0

    // Page content under the toast layer: it must still take clicks while no sheet is open.
    MouseArea {
        anchors.fill: parent
        onClicked: root.contentClicks++
    }

    ToastOverlay { id: toasts }

    Component {
        id: sheetContent
        Rectangle { width: 300; height: 200; color: "steelblue" }
    }

    TestCase {
        name: "ToastLayer"
        when: windowShown

        function cleanup() {
            for (let i = toasts.children.length - 1; i >= 0; --i)
                if (toasts.children[i].message !== undefined)
                    toasts.children[i].destroy()
            wait(0)
        }

        function test_layerCoversTheWindowAbovePopups() {
            compare(toasts.parent, root.Window.window.contentItem)
            compare(toasts.width, root.width)
            compare(toasts.height, root.height)
        }

        function test_contentBelowStillTakesClicks() {
            const before = root.contentClicks
            mouseClick(root, root.width / 2, root.height / 2)
            compare(root.contentClicks, before + 1)
        }

        // With a modal sheet open the window is dimmed; a toast drawn under the scrim would
        // come out darker than its own background.
        function test_toastIsDrawnAboveAnOpenSheet() {
            const sheet = BottomSheets.showAppBottomSheet(root, sheetContent, {})
            tryVerify(() => sheet.opened, 1000)
            const card = toasts.show(AppToast.Info, "above the sheet")
            tryCompare(card, "progress", 1, 1000)
            const x = card.x + card.width - 6
            const y = card.y + card.height / 2
            const pixel = grabImage(root).pixel(x, y)
            verify(Qt.colorEqual(pixel, "#E3F2FD"), "toast pixel is " + pixel)
            sheet.close()
            tryVerify(() => !sheet.visible, 1000)
        }

        // A toast with a button: pressing it runs the action once and the toast leaves; a
        // plain toast has no button.
        function test_actionToastRunsItsActionOnce() {
            let runs = 0
            const card = toasts.showAction(AppToast.Error, "taken over", "Restore", () => runs++)
            compare(card.duration, 8000)
            tryCompare(card, "progress", 1, 1000)
            const button = findChild(card, "toastAction")
            verify(button.visible)
            mouseClick(button, button.width / 2, button.height / 2)
            compare(runs, 1)
            verify(card.leaving)
            const plain = toasts.show(AppToast.Info, "plain")
            verify(!findChild(plain, "toastAction").visible)
        }

        function test_showUsesTheKindsDuration() {
            compare(toasts.show(AppToast.Error, "e").duration, 4000)
            compare(toasts.show(AppToast.Success, "s").duration, 3000)
        }
    }
}
