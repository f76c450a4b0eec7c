import QtQuick
import QtTest
import Corvana
import "finders.js" as Find

Item {
    id: root
    width: 400
    height: 600

    Component {
        id: confirmComponent
        ConfirmSheet {}
    }

    TestCase {
        name: "ConfirmSheet"
        when: windowShown

        function open() {
            const sheet = BottomSheets.showAppBottomSheet(root, confirmComponent, {
                title: "Cancel order",
                message: "Once cancelled, this order can no longer be paid.",
                confirmText: "Cancel order",
                declineText: "Keep order"
            })
            tryVerify(() => sheet.opened, 1000)
            return sheet
        }

        // Only the action button confirms; the way out and a dismissal close without it, and
        // the answer is known before the sheet has finished closing.
        function test_onlyTheActionConfirms_data() {
            return [
                { tag: "action", button: "confirmButton", confirmed: 1 },
                { tag: "way out", button: "declineButton", confirmed: 0 },
                { tag: "dismissed", button: "", confirmed: 0 },
            ]
        }

        function test_onlyTheActionConfirms(data) {
            const sheet = open()
            const body = sheet.contentObject
            verify(Find.textItem(body, "Once cancelled, this order can no longer be paid."))
            compare(Find.byName(body, "declineButton").text, "Keep order")
            let confirmed = 0
            let confirmedBeforeFinish = -1
            body.confirmed.connect(() => ++confirmed)
            sheet.finished.connect(() => confirmedBeforeFinish = confirmed)
            if (data.button.length > 0)
                mouseClick(Find.byName(body, data.button))
            else
                sheet.close()
            tryVerify(() => confirmedBeforeFinish !== -1, 2000)
            compare(confirmed, data.confirmed)
            compare(confirmedBeforeFinish, data.confirmed)
        }
    }
}
