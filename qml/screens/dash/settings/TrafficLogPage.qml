import QtQuick
import QtQuick.Layouts
import Corvana

// The user's daily traffic from the panel, one card per day.
// Required: `panel` (PanelAccess). Pops itself on back.
PanelListPage {
    id: page
    objectName: "trafficLogPage"
    required property PanelAccess panel
    signal showMessage(int kind, string text)

    readonly property TrafficLogState form: trafficState

    TrafficLogState {
        id: trafficState
        panel: page.panel
        onShowMessage: (kind, text) => page.showMessage(kind, text)
        onLoadFinished: ok => page.endRefresh(ok)
    }
    Component.onCompleted: trafficState.reload()

    divider: true
    title: qsTr("settings.traffic_log")
    listObjectName: "trafficList"
    loading: trafficState.loading
    error: trafficState.error
    emptyText: qsTr("traffic.no_records")
    records: trafficState.records
    reloadAction: () => trafficState.reload()

    delegate: AppCard {
        id: card
        required property var modelData
        x: 16
        width: page.list.width - 32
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
                                font.pixelSize: 12
                                elide: Text.ElideRight
                            }
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: modelData.value
                            color: Theme.textColor
                            font.pixelSize: 16
                            font.weight: Font.Medium
                        }
                    }
                }
            }
        }
    }

    FocusRing {
        target: page.list
        gap: -1
        controlRadius: 8
    }
}
