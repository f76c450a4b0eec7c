import QtQuick
import QtTest
import Corvana

Item {
    id: root
    width: 300
    height: 500

    Component {
        id: refreshableList
        Item {
            property alias list: list
            property alias header: header
            anchors.fill: parent
            ListView {
                id: list
                y: 50
                width: parent.width
                height: 400
                model: 30
                delegate: Rectangle { width: ListView.view.width; height: 40 }
            }
            PullRefreshHeader {
                id: header
                flickable: list
                resultMs: 100
            }
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "PullRefreshHeader"
        when: windowShown

        // Drags the list down by `distance` in small steps, as a finger would, without letting go.
        function pull(list, distance) {
            mousePress(list, 150, 20)
            for (let d = 10; d <= distance; d += 10) {
                mouseMove(list, 150, 20 + d)
                wait(5)
            }
        }

        // The refresh keys refresh the list on screen, and only that one.
        function test_refreshKeys_data() {
            return [
                { tag: "F5", key: Qt.Key_F5, modifiers: Qt.NoModifier },
                { tag: "Ctrl+R", key: Qt.Key_R, modifiers: Qt.ControlModifier },
            ]
        }
        function test_refreshKeys(data) {
            const page = createTemporaryObject(refreshableList, root)
            const spy = createTemporaryObject(spyComponent, root, { target: page.header, signalName: "refreshRequested" })
            page.list.forceActiveFocus()
            keyClick(data.key, data.modifiers)
            compare(spy.count, 1)
            compare(page.header.phase, PullRefreshHeader.Phase.Refreshing)
            page.header.endRefresh(true)
            tryCompare(page.header, "phase", PullRefreshHeader.Phase.Idle, 2000)

            page.visible = false
            keyClick(data.key, data.modifiers)
            compare(spy.count, 1)
        }

        function test_pullBelowThresholdDoesNotRefresh() {
            const page = createTemporaryObject(refreshableList, root)
            const spy = createTemporaryObject(spyComponent, root, { target: page.header, signalName: "refreshRequested" })
            pull(page.list, 60)
            compare(page.header.phase, PullRefreshHeader.Phase.Pulling)
            compare(findChild(page.header, "refreshLabel").text, "common.pull_refresh")
            mouseRelease(page.list, 150, 80)
            compare(spy.count, 0)
            tryCompare(page.header, "pullDistance", 0, 2000)
            compare(page.header.phase, PullRefreshHeader.Phase.Idle)
        }

        function test_releaseWhenArmedRefreshes_data() {
            return [
                { tag: "done", result: true, phase: PullRefreshHeader.Phase.Done, label: "common.refresh_done", stamped: true },
                { tag: "failed", result: false, phase: PullRefreshHeader.Phase.Failed, label: "common.refresh_failed", stamped: false },
                { tag: "no more", result: PullRefreshHeader.Phase.NoMore, phase: PullRefreshHeader.Phase.NoMore, label: "common.no_more", stamped: true },
            ]
        }

        function test_releaseWhenArmedRefreshes(data) {
            const page = createTemporaryObject(refreshableList, root)
            const spy = createTemporaryObject(spyComponent, root, { target: page.header, signalName: "refreshRequested" })
            const label = findChild(page.header, "refreshLabel")
            pull(page.list, 200)
            compare(page.header.phase, PullRefreshHeader.Phase.Armed)
            compare(label.text, "common.release_refresh")
            mouseRelease(page.list, 150, 220)
            compare(spy.count, 1)
            compare(label.text, "common.refreshing")
            // The content rests below the header while the load runs.
            tryCompare(page.header, "pullDistance", page.header.extent, 2000)

            page.header.endRefresh(data.result)
            compare(page.header.phase, data.phase)
            compare(label.text, data.label)
            compare(findChild(page.header, "lastUpdateLabel").visible, data.stamped)
            tryCompare(page.header, "phase", PullRefreshHeader.Phase.Idle, 1000)
            tryCompare(page.header, "pullDistance", 0, 2000)
        }

        function test_actionReturningThenableEndsRefresh() {
            const page = createTemporaryObject(refreshableList, root)
            let resolve
            page.header.refreshAction = () => new Promise(r => { resolve = r })
            page.header.beginRefresh()
            compare(page.header.phase, PullRefreshHeader.Phase.Refreshing)
            // A second request while one runs is ignored.
            page.header.beginRefresh()
            resolve(true)
            tryCompare(page.header, "phase", PullRefreshHeader.Phase.Done, 500)
        }
    }
}
