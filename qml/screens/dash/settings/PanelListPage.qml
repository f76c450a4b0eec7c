import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Corvana

// A page of the user's records at the panel (orders, tickets, traffic), pushed over the
// dashboard: the bar, a spinner while a load runs, the records, and in their place the
// panel's error with a retry or the empty text. A pull on the list refreshes it.
//
//     PanelListPage {
//         title: qsTr("ticket.title")
//         loading: tickets.loading
//         error: tickets.error
//         emptyText: qsTr("ticket.no_tickets")
//         records: tickets.tickets
//         reloadAction: () => tickets.reload()
//         delegate: ...
//     }
//
// The page calls endRefresh(ok) when a load ends. `actions` go to the bar; children are laid
// over the list (a focus ring, say). Pops itself on back.
Rectangle {
    id: root
    property string title
    property alias divider: bar.divider
    property alias actions: bar.actions
    property bool loading: false
    // The panel's message of the last failed load; the records are hidden while it is set.
    property string error
    property string emptyText
    property var records: []
    property alias delegate: list.delegate
    property var reloadAction: null
    property alias listObjectName: list.objectName
    property alias listTopMargin: list.topMargin
    // One Tab stop for the whole list (the arrows walk it, Enter runs the current row's
    // action); off where every row is a Tab stop of its own.
    property bool listTabStop: true
    readonly property alias list: list
    default property alias overlays: area.data
    color: Theme.scaffold

    function back() { if (Basic.StackView.view) Basic.StackView.view.pop() }
    function endRefresh(ok) { pull.endRefresh(ok) }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PageBar {
            id: bar
            title: root.title
            onBack: root.back()
        }

        Item {
            id: area
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyRing {
                objectName: "spinner"
                anchors.centerIn: parent
                size: 32
                visible: root.loading
            }

            ListView {
                id: list
                anchors.fill: parent
                visible: !root.loading
                clip: true
                spacing: 10
                topMargin: 12
                bottomMargin: 24
                model: root.error.length > 0 ? [] : root.records
                Basic.ScrollBar.vertical: Basic.ScrollBar { policy: Basic.ScrollBar.AsNeeded }
                activeFocusOnTab: root.listTabStop && ((visible && count > 0) || activeFocus)
                keyNavigationEnabled: true
                Accessible.role: Accessible.List
                Accessible.name: root.title
                Keys.onPressed: event => {
                    if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter && event.key !== Qt.Key_Space)
                        return
                    if (currentItem && typeof currentItem.action === "function") {
                        currentItem.action()
                        event.accepted = true
                    }
                }

                // Inside the list, so a pull refreshes the error and the empty list too.
                header: Item {
                    width: list.width
                    height: root.error.length > 0 || list.count === 0 ? 300 : 0
                    SupportListState {
                        objectName: "listState"
                        visible: parent.height > 0
                        text: root.error.length > 0 ? root.error : root.emptyText
                        retry: root.error.length > 0
                        onRetryRequested: root.reloadAction()
                    }
                }
            }

            PullRefreshHeader {
                id: pull
                flickable: list
                refreshAction: root.reloadAction
            }
        }
    }
}
