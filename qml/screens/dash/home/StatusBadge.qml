import QtQuick
import Corvana

// The plan's state: a traffic pack without expiry, expired, or active.
Rectangle {
    id: badge
    property string kind
    readonly property color tone: kind === "expired" ? Theme.error : kind === "active" ? Theme.green : Theme.primary
    visible: kind.length > 0
    radius: 9
    implicitHeight: 20
    implicitWidth: label.implicitWidth + 14
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.13)
    Text {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: badge.kind === "expired" ? qsTr("traffic.expired")
            : badge.kind === "active" ? qsTr("home.active") : qsTr("purchase.traffic_pack")
        color: badge.tone
        font.pixelSize: 11
        font.weight: Font.DemiBold
    }
}
