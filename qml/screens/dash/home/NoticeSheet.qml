import QtQuick
import QtQuick.Layouts
import Corvana

// One notice in full: its title and its content.
ColumnLayout {
    id: detail
    property var notice: ({})
    property real maxHeight: 400
    width: parent ? parent.width : 400
    spacing: 0

    Text {
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.bottomMargin: 10
        visible: (detail.notice.title ?? "").length > 0
        text: detail.notice.title ?? ""
        // Text from the panel: angle brackets in it are characters, not markup.
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textColor
        font.pixelSize: 17
        font.weight: Font.Bold
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        visible: (detail.notice.title ?? "").length > 0
        color: Theme.outlineVariant
    }
    ScrollShadow {
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(body.contentHeight + 32, detail.maxHeight)
        visible: (detail.notice.content ?? "").length > 0
        flickable: body
        color: Theme.cardBackground
        Flickable {
            id: body
            anchors.fill: parent
            contentHeight: content.implicitHeight + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // The panel's own markup goes through the allow-list of RichContent: no script,
            // no pictures from this machine or the local network.
            RichContent {
                id: content
                objectName: "noticeContent"
                x: 20
                y: 16
                width: body.width - 40
                text: detail.notice.content ?? ""
            }
        }
    }
}
