import QtQuick
import Corvana

// One toast: slides in from above, leaves after its time or when tapped.
Item {
    id: card

    property int kind: AppToast.Info
    property string message
    property int duration: 3000
    property real topInset: 12
    // A button at the card's end when set ("restore"); pressing it runs actionTriggered.
    property string actionText: ""
    signal finished()
    signal actionTriggered()

    // Announced by screen readers as it appears; it never takes the keyboard focus.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    readonly property color foreground: kind === AppToast.Success ? Theme.toastSuccess
                                        : kind === AppToast.Error ? Theme.toastError
                                        : Theme.toastInfo
    readonly property color background: kind === AppToast.Success ? Theme.toastSuccessBackground
                                        : kind === AppToast.Error ? Theme.toastErrorBackground
                                        : Theme.toastInfoBackground
    readonly property string iconName: kind === AppToast.Success ? "check_circle"
                                       : kind === AppToast.Error ? "error" : "info"

    // 0 = hidden above its place, 1 = in place.
    property real progress: 0
    property bool leaving: false

    x: 20
    width: parent ? parent.width - 40 : 0
    height: body.implicitHeight
    y: topInset - (1 - slide.value) * (height + topInset)
    opacity: progress

    QtObject {
        id: slide
        // Ease-out cubic on the position, ease-out on the opacity, from the same progress.
        readonly property real value: 1 - Math.pow(1 - card.progress, 3)
    }

    NumberAnimation {
        id: enter
        target: card; property: "progress"
        to: 1; duration: 260; easing.type: Easing.OutQuad
    }
    NumberAnimation {
        id: exit
        target: card; property: "progress"
        to: 0; duration: 200; easing.type: Easing.InQuad
        onFinished: card.finished()
    }
    Timer {
        id: timer
        interval: card.duration
        onTriggered: card.dismiss()
    }

    function dismiss() {
        if (leaving)
            return
        leaving = true
        timer.stop()
        enter.stop()
        exit.duration = Math.max(1, 200 * progress)
        exit.start()
    }

    Component.onCompleted: {
        enter.start()
        timer.start()
    }

    Rectangle {
        id: shadow
        anchors.fill: body
        anchors.topMargin: 3
        anchors.bottomMargin: -3
        radius: 12
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.35 : 0.10)
    }

    Rectangle {
        id: body
        width: parent.width
        implicitHeight: row.implicitHeight + 24
        radius: 12
        color: card.background

        Row {
            id: row
            x: 16
            y: 12
            width: parent.width - 32
            spacing: 10
            Icon {
                name: card.iconName
                size: 18
                color: card.foreground
                // Level with the first line of the message.
                y: Math.max(0, (msg.font.pixelSize * msg.lineHeight - size) / 2)
            }
            Text {
                id: msg
                textFormat: Text.PlainText
                width: parent.width - 28 - (actionButton.visible ? actionButton.width + 10 : 0)
                text: card.message
                color: card.foreground
                font.pointSize: 13.5 * 0.75 // 13.5 px at 96 dpi
                font.weight: Font.Medium
                lineHeight: 1.3
                maximumLineCount: 3
                elide: Text.ElideRight
                wrapMode: Text.Wrap
            }
            Pressable {
                id: actionButton
                objectName: "toastAction"
                visible: card.actionText.length > 0
                width: actionLabel.implicitWidth + 16
                height: actionLabel.implicitHeight + 8
                y: Math.max(0, (msg.height - height) / 2)
                Accessible.name: card.actionText
                action: () => {
                    card.actionTriggered()
                    card.dismiss()
                }
                Text {
                    id: actionLabel
                    anchors.centerIn: parent
                    text: card.actionText
                    color: card.foreground
                    font.pointSize: 13.5 * 0.75
                    font.weight: Font.Bold
                }
            }
        }
    }

    // Only watches: its grab is passive, so the press also reaches what lies under the card
    // (a page's back arrow, a sheet) and the toast never swallows a tap meant for it.
    PointHandler {
        onActiveChanged: if (!active) card.dismiss()
    }
}
