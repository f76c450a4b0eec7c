import QtQuick
import QtQuick.Layouts
import Corvana

// Plan, traffic and expiry in one card: loading, failed, no plan, or the plan with its offers.
AppCard {
    id: card
    // The HomePageState, or any object with its properties and operations.
    required property QtObject home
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
                    // Text from the panel: angle brackets in it are characters, not markup.
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: Theme.textColor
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
            // Name, then the refresh icon right after it, the badge on the right edge. Plain
            // positioning: a layout here kept a stale width for the name once the font arrived.
            Item {
                id: titleRow
                Layout.fillWidth: true
                implicitHeight: Math.max(planName.implicitHeight, refreshIcon.implicitHeight, badge.implicitHeight)
                Text {
                    id: planName
                    objectName: "planName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, Math.min(implicitWidth, titleRow.width - refreshIcon.width - badge.width - 18))
                    text: card.info.planName ?? ""
                    // Text from the panel: angle brackets in it are characters, not markup.
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textColor
                    font.pixelSize: 16 * card.scaleFactor
                    font.weight: Font.DemiBold
                }
                RefreshIcon {
                    id: refreshIcon
                    x: planName.width + 6
                    anchors.verticalCenter: parent.verticalCenter
                    home: card.home
                }
                StatusBadge {
                    id: badge
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    kind: card.info.badge ?? ""
                }
            }
            TrafficBar {
                Layout.fillWidth: true
                fraction: card.info.usage ?? 0
                fill: Theme.tone(card.info.usageTone)
            }
            RowLayout {
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: (card.info.usedText ?? "") + " / " + (card.info.totalText ?? "")
                    color: Theme.textMuted
                    font.pixelSize: 12 * card.scaleFactor
                }
                Text {
                    textFormat: Text.PlainText
                    text: card.info.usageText ?? ""
                    color: Theme.tone(card.info.usageTone)
                    font.pixelSize: 12 * card.scaleFactor
                    font.weight: Font.DemiBold
                }
            }
            Text {
                objectName: "expiryLine"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: (card.info.expiryText ?? "") + (card.info.resetText ? " · " + card.info.resetText : "")
                elide: Text.ElideRight
                color: Theme.textMuted
                font.pixelSize: 12 * card.scaleFactor
            }
            RowLayout {
                Layout.fillWidth: true
                visible: card.info.showReset === true || card.info.showRenew === true
                spacing: 10
                AppButton {
                    objectName: "resetTrafficButton"
                    Layout.fillWidth: true
                    visible: card.info.showReset === true
                    implicitHeight: 40
                    iconName: "data_usage"
                    text: qsTr("home.reset_traffic")
                    accent: Theme.orange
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
