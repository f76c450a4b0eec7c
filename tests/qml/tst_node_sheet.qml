import QtQuick
import QtTest
import Corvana
import "finders.js" as Find

Item {
    id: root
    width: 420
    height: 700

    Component {
        id: sheetComponent
        NodeSheet {
            width: 400
            home: FakeHomeState {}
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "NodeSheet"
        when: windowShown

        function sheet(rows) {
            const view = createTemporaryObject(sheetComponent, root)
            for (const row of rows)
                view.home.nodeModel.append(row)
            waitForRendering(view)
            return view
        }

        function rowsOf(view) {
            const list = Find.byName(view, "nodeList")
            return Find.all(list.contentItem, it => it.selected !== undefined && it.label !== undefined && Find.shown(it))
                .sort((a, b) => a.y - b.y)
        }

        readonly property var three: [
            { name: "HK 01", label: "🇭🇰 HK 01", latency: 120, selected: false, status: 1, latencyText: "120 ms", pending: false },
            { name: "JP 02", label: "🇯🇵 JP 02", latency: 640, selected: true, status: 1, latencyText: "640 ms", pending: false },
            { name: "US 03", label: "🇺🇸 US 03", latency: 1800, selected: false, status: 1, latencyText: "1800 ms", pending: false },
        ]

        function test_rowsMarkTheSelectedNodeAndShowItsLatency() {
            const view = sheet(three)
            compare(Find.shownTexts(view).slice(0, 2), ["home.select_node", "3"])
            const rows = rowsOf(view)
            compare(rows.map(r => Find.shownTexts(r)[0]), ["🇭🇰 HK 01", "🇯🇵 JP 02", "🇺🇸 US 03"])
            compare(rows.map(r => Find.shownIcons(r)[0]), ["radio_button_unchecked", "check_circle", "radio_button_unchecked"])
            const selectedName = Find.textItem(rows[1], "🇯🇵 JP 02")
            compare(selectedName.font.bold, true)
            compare(String(selectedName.color), String(Theme.primary))
            compare(Find.textItem(rows[0], "🇭🇰 HK 01").font.bold, false)
            const levels = rows.map(r => Find.all(r, it => it.sweepStep !== undefined)[0].level)
            compare(levels, [5, 3, 1])
            compare(rows.map(r => Find.shownTexts(r)[1]), ["120 ms", "640 ms", "1800 ms"])
        }

        function test_timedOutRowsDifferFromUntestedOnes() {
            const view = sheet([
                { name: "A", label: "A", latency: 0, selected: false, status: 0, latencyText: "", pending: false },
                { name: "B", label: "B", latency: 0, selected: false, status: 2, latencyText: "home.latency_timeout", pending: false },
            ])
            const rows = rowsOf(view)
            // Not tested: five dim bars and no text.
            compare(Find.shownTexts(rows[0]), ["A"])
            verify(Find.shown(Find.all(rows[0], it => it.sweepStep !== undefined)[0]))
            compare(Find.shownIcons(rows[0]).indexOf("timer_off"), -1)
            // No answer in time: its own mark and word in the error colour instead of the bars.
            compare(Find.shownTexts(rows[1]), ["B", "home.latency_timeout"])
            compare(String(Find.textItem(rows[1], "home.latency_timeout").color), String(Theme.error))
            verify(Find.shownIcons(rows[1]).indexOf("timer_off") >= 0)
            verify(!Find.shown(Find.all(rows[1], it => it.sweepStep !== undefined)[0]))
        }

        function test_sortPickerWritesTheHomeSetting() {
            const view = sheet(three)
            const picker = Find.byName(view, "nodeSortPicker")
            compare(picker.currentIndex, 0)
            picker.picked(1)
            compare(view.home.nodeSort, 1)
            compare(picker.currentIndex, 1)
        }

        // Nodes the core would refuse: one line under the title, only while there are some.
        function test_leftOutNodesShowOneLine() {
            const view = sheet(three)
            const line = Find.byName(view, "leftOutLine")
            verify(!Find.shown(line))
            view.home.leftOutText = "已略过 2 个节点：混淆缺少密码；不支持的传输方式 xhttp"
            waitForRendering(view)
            verify(Find.shown(line))
            compare(line.text, "已略过 2 个节点：混淆缺少密码；不支持的传输方式 xhttp")
            compare(line.lineCount, 1)
            // Above the list, below the title.
            const list = Find.byName(view, "nodeList")
            verify(line.mapToItem(view, 0, 0).y < list.mapToItem(view, 0, 0).y)
            view.home.leftOutText = ""
            waitForRendering(view)
            verify(!Find.shown(line))
        }

        function test_tappingARowChoosesItsName() {
            const view = sheet(three)
            const spy = createTemporaryObject(spyComponent, root, { target: view, signalName: "chosen" })
            mouseClick(rowsOf(view)[2])
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "US 03")
        }

        function test_speedTest() {
            const view = sheet(three)
            const button = Find.byName(view, "speedTestButton")
            verify(Find.shown(button))
            mouseClick(button)
            compare(view.home.count("speedTestAll"), 1)

            view.home.nodeModel.testTotal = 3
            view.home.nodeModel.testDone = 1
            for (let i = 1; i < 3; ++i)
                view.home.nodeModel.setProperty(i, "pending", true)
            view.home.speedTesting = true
            tryCompare(button, "visible", false)
            compare(Find.byName(view, "speedTestProgress").text, "home.speed_test_progress")
            verify(Find.shown(Find.byName(view, "speedTestProgress")))
            const bars = rowsOf(view).map(r => Find.all(r, it => it.sweepStep !== undefined)[0])
            // The row with its result shows it; the others sweep until theirs arrives.
            compare(bars.map(b => b.testing), [false, true, true])
            compare(Find.shownTexts(rowsOf(view)[0])[1], "120 ms")
            compare(Find.shownTexts(rowsOf(view)[1]).length, 1)
            for (let i = 1; i < 3; ++i)
                view.home.nodeModel.setProperty(i, "pending", false)
            // A row can still be chosen while the test runs.
            const spy = createTemporaryObject(spyComponent, root, { target: view, signalName: "chosen" })
            mouseClick(rowsOf(view)[0])
            compare(spy.signalArguments[0][0], "HK 01")

            view.home.speedTesting = false
            tryCompare(button, "opacity", 1)
            verify(bars.every(b => !b.testing))
        }

        function test_enterChoosesTheCurrentRow() {
            const view = sheet(three)
            const spy = createTemporaryObject(spyComponent, root, { target: view, signalName: "chosen" })
            const list = Find.byName(view, "nodeList")
            list.forceActiveFocus()
            list.currentIndex = 0
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "JP 02")
        }
    }
}
