import QtQuick
import QtQuick.Layouts
import Corvana

// Plan, traffic and expiry in one card: loading, failed, no plan, or the plan with its offers.
AppCard {
    id: card
    required property HomePageState home
    property real scaleFactor: 1
    signal openPurchase()

    readonly property var info: home.card
    padding: 16 * scaleFactor

    Item {
        width: parent.width
        implicitHeight: face.implicitHeight

        Loader {
            id: face
            width: parent.width
            sourceComponent: card.home.loading ? loadingFace
                           : card.home.error.length > 0 && !card.home.hasSubscribe ? errorFace
                           : !card.home.hasPlan ? noPlanFace : planFace
        }
    }

    Component {
        id: loadingFace
        Item {
            implicitHeight: 72
            BusyRing { anchors.centerIn: parent; size: 26 }
        }
    }

    Component {
        id: errorFace
        ColumnLayout {
            spacing: 10
            RowLayout {
                spacing: 10
                Icon { name: "warning"; size: 22; color: Theme.error }
                Text {
                    objectName: "subscribeError"
                    Layout.fillWidth: true
                    text: card.home.error
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: Theme.textColor
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                }
            }
            AppButton {
                Layout.fillWidth: true
                kind: AppButton.Kind.Outlined
                text: qsTr("common.retry")
                onClicked: card.home.reload()
            }
        }
    }

    Component {
        id: noPlanFace
        NoPlanFace {
            home: card.home
            scaleFactor: card.scaleFactor
            onOpenPurchase: card.openPurchase()
        }
    }

    Component {
        id: planFace
        ColumnLayout {
            spacing: 10 * card.scaleFactor
            RowLayout {
                spacing: 6
                Text {
                    objectName: "planName"
                    Layout.fillWidth: false
                    Layout.maximumWidth: parent.width - badge.width - refreshIcon.width - 24
                    text: card.info.planName ?? ""
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textColor
                    font.family: Theme.fontFamily
                    font.pixelSize: 16 * card.scaleFactor
                    font.weight: Font.DemiBold
                }
                RefreshIcon { id: refreshIcon; home: card.home }
                Item { Layout.fillWidth: true }
                StatusBadge { id: badge; kind: card.info.badge ?? "" }
            }
            TrafficBar {
                Layout.fillWidth: true
                fraction: card.info.usage ?? 0
                fill: HomeTones.color(card.info.usageTone)
            }
            RowLayout {
                Text {
                    Layout.fillWidth: true
                    text: (card.info.usedText ?? "") + " / " + (card.info.totalText ?? "")
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 12 * card.scaleFactor
                }
                Text {
                    text: card.info.usageText ?? ""
                    color: HomeTones.color(card.info.usageTone)
                    font.family: Theme.fontFamily
                    font.pixelSize: 12 * card.scaleFactor
                    font.weight: Font.DemiBold
                }
            }
            Text {
                objectName: "expiryLine"
                Layout.fillWidth: true
                text: (card.info.expiryText ?? "") + (card.info.resetText ? " · " + card.info.resetText : "")
                elide: Text.ElideRight
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 12 * card.scaleFactor
            }
            RowLayout {
                Layout.fillWidth: true
                visible: card.info.showReset || card.info.showRenew
                spacing: 10
                AppButton {
                    objectName: "resetTrafficButton"
                    Layout.fillWidth: true
                    visible: card.info.showReset === true
                    implicitHeight: 40
                    iconName: "data_usage"
                    text: qsTr("home.reset_traffic")
                    accent: HomeTones.orange
                    onClicked: card.home.resetTraffic()
                }
                AppButton {
                    objectName: "renewButton"
                    Layout.fillWidth: true
                    visible: card.info.showRenew === true
                    implicitHeight: 40
                    iconName: "autorenew"
                    text: qsTr("home.renew_plan")
                    onClicked: card.home.renewPlan()
                }
            }
        }
    }
}
