import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Corvana

// The user's daily traffic from the panel, one card per day.
// Required: `panel` (PanelAccess). Pops itself on back.
Rectangle {
    id: page
    objectName: "trafficLogPage"
    color: Theme.scaffold
    required property PanelAccess panel
    signal showMessage(int kind, string text)

    readonly property TrafficLogState form: trafficState

    function back() { if (Basic.StackView.view) Basic.StackView.view.pop() }

    TrafficLogState {
        id: trafficState
        panel: page.panel
        onShowMessage: (kind, text) => page.showMessage(kind, text)
    }
    Component.onCompleted: trafficState.reload()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PageBar {
            divider: true
            title: qsTr("settings.traffic_log")
            onBack: page.back()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyRing {
                objectName: "spinner"
                anchors.centerIn: parent
                size: 32
                visible: trafficState.loading
            }

            ListView {
                id: list
                objectName: "trafficList"
                anchors.fill: parent
                visible: !trafficState.loading
                clip: true
                spacing: 10
                topMargin: 12
                bottomMargin: 24
                model: trafficState.error.length > 0 ? [] : trafficState.records
                Basic.ScrollBar.vertical: Basic.ScrollBar { policy: Basic.ScrollBar.AsNeeded }
                // Readable from the keyboard: Tab reaches the records, the arrows walk them.
                activeFocusOnTab: (visible && count > 0) || activeFocus
                keyNavigationEnabled: true
                Accessible.role: Accessible.List
                Accessible.name: qsTr("settings.traffic_log")

                header: Item {
                    width: list.width
                    height: trafficState.error.length > 0 || list.count === 0 ? 300 : 0
                    SupportListState {
                        objectName: "listState"
                        visible: parent.height > 0
                        text: trafficState.error.length > 0 ? trafficState.error : qsTr("traffic.no_records")
                        retry: trafficState.error.length > 0
                        onRetryRequested: trafficState.reload()
                    }
                }

                delegate: AppCard {
                    id: card
                    required property var modelData
                    x: 16
                    width: list.width - 32
                    padding: 14

                    ColumnLayout {
                        width: parent.width
                        spacing: 10

                        RowLayout {
                            Layout.fillWidth: true
                            Icon {
                                name: "calendar_today"
                                size: 16
                                color: Theme.textMuted
                            }
                            Text {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: card.modelData.date
                                color: Theme.textColor
                                font.family: Theme.fontFamily
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                            }
                            Rectangle {
                                implicitWidth: rate.implicitWidth + 16
                                implicitHeight: rate.implicitHeight + 6
                                radius: height / 2
                                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.22 : 0.1)
                                Text {
                                    id: rate
                                    textFormat: Text.PlainText
                                    anchors.centerIn: parent
                                    text: card.modelData.rate
                                    color: Theme.primary
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                }
                            }
                        }

                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: 1
                            color: Theme.outlineVariant
                            opacity: 0.7
                        }

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            Repeater {
                                model: [
                                    { key: "traffic.upload", icon: "arrow_upward", value: card.modelData.upload },
                                    { key: "traffic.download", icon: "arrow_downward", value: card.modelData.download }
                                ]
                                delegate: ColumnLayout {
                                    required property var modelData
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 1
                                    spacing: 2
                                    RowLayout {
                                        spacing: 4
                                        Icon {
                                            name: modelData.icon
                                            size: 14
                                            color: Theme.textMuted
                                        }
                                        Text {
                                            textFormat: Text.PlainText
                                            Layout.fillWidth: true
                                            text: qsTr(modelData.key)
                                            color: Theme.textMuted
                                            font.family: Theme.fontFamily
                                            font.pixelSize: 12
                                            elide: Text.ElideRight
                                        }
                                    }
                                    Text {
                                        textFormat: Text.PlainText
                                        text: modelData.value
                                        color: Theme.textColor
                                        font.family: Theme.fontFamily
                                        font.pixelSize: 16
                                        font.weight: Font.Medium
                                    }
                                }
                            }
                        }
                    }
                }
            }

            FocusRing {
                target: list
                gap: -1
                controlRadius: 8
            }

            PullRefreshHeader {
                id: pull
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                flickable: list
                refreshAction: () => trafficState.reload()
            }
            Connections {
                target: trafficState
                function onLoadFinished(ok) { pull.endRefresh(ok) }
            }
        }
    }
}
