import QtQuick
import QtQuick.Layouts
import Corvana

// A signed-in user without a plan: the way to the shop, and a refresh after buying elsewhere.
ColumnLayout {
    id: face
    // The HomePageState, or any object with its properties and operations.
    required property QtObject home
    property real scaleFactor: 1
    property bool stacked: false
    signal openPurchase()
    spacing: 12

    RowLayout {
        spacing: 12
        Rectangle {
            Layout.preferredWidth: 40 * face.scaleFactor
            Layout.preferredHeight: 40 * face.scaleFactor
            radius: 12
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
            Icon { anchors.centerIn: parent; name: "rocket_launch"; size: 22 * face.scaleFactor; color: Theme.primary }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                text: qsTr("home.no_subscription")
                color: Theme.textColor
                font.pixelSize: 15 * face.scaleFactor
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("home.buy_to_start")
                wrapMode: Text.Wrap
                color: Theme.textMuted
                font.pixelSize: 12 * face.scaleFactor
            }
        }
    }
    GridLayout {
        Layout.fillWidth: true
        columns: face.stacked ? 1 : 2
        columnSpacing: 10
        rowSpacing: 8
        AppButton {
            objectName: "buyNowButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 2
            text: qsTr("home.buy_now")
            onClicked: face.openPurchase()
        }
        AppButton {
            objectName: "alreadyPurchasedButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            kind: AppButton.Kind.Outlined
            enabled: !face.home.refreshingSubscribe
            text: face.home.refreshingSubscribe ? "" : qsTr("home.already_purchased")
            Accessible.name: qsTr("home.already_purchased")
            onClicked: face.home.alreadyPurchased()
            BusyRing {
                anchors.centerIn: parent
                visible: face.home.refreshingSubscribe
                size: 16
            }
        }
    }
}
