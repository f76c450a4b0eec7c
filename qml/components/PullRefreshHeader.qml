import QtQuick

// The pull-to-refresh header shared by every refreshable list. Put it beside a Flickable or
// ListView and point `flickable` at it; it hangs above the content while the user pulls,
// holds the content down while the screen's load runs, then reports how it went.
//
//     PullRefreshHeader {
//         flickable: list
//         refreshAction: () => state.load()   // may return a QmlTask or a thenable
//     }
//
// When the action returns nothing, the screen calls endRefresh(result) itself. F5 and Ctrl+R
// refresh the list that is on screen.
Item {
    id: header

    enum Phase { Idle, Pulling, Armed, Refreshing, Done, Failed, NoMore }

    property Flickable flickable: null
    property var refreshAction: null
    // Pull distance that arms the refresh.
    property real threshold: 64
    property int phase: PullRefreshHeader.Phase.Idle
    // When the last refresh succeeded; invalid until then.
    property var lastUpdated: null
    // How long a finished state stays before the header folds away.
    property int resultMs: 900
    signal refreshRequested()

    readonly property real pullDistance: flickable ? Math.max(0, -(flickable.contentY - flickable.originY)) : 0
    readonly property bool _hasLastUpdate: lastUpdated instanceof Date && !isNaN(lastUpdated.getTime())
    readonly property string label: {
        switch (phase) {
        case PullRefreshHeader.Phase.Armed: return qsTr("common.release_refresh")
        case PullRefreshHeader.Phase.Refreshing: return qsTr("common.refreshing")
        case PullRefreshHeader.Phase.Done: return qsTr("common.refresh_done")
        case PullRefreshHeader.Phase.Failed: return qsTr("common.refresh_failed")
        case PullRefreshHeader.Phase.NoMore: return qsTr("common.no_more")
        default: return qsTr("common.pull_refresh")
        }
    }
    readonly property string lastUpdateText: _hasLastUpdate
        ? qsTr("common.last_update") + " " + Qt.formatTime(lastUpdated, "HH:mm") : ""

    x: flickable ? flickable.x : 0
    width: flickable ? flickable.width : 0
    // Height of the header once fully shown; while pulling only the uncovered part shows.
    readonly property real extent: 60
    y: flickable ? flickable.y : 0
    height: Math.min(pullDistance, extent * 2)
    visible: height > 0.5
    clip: true
    z: 1

    function endRefresh(result) {
        if (phase !== PullRefreshHeader.Phase.Refreshing)
            return
        if (result === PullRefreshHeader.Phase.NoMore)
            phase = PullRefreshHeader.Phase.NoMore
        else if (result === false || result === PullRefreshHeader.Phase.Failed)
            phase = PullRefreshHeader.Phase.Failed
        else
            phase = PullRefreshHeader.Phase.Done
        if (phase !== PullRefreshHeader.Phase.Failed)
            lastUpdated = new Date()
        foldTimer.restart()
    }

    // Starts a refresh as if the user had pulled; for retry buttons and first loads.
    function beginRefresh() {
        if (phase === PullRefreshHeader.Phase.Refreshing)
            return
        foldTimer.stop()
        phase = PullRefreshHeader.Phase.Refreshing
        if (flickable) {
            flickable.topMargin = extent
            if (flickable.contentY - flickable.originY > -extent)
                flickable.contentY = flickable.originY - extent
        }
        refreshRequested()
        if (typeof refreshAction !== "function")
            return
        const pending = refreshAction()
        if (pending && typeof pending.then === "function")
            pending.then(value => header.endRefresh(value === false ? false : true),
                         () => header.endRefresh(false))
    }

    function _fold() {
        phase = PullRefreshHeader.Phase.Idle
        if (!flickable)
            return
        flickable.topMargin = 0
        flickable.returnToBounds()
    }

    function _track() {
        if (!flickable || !flickable.dragging)
            return
        if (phase !== PullRefreshHeader.Phase.Idle && phase !== PullRefreshHeader.Phase.Pulling
                && phase !== PullRefreshHeader.Phase.Armed)
            return
        phase = pullDistance >= threshold ? PullRefreshHeader.Phase.Armed
              : pullDistance > 0 ? PullRefreshHeader.Phase.Pulling : PullRefreshHeader.Phase.Idle
    }

    onPullDistanceChanged: _track()

    Connections {
        target: header.flickable
        function onDraggingChanged() {
            if (header.flickable.dragging)
                return header._track()
            if (header.phase === PullRefreshHeader.Phase.Armed)
                header.beginRefresh()
            else if (header.phase === PullRefreshHeader.Phase.Pulling)
                header.phase = PullRefreshHeader.Phase.Idle
        }
    }

    // The desktop's refresh keys do what pulling does, for the list on screen only: a page
    // under another, or a tab not shown, has its list hidden.
    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        enabled: header.flickable !== null && header.flickable.visible
        onActivated: header.beginRefresh()
    }

    Timer {
        id: foldTimer
        interval: header.resultMs
        onTriggered: header._fold()
    }

    // The bottom edge of the header rides on the top of the content.
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height - header.extent + (header.extent - height) / 2
        spacing: 10

        Item {
            width: 22
            height: 22
            anchors.verticalCenter: parent.verticalCenter

            Icon {
                anchors.centerIn: parent
                visible: header.phase !== PullRefreshHeader.Phase.Refreshing
                size: 22
                color: header.phase === PullRefreshHeader.Phase.Failed ? Theme.error
                     : header.phase === PullRefreshHeader.Phase.Done ? Theme.green : Theme.textMuted
                name: header.phase === PullRefreshHeader.Phase.Done ? "check_circle"
                    : header.phase === PullRefreshHeader.Phase.Failed ? "error_outline"
                    : header.phase === PullRefreshHeader.Phase.NoMore ? "inbox" : "arrow_downward"
                // The arrow turns up once letting go would refresh.
                rotation: header.phase === PullRefreshHeader.Phase.Armed ? 180 : 0
                Behavior on rotation { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
            }

            CircularProgress {
                anchors.fill: parent
                visible: header.phase === PullRefreshHeader.Phase.Refreshing
                strokeWidth: 2.5
                progress: 0.28
                animated: false
                RotationAnimator on rotation {
                    running: header.phase === PullRefreshHeader.Phase.Refreshing
                    from: 0; to: 360; duration: 900; loops: Animation.Infinite
                }
            }
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                objectName: "refreshLabel"
                textFormat: Text.PlainText
                text: header.label
                color: Theme.textColor
                font.pixelSize: 14
                font.weight: Font.Medium
            }
            Text {
                objectName: "lastUpdateLabel"
                textFormat: Text.PlainText
                visible: text.length > 0
                text: header.lastUpdateText
                color: Theme.textMuted
                font.pixelSize: 12
            }
        }
    }
}
