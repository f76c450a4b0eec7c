import QtQuick

// Stands in for HomePageState under the home cards: the same properties, set by the test, and
// the operations the cards call, counted instead of run.
QtObject {
    property bool loading: false
    property string error: ""
    property bool hasSubscribe: true
    property bool hasPlan: true
    property var card: ({})
    property bool coreRunning: false
    property bool systemProxyOn: false
    property bool tunOn: false
    property bool tunToggling: false
    property string selectedNode: ""
    property var groupNodes: []
    property int selectedLatency: -1
    property bool latencyLoading: false
    property bool refreshing: false
    property bool refreshingSubscribe: false
    property bool noNodes: false
    property string leftOutText: ""
    property string selectorText: ""
    property var notices: []
    property int noticeIndex: 0
    property bool noticePaused: false
    property string uploadRateText: "0.00 B/s"
    property string downloadRateText: "0.00 B/s"
    property bool speedTesting: false
    property int nodeSort: 0
    // The rows NodeListModel gives the node sheet: name, label, latency, selected, status,
    // latencyText, pending; and the running test's progress.
    property ListModel nodeModel: ListModel {
        property int testDone: 0
        property int testTotal: 0
    }

    signal noticeAdvanceRequested(int page)

    // Operation name → how often the cards called it.
    property var calls: ({})
    function count(name) { return calls[name] ?? 0 }
    function record(name) {
        const next = Object.assign({}, calls)
        next[name] = (next[name] ?? 0) + 1
        calls = next
    }

    function reload() { record("reload") }
    function alreadyPurchased() { record("alreadyPurchased") }
    function toggleHttpProxy() { record("toggleHttpProxy") }
    function toggleTunMode() { record("toggleTunMode") }
    function renewPlan() { record("renewPlan") }
    function resetTraffic() { record("resetTraffic") }
    function pauseNoticeTimer() { record("pauseNoticeTimer") }
    function resumeNoticeTimer() { record("resumeNoticeTimer") }
    function speedTestAll() { record("speedTestAll") }
}
