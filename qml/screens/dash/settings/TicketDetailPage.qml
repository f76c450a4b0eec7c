import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Corvana

// One ticket's conversation, polled every five seconds for staff replies while open, with
// the reply bar and the close action. Required: `panel` (PanelAccess) and `ticketId` (int).
// Pops itself on back and after closing the ticket.
Rectangle {
    id: page
    objectName: "ticketDetailPage"
    color: Theme.scaffold
    required property PanelAccess panel
    required property int ticketId
    signal showMessage(int kind, string text)

    readonly property TicketDetailState form: detailState

    function back() { if (Basic.StackView.view) Basic.StackView.view.pop() }
    function send() { detailState.send(replyField.text) }

    TicketDetailState {
        id: detailState
        panel: page.panel
        ticketId: page.ticketId
        onShowMessage: (kind, text) => page.showMessage(kind, text)
        onReplySent: replyField.text = ""
        onFinished: page.back()
        onScrollToBottom: Qt.callLater(page.scrollToEnd)
    }
    Component.onCompleted: detailState.reload()

    function scrollToEnd() {
        if (!list.visible || list.count === 0)
            return
        const end = Math.max(list.originY - list.topMargin,
                             list.originY + list.contentHeight + list.bottomMargin - list.height)
        scroller.stop()
        scroller.from = list.contentY
        scroller.to = end
        scroller.start()
    }
    NumberAnimation {
        id: scroller
        target: list
        property: "contentY"
        duration: 300
        easing.type: Easing.OutCubic
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PageBar {
            divider: true
            title: detailState.subject.length > 0 ? detailState.subject : qsTr("ticket.title")
            onBack: page.back()

            Basic.AbstractButton {
                id: closeButton
                objectName: "closeTicketButton"
                visible: detailState.hasTicket && !detailState.closed
                enabled: !detailState.closing
                implicitWidth: detailState.closing ? 40 : closeLabel.implicitWidth + 20
                implicitHeight: 36
                hoverEnabled: true
                onClicked: detailState.closeTicket()
                Accessible.name: qsTr("common.close")
                Keys.onReturnPressed: if (enabled) clicked()
                Keys.onEnterPressed: if (enabled) clicked()
                FocusRing { controlRadius: 8 }
                background: Rectangle {
                    radius: 8
                    color: closeButton.pressed ? Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.16)
                         : closeButton.hovered ? Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.08)
                         : "transparent"
                }
                contentItem: Item {
                    Text {
                        id: closeLabel
                        anchors.centerIn: parent
                        visible: !detailState.closing
                        text: qsTr("common.close")
                        color: Theme.error
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                    BusyRing {
                        anchors.centerIn: parent
                        size: 18
                        color: Theme.error
                        visible: detailState.closing
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyRing {
                objectName: "spinner"
                anchors.centerIn: parent
                size: 32
                visible: detailState.loading
            }

            Text {
                objectName: "emptyText"
                anchors.centerIn: parent
                visible: !detailState.loading && list.count === 0
                text: qsTr("ticket.no_tickets")
                color: Theme.textMuted
                font.pixelSize: 14
            }

            ListView {
                id: list
                objectName: "messageList"
                anchors.fill: parent
                visible: !detailState.loading
                clip: true
                spacing: 14
                topMargin: 16
                bottomMargin: 16
                model: detailState.messages
                Basic.ScrollBar.vertical: Basic.ScrollBar { policy: Basic.ScrollBar.AsNeeded }

                delegate: Item {
                    id: row
                    required property var modelData
                    readonly property bool mine: modelData.mine
                    // Opaque, so the squared corner drawn over the bubble does not show.
                    readonly property color tint: Qt.tint(Theme.scaffold, mine
                        ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.28 : 0.12)
                        : (Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.05)))
                    objectName: mine ? "myMessage" : "staffMessage"
                    width: list.width
                    height: stamp.height + 4 + bubble.height

                    Text {
                        id: stamp
                        textFormat: Text.PlainText
                        x: row.mine ? row.width - 16 - width : 16
                        text: row.modelData.time
                        color: Theme.textMuted
                        font.pixelSize: 11
                    }

                    Item {
                        id: bubble
                        readonly property real maxWidth: page.width * 0.75
                        x: row.mine ? row.width - 16 - width : 16
                        y: stamp.height + 4
                        width: Math.min(body.implicitWidth, maxWidth)
                        height: body.height

                        Rectangle {
                            anchors.fill: parent
                            radius: 16
                            color: row.tint
                        }
                        // The corner on the sender's side is nearly square.
                        Rectangle {
                            width: 16
                            height: 16
                            anchors.bottom: parent.bottom
                            anchors.left: row.mine ? undefined : parent.left
                            anchors.right: row.mine ? parent.right : undefined
                            radius: 4
                            color: row.tint
                        }
                        Text {
                            id: body
                            width: Math.min(implicitWidth, bubble.maxWidth)
                            padding: 12
                            leftPadding: 14
                            rightPadding: 14
                            text: row.modelData.text
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.textColor
                            font.pixelSize: 14
                            lineHeight: 1.2
                        }
                    }
                }
            }
        }

        // The bottom area: the reply bar, or the closed notice.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: detailState.closed ? 52 : inputRow.implicitHeight + 20
                + (Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0)
            visible: !detailState.loading
            color: Theme.surface

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.outlineVariant
                opacity: 0.6
            }

            Text {
                objectName: "closedText"
                anchors.centerIn: parent
                visible: detailState.closed
                text: qsTr("ticket.status_closed")
                color: Theme.outline
                font.pixelSize: 14
            }

            RowLayout {
                id: inputRow
                objectName: "replyBar"
                visible: !detailState.closed
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 10
                anchors.leftMargin: 12
                spacing: 8

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 44
                    radius: 22
                    color: Theme.dark ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(0, 0, 0, 0.05)
                    Basic.TextField {
                        id: replyField
                        objectName: "replyField"
                        anchors.fill: parent
                        leftPadding: 16
                        rightPadding: 16
                        verticalAlignment: TextInput.AlignVCenter
                        background: null
                        color: Theme.textColor
                        selectionColor: Theme.primary
                        selectedTextColor: Theme.primaryText
                        placeholderText: qsTr("ticket.reply")
                        placeholderTextColor: Theme.textMuted
                        font.pixelSize: 15
                        EnterKey.type: Qt.EnterKeySend
                        Accessible.name: qsTr("ticket.reply")
                        onAccepted: page.send()
                    }
                    FocusRing {
                        watched: replyField
                        controlRadius: 22
                    }
                }

                Basic.AbstractButton {
                    id: sendButton
                    objectName: "sendButton"
                    implicitWidth: 44
                    implicitHeight: 44
                    enabled: !detailState.sending
                    onClicked: page.send()
                    Accessible.name: qsTr("ticket.send")
                    Keys.onReturnPressed: if (enabled) clicked()
                    Keys.onEnterPressed: if (enabled) clicked()
                    FocusRing { controlRadius: 22 }
                    Basic.ToolTip.visible: hovered
                    Basic.ToolTip.text: qsTr("ticket.send")
                    Basic.ToolTip.delay: 500
                    hoverEnabled: true
                    background: Rectangle {
                        radius: width / 2
                        color: sendButton.pressed ? Qt.darker(Theme.primary, 1.15) : Theme.primary
                    }
                    contentItem: Item {
                        Icon {
                            anchors.centerIn: parent
                            visible: !detailState.sending
                            name: "send"
                            size: 20
                            color: Theme.primaryText
                        }
                        BusyRing {
                            anchors.centerIn: parent
                            size: 20
                            color: Theme.primaryText
                            visible: detailState.sending
                        }
                    }
                }
            }
        }
    }
}
