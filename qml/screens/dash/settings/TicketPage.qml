import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Corvana

// The user's support tickets: the list, the sheet that opens a new one, and the conversation
// of each. Required: `panel` (PanelAccess). Pops itself on back.
Rectangle {
    id: page
    objectName: "ticketPage"
    color: Theme.scaffold
    required property PanelAccess panel
    signal showMessage(int kind, string text)

    readonly property TicketPageState form: ticketState
    property var createSheet: null
    property bool _leftForConversation: false

    function back() { if (Basic.StackView.view) Basic.StackView.view.pop() }

    function openCreateSheet() {
        const sheet = BottomSheets.showAppBottomSheet(page, createSheetContent, { form: ticketState }, true)
        sheet.finished.connect(() => { if (page && page.createSheet === sheet) page.createSheet = null })
        page.createSheet = sheet
    }

    function openTicket(id) {
        if (!Basic.StackView.view)
            return
        _leftForConversation = true
        Basic.StackView.view.push(detailPage, { panel: page.panel, ticketId: id })
    }

    // Back from a conversation: its replies or its closing change the list.
    Basic.StackView.onActivated: {
        if (_leftForConversation) {
            _leftForConversation = false
            ticketState.reload()
        }
    }

    TicketPageState {
        id: ticketState
        panel: page.panel
        onShowMessage: (kind, text) => page.showMessage(kind, text)
        onCreated: if (page.createSheet) page.createSheet.close()
    }
    Component.onCompleted: ticketState.reload()

    Component {
        id: createSheetContent
        TicketCreateSheet {}
    }
    Component {
        id: detailPage
        TicketDetailPage {
            onShowMessage: (kind, text) => page.showMessage(kind, text)
        }
    }

    readonly property var toneColors: [Theme.textMuted, "#22A06B", "#F59E0B"]

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PageBar {
            divider: true
            title: qsTr("ticket.title")
            onBack: page.back()
            BarIconButton {
                objectName: "addButton"
                visible: ticketState.canCreate
                iconName: "add"
                tip: qsTr("ticket.create")
                onClicked: page.openCreateSheet()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyRing {
                objectName: "spinner"
                anchors.centerIn: parent
                size: 32
                visible: ticketState.loading
            }

            ListView {
                id: list
                objectName: "ticketList"
                anchors.fill: parent
                visible: !ticketState.loading
                clip: true
                spacing: 10
                topMargin: 12
                bottomMargin: 24
                model: ticketState.error.length > 0 ? [] : ticketState.tickets
                Basic.ScrollBar.vertical: Basic.ScrollBar { policy: Basic.ScrollBar.AsNeeded }
                // One tab stop for the tickets: arrows move, Enter opens the current one.
                activeFocusOnTab: count > 0 || activeFocus
                keyNavigationEnabled: true
                Accessible.role: Accessible.List
                Accessible.name: qsTr("ticket.title")
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                        if (currentItem)
                            currentItem.action()
                        event.accepted = true
                    }
                }

                header: Item {
                    width: list.width
                    height: ticketState.error.length > 0 || list.count === 0 ? 300 : 0
                    SupportListState {
                        objectName: "listState"
                        visible: parent.height > 0
                        text: ticketState.error.length > 0 ? ticketState.error : qsTr("ticket.no_tickets")
                        retry: ticketState.error.length > 0
                        onRetryRequested: ticketState.reload()
                    }
                }

                delegate: Pressable {
                    id: card
                    required property var modelData
                    objectName: "ticket" + modelData.id
                    x: 16
                    width: list.width - 32
                    height: body.implicitHeight
                    action: () => page.openTicket(card.modelData.id)
                    activeFocusOnTab: false
                    focusRing.watched: list
                    focusRing.allowed: ListView.isCurrentItem
                    Accessible.name: card.modelData.subject + ", " + qsTr(card.modelData.statusKey) + ", " + card.modelData.time

                    AppCard {
                        id: body
                        padding: 14
                        ColumnLayout {
                            width: parent.width
                            spacing: 8
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 10
                                Text {
                                    Layout.fillWidth: true
                                    text: card.modelData.subject
                                    textFormat: Text.PlainText
                                    color: Theme.textColor
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 15
                                    font.weight: Font.DemiBold
                                    elide: Text.ElideRight
                                    maximumLineCount: 2
                                    wrapMode: Text.Wrap
                                }
                                Rectangle {
                                    readonly property color tone: page.toneColors[card.modelData.tone]
                                    objectName: "statusChip"
                                    implicitWidth: chip.implicitWidth + 16
                                    implicitHeight: chip.implicitHeight + 6
                                    radius: height / 2
                                    color: Qt.rgba(tone.r, tone.g, tone.b, Theme.dark ? 0.22 : 0.12)
                                    Text {
                                        id: chip
                                        textFormat: Text.PlainText
                                        anchors.centerIn: parent
                                        text: qsTr(card.modelData.statusKey)
                                        color: parent.tone
                                        font.family: Theme.fontFamily
                                        font.pixelSize: 12
                                        font.weight: Font.DemiBold
                                    }
                                }
                            }
                            RowLayout {
                                spacing: 4
                                Icon {
                                    name: "schedule"
                                    size: 14
                                    color: Theme.textMuted
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    text: card.modelData.time
                                    color: Theme.textMuted
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 12
                                }
                            }
                        }
                    }
                }
            }

            PullRefreshHeader {
                id: pull
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                flickable: list
                refreshAction: () => ticketState.reload()
            }
            Connections {
                target: ticketState
                function onLoadFinished(ok) { pull.endRefresh(ok) }
            }
        }
    }
}
