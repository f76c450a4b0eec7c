import QtQuick
import QtQuick.Layouts
import Corvana

// One plan in the shop: name and traffic, the description, and the cheapest offer.
AppCard {
    id: card
    // One of PurchasePageState.visiblePlans.
    property shopPlan plan
    // Called with (plan, period label, period key, price in fen) when the offer is pressed.
    property var buyAction: null
    padding: 18

    ColumnLayout {
        width: parent.width
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Text {
                Layout.fillWidth: true
                text: card.plan.name ?? ""
                // Text from the panel: angle brackets in it are characters, not markup.
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textColor
                font.pixelSize: 18
                font.weight: Font.Bold
            }
            Rectangle {
                objectName: "trafficChip"
                Layout.alignment: Qt.AlignTop
                implicitWidth: chipText.implicitWidth + 20
                implicitHeight: 26
                radius: 13
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.22 : 0.12)
                Text {
                    id: chipText
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: (card.plan.transferEnable ?? 0) + " GB"
                    color: Theme.primary
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
            }
        }

        RichContent {
            Layout.fillWidth: true
            visible: (card.plan.content ?? "").trim().length > 0
            text: card.plan.content ?? ""
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.outlineVariant
        }

        Text {
            objectName: "freeLabel"
            visible: !card.plan.hasOffer
            text: qsTr("purchase.free")
            color: Theme.textMuted
            font.pixelSize: 14
        }

        AppButton {
            objectName: "offerButton"
            Layout.fillWidth: true
            visible: card.plan.hasOffer === true
            // The panel refuses new orders for a sold-out plan: no path to a sheet that fails.
            enabled: card.plan.soldOut !== true
            text: card.plan.soldOut === true ? qsTr("purchase.sold_out") : (card.plan.offerText ?? "")
            Accessible.name: (card.plan.name ?? "") + ": " + text
                             + (card.plan.soldOut === true ? ", " + qsTr("purchase.sold_out_reason") : "")
            onClicked: {
                if (typeof card.buyAction === "function")
                    card.buyAction(card.plan, card.plan.offerLabel, card.plan.offerKey, card.plan.offerPrice)
            }
        }

        Text {
            objectName: "soldOutReason"
            Layout.fillWidth: true
            visible: card.plan.hasOffer === true && card.plan.soldOut === true
            textFormat: Text.PlainText
            text: qsTr("purchase.sold_out_reason")
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.textMuted
            font.pixelSize: 13
        }
    }
}
