import QtQuick
import QtQuick.Layouts
import Corvana

// The landscape-tablet column: plan, expiry and a traffic gauge in three cards.
Item {
    id: cards
    // The HomePageState, or any object with its properties and operations.
    required property QtObject home
    property real scaleFactor: 1
    signal openPurchase()
    readonly property var info: home.card

    BusyRing {
        anchors.centerIn: parent
        visible: cards.home.loading
        size: 26
    }

    Pressable {
        anchors.centerIn: parent
        visible: !cards.home.loading && cards.home.error.length > 0 && !cards.home.hasSubscribe
        action: () => cards.home.reload()
        Accessible.name: qsTr("home.load_failed_retry")
        focusRadius: 6
        Text {
            text: qsTr("home.load_failed_retry")
            color: Theme.error
            font.pixelSize: 14
        }
    }

    AppCard {
        visible: !cards.home.loading && cards.home.hasSubscribe && !cards.home.hasPlan
        width: parent.width
        NoPlanFace {
            width: parent.width
            home: cards.home
            stacked: true
            scaleFactor: cards.scaleFactor
            onOpenPurchase: cards.openPurchase()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        visible: !cards.home.loading && cards.home.hasPlan
        spacing: 12

        AppCard {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 1
            RowLayout {
                width: parent.width
                spacing: 12
                Icon { name: "workspace_premium"; size: 26; color: Theme.primary }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text { text: qsTr("home.current_plan"); color: Theme.textMuted; font.pixelSize: 12 }
                    Text {
                        Layout.fillWidth: true
                        text: cards.info.planName ?? ""
                        // Text from the panel: angle brackets in it are characters, not markup.
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.textColor
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }
                }
                RefreshIcon { home: cards.home }
            }
        }

        AppCard {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 1
            RowLayout {
                width: parent.width
                spacing: 12
                Icon { name: "schedule"; size: 26; color: cards.info.urgent ? Theme.error : Theme.primary }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text { text: qsTr("traffic.expiry"); color: Theme.textMuted; font.pixelSize: 12 }
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: cards.info.expiryDateText ?? ""
                        elide: Text.ElideRight
                        color: cards.info.urgent ? Theme.error : Theme.textColor
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                    Text {
                        textFormat: Text.PlainText
                        visible: (cards.info.resetText ?? "").length > 0
                        text: cards.info.resetText ?? ""
                        color: Theme.textMuted
                        font.pixelSize: 12
                    }
                }
                ColumnLayout {
                    visible: cards.info.hasDays === true
                    spacing: 0
                    Text {
                        textFormat: Text.PlainText
                        Layout.alignment: Qt.AlignHCenter
                        text: cards.info.daysLeft ?? 0
                        color: Theme.tone(cards.info.daysTone)
                        font.pixelSize: (cards.info.daysLeft ?? 0) >= 1000 ? 18 : 24
                        font.weight: Font.Bold
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("home.days_unit")
                        color: Theme.textMuted
                        font.pixelSize: 11
                    }
                }
            }
        }

        AppCard {
            id: trafficCard
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 2
            Item {
                width: parent.width
                height: trafficCard.height - 2 * trafficCard.padding
                RowLayout {
                    id: trafficHead
                    width: parent.width
                    Text { text: qsTr("home.traffic_usage"); color: Theme.textMuted; font.pixelSize: 12 }
                    Item { Layout.fillWidth: true }
                    Text {
                        textFormat: Text.PlainText
                        text: (cards.info.usedText ?? "") + " / " + (cards.info.totalText ?? "")
                        color: Theme.textMuted
                        font.pixelSize: 12
                    }
                }
                CircularProgress {
                    readonly property real room: Math.min(parent.width, parent.height - trafficHead.height - 8)
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: trafficHead.bottom
                    anchors.topMargin: 8
                    width: Math.max(60, Math.min(130, room * 0.75))
                    height: width
                    progress: cards.info.usage ?? 0
                    progressColor: Theme.tone(cards.info.usageTone)
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: cards.info.usageText ?? ""
                        color: Theme.textColor
                        font.pixelSize: 18
                        font.weight: Font.Bold
                    }
                }
            }
        }
    }
}
