import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Corvana

// The application log kept in memory: a snapshot taken on opening and on refresh (newest at
// the bottom), with copy and clear. No required properties; pops itself on back.
Rectangle {
    id: page
    objectName: "logPage"
    color: Theme.scaffold
    // Messages for the window's toasts; kind is an AppToast.Kind.
    signal showMessage(int kind, string text)

    readonly property LogPageState form: logState
    readonly property var toneColors: [Theme.textMuted, Theme.primary, Theme.amber, Theme.crimson]

    function back() { if (Basic.StackView.view) Basic.StackView.view.pop() }

    LogPageState {
        id: logState
        onShowMessage: (kind, text) => page.showMessage(kind, text)
        // After the next frame, so the list has laid out the new rows.
        onEntriesChanged: Qt.callLater(() => { if (list.count > 0) list.positionViewAtEnd() })
    }
    Component.onCompleted: logState.refresh()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PageBar {
            divider: true
            title: qsTr("settings.debug_log")
            onBack: page.back()
            BarIconButton {
                objectName: "copyButton"
                iconName: "content_copy"
                tip: qsTr("settings.copy_all")
                onClicked: logState.copyAll()
            }
            BarIconButton {
                objectName: "clearButton"
                iconName: "delete_outline"
                tip: qsTr("settings.clear_log")
                onClicked: logState.clearAll()
            }
        }

        // Narrows what is shown; copy and clear still take the whole log.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 8
            spacing: 8
            IosStyleInput {
                objectName: "logSearch"
                Layout.fillWidth: true
                leadingIcon: "search"
                placeholder: qsTr("log.search")
                keyboardAction: "done"
                onTextChanged: logState.search = text
            }
            SegmentedPicker {
                id: levelPicker
                objectName: "logLevelPicker"
                Layout.fillWidth: true
                accessibleName: qsTr("log.level")
                readonly property var labels: [qsTr("log.level_all"), qsTr("log.level_info"), qsTr("log.level_warning"), qsTr("log.level_error")]
                segmentWidth: (width - 6) / 4
                options: labels.map(l => ({ label: l, icon: "" }))
                currentIndex: logState.levelFilter
                onPicked: i => logState.levelFilter = i
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Text {
                objectName: "emptyText"
                anchors.centerIn: parent
                width: parent.width - 48
                visible: logState.empty || logState.noMatch
                text: logState.noMatch ? qsTr("log.no_match") : qsTr("error_page.no_log")
                color: Theme.textMuted
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }

            ListView {
                id: list
                objectName: "logList"
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                visible: !logState.empty && !logState.noMatch
                clip: true
                model: logState.entries
                topMargin: 8
                bottomMargin: 80
                boundsBehavior: Flickable.StopAtBounds
                Basic.ScrollBar.vertical: Basic.ScrollBar { policy: Basic.ScrollBar.AsNeeded }
                // Readable from the keyboard: Tab reaches the log, the arrows walk its lines.
                activeFocusOnTab: (visible && count > 0) || activeFocus
                keyNavigationEnabled: true
                Accessible.role: Accessible.List
                Accessible.name: qsTr("settings.debug_log")

                delegate: Text {
                    required property string time
                    required property string letter
                    required property int tone
                    required property string message
                    width: ListView.view.width
                    topPadding: 2
                    bottomPadding: 2
                    textFormat: Text.StyledText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    lineHeight: 1.15
                    color: Theme.textColor
                    text: "<font color=\"" + Theme.textMuted + "\">" + time + "</font> "
                          + "<b><font color=\"" + page.toneColors[tone] + "\">" + letter
                          + "</font></b> " + page.escapeHtml(message)
                }
            }
            FocusRing {
                target: list
                gap: -1
                controlRadius: 8
            }
        }
    }

    // The message is shown as written, whatever markup it holds.
    function escapeHtml(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                   .replace(/\n/g, "<br>")
    }

    // The page does not follow the log by itself; this takes a new snapshot.
    Basic.RoundButton {
        objectName: "refreshButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        width: 48
        height: 48
        onClicked: logState.refresh()
        Accessible.name: qsTr("common.refresh")
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        FocusRing { controlRadius: 24 }
        Basic.ToolTip.visible: hovered
        Basic.ToolTip.text: qsTr("common.refresh")
        Basic.ToolTip.delay: 500
        background: Rectangle {
            radius: width / 2
            color: parent.pressed ? Qt.darker(Theme.primary, 1.15) : Theme.primary
            Rectangle {
                z: -1
                anchors.fill: parent
                anchors.topMargin: 3
                anchors.bottomMargin: -3
                radius: width / 2
                color: Qt.rgba(0, 0, 0, Theme.dark ? 0.35 : 0.12)
            }
        }
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                name: "refresh"
                size: 22
                color: Theme.primaryText
            }
        }
    }
}
