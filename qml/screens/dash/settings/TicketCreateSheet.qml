import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Corvana

// The content of the sheet that opens a ticket: subject, description and the submit button.
// `form` is the list's TicketPageState; the list closes the sheet once the ticket exists.
ColumnLayout {
    id: sheet
    property TicketPageState form: null
    width: parent ? parent.width : 400
    spacing: 12

    Text {
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        text: qsTr("ticket.create")
        color: Theme.textColor
        font.pixelSize: 18
        font.weight: Font.Bold
        wrapMode: Text.Wrap
    }

    IosStyleInput {
        id: subject
        objectName: "subjectField"
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        placeholder: qsTr("ticket.subject")
        leadingIcon: "title"
    }

    // Up to four lines, then it scrolls.
    Rectangle {
        id: contentBox
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        implicitHeight: Math.min(Math.max(content.implicitHeight, 48), content.font.pixelSize * 1.4 * 4 + 24)
        radius: 10
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(0, 0, 0, 0.05)
        Basic.ScrollView {
            anchors.fill: parent
            Basic.TextArea {
                id: content
                objectName: "contentField"
                leftPadding: 14
                rightPadding: 14
                topPadding: 12
                bottomPadding: 12
                background: null
                wrapMode: TextEdit.Wrap
                color: Theme.textColor
                selectionColor: Theme.primary
                selectedTextColor: Theme.primaryText
                placeholderText: qsTr("ticket.content")
                placeholderTextColor: Theme.textMuted
                font.pixelSize: 16
                Accessible.name: qsTr("ticket.content")
                // Tab leaves the text for the next control instead of typing a tab.
                Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            }
        }
        FocusRing {
            watched: content
            controlRadius: 10
        }
    }

    AppButton {
        objectName: "submitButton"
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.topMargin: 4
        Layout.preferredHeight: 48
        enabled: sheet.form !== null && !sheet.form.submitting
        text: sheet.form && sheet.form.submitting ? qsTr("common.loading") : qsTr("ticket.create")
        onClicked: sheet.form.submit(subject.text, content.text)
    }
}
