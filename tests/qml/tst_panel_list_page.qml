import QtQuick
import QtQuick.Controls.Basic as Basic
import QtTest
import Corvana
import "finders.js" as Find

// The page every panel list (orders, tickets, traffic log) is built on: what it shows while a
// load runs, after one failed, for no records and for records, and what the keyboard and the
// retry do.
Item {
    id: root
    width: 400
    height: 600

    Component {
        id: pageComponent
        PanelListPage {
            id: page
            property int reloads: 0
            property var opened: []
            width: 400
            height: 600
            title: "My records"
            emptyText: "No records yet"
            reloadAction: () => ++page.reloads
            delegate: Pressable {
                required property var modelData
                objectName: "record_" + modelData.id
                x: 16
                width: page.list.width - 32
                height: 48
                activeFocusOnTab: false
                action: () => page.opened.push(modelData.id)
                Text { text: modelData.label }
            }
        }
    }

    Component {
        id: stackComponent
        Basic.StackView {
            anchors.fill: parent
            initialItem: Item {}
        }
    }

    TestCase {
        name: "PanelListPage"
        when: windowShown

        readonly property var twoRecords: [{ id: 1, label: "First" }, { id: 2, label: "Second" }]

        function test_whatEachStateShows_data() {
            return [
                // The records of the last load stay under the spinner.
                { tag: "loading", loading: true, error: "", records: twoRecords,
                  spinner: true, list: false, placeholder: "", retry: false, rows: 2 },
                { tag: "failed load", loading: false, error: "The panel is busy", records: twoRecords,
                  spinner: false, list: true, placeholder: "The panel is busy", retry: true, rows: 0 },
                { tag: "no records", loading: false, error: "", records: [],
                  spinner: false, list: true, placeholder: "No records yet", retry: false, rows: 0 },
                { tag: "records", loading: false, error: "", records: twoRecords,
                  spinner: false, list: true, placeholder: "", retry: false, rows: 2 },
            ]
        }

        function test_whatEachStateShows(data) {
            const page = createTemporaryObject(pageComponent, root,
                                               { loading: data.loading, error: data.error, records: data.records })
            verify(page)
            verify(Find.textItem(page, "My records"), "the bar shows the title")
            compare(Find.shown(Find.byName(page, "spinner")), data.spinner)
            compare(page.list.visible, data.list)
            tryCompare(page.list, "count", data.rows)
            const placeholder = Find.byName(page, "listState")
            verify(placeholder)
            compare(Find.shown(placeholder), data.placeholder.length > 0)
            if (data.placeholder.length > 0)
                verify(Find.textItem(placeholder, data.placeholder), data.placeholder)
            compare(Find.shown(Find.byName(placeholder, "retryButton")), data.retry)
            if (data.list && data.rows > 0) {
                // The rows are made at the list's next layout.
                tryVerify(() => Find.textItem(page.list, "First") && Find.textItem(page.list, "Second"))
            }
        }

        function test_retryReloads() {
            const page = createTemporaryObject(pageComponent, root, { error: "The panel is busy" })
            const retry = Find.byName(page, "retryButton")
            verify(Find.shown(retry))
            mouseClick(retry)
            compare(page.reloads, 1)
            // The answer arrives: the records replace the error.
            page.error = ""
            page.records = twoRecords
            tryCompare(page.list, "count", 2)
            verify(!Find.shown(Find.byName(page, "listState")))
        }

        // One Tab stop for the list; the arrows move along it and Enter opens the current row.
        function test_keyboardWalksTheList() {
            const page = createTemporaryObject(pageComponent, root, { records: twoRecords })
            tryCompare(page.list, "count", 2)
            verify(page.list.activeFocusOnTab)
            page.list.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Down)
            compare(page.list.currentIndex, 1)
            keyClick(Qt.Key_Return)
            compare(page.opened, [2])
            keyClick(Qt.Key_Up)
            keyClick(Qt.Key_Space)
            compare(page.opened, [2, 1])
        }

        function test_rowsOfTheirOwnLeaveTheListOutOfTheTabChain() {
            const page = createTemporaryObject(pageComponent, root, { records: twoRecords, listTabStop: false })
            tryCompare(page.list, "count", 2)
            verify(!page.list.activeFocusOnTab)
        }

        function test_backPopsThePage() {
            const stack = createTemporaryObject(stackComponent, root)
            const page = stack.push(pageComponent)
            tryCompare(stack, "busy", false)
            compare(stack.depth, 2)
            mouseClick(Find.byName(page, "backButton"))
            tryCompare(stack, "depth", 1)
        }
    }
}
