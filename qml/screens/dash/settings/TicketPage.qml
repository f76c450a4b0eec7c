import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Corvana

// The user's support tickets: the list, the sheet that opens a new one, and the conversation
// of each. Required: `panel` (PanelAccess). Pops itself on back.
PanelListPage {
    id: page
    objectName: "ticketPage"
    required property PanelAccess panel
    signal showMessage(int kind, string text)

    readonly property TicketPageState form: ticketState
    property var createSheet: null
    property bool _leftForConversation: false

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
        onLoadFinished: ok => page.endRefresh(ok)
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

    readonly property var toneColors: [Theme.textMuted, Theme.jade, Theme.amber]

    divider: true
    title: qsTr("ticket.title")
    listObjectName: "ticketList"
    loading: ticketState.loading
    error: ticketState.error
    emptyText: qsTr("ticket.no_tickets")
    records: ticketState.tickets
    reloadAction: () => ticketState.reload()
    actions: BarIconButton {
        objectName: "addButton"
        visible: ticketState.canCreate
        iconName: "add"
        tip: qsTr("ticket.create")
        onClicked: page.openCreateSheet()
    }

    delegate: Pressable {
        id: card
        required property var modelData
        objectName: "ticket" + modelData.id
        x: 16
        width: page.list.width - 32
        height: body.implicitHeight
        action: () => page.openTicket(card.modelData.id)
        activeFocusOnTab: false
        focusRing.watched: page.list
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
                        font.pixelSize: 12
                    }
                }
            }
        }
    }
}
