import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvana

// The frame of the sign-in, registration and reset pages: heading, fields in a scrolling
// column, and the main button pinned to the bottom edge.
Rectangle {
    id: layout

    property string title
    property string subtitle
    property string buttonText
    property bool showBack: false
    property bool busy: false
    default property alias fields: fieldColumn.data
    signal mainAction()
    signal back()

    color: Theme.scaffold

    readonly property bool keyboardShown: Qt.inputMethod.visible

    Keys.onEscapePressed: event => {
        if (layout.showBack)
            layout.back()
        else
            event.accepted = false
    }

    Item {
        id: backBar
        visible: layout.showBack
        width: parent.width
        height: visible ? 52 : 0
        Pressable {
            objectName: "backButton"
            x: 8
            width: 44
            height: 44
            anchors.verticalCenter: parent.verticalCenter
            action: () => layout.back()
            Accessible.name: qsTr("common.back")
            Icon {
                anchors.centerIn: parent
                name: "arrow_back_ios_new"
                size: 22
                color: Theme.textColor
            }
        }
    }

    Flickable {
        id: flick
        anchors.top: backBar.bottom
        anchors.bottom: mainButton.top
        anchors.bottomMargin: 12
        width: parent.width
        contentWidth: width
        contentHeight: Math.max(content.implicitHeight + 52, height)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: content
            x: 20
            width: flick.width - 40
            spacing: 0
            // Centred while there is room; pinned to the top while a keyboard is up.
            y: layout.keyboardShown ? 32 : Math.max(32, (flick.height - implicitHeight) / 2)
            Behavior on y { NumberAnimation { duration: 260; easing.type: Easing.OutCubic } }

            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: layout.title
                color: Theme.textColor
                font.pixelSize: 24
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: layout.subtitle
                color: Theme.textMuted
                font.pixelSize: 14
                lineHeight: 1.25
                wrapMode: Text.WordWrap
            }
            ColumnLayout {
                id: fieldColumn
                Layout.fillWidth: true
                Layout.topMargin: 28
                spacing: 12
            }
        }
    }

    AppButton {
        id: mainButton
        objectName: "mainButton"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        text: layout.busy ? "" : layout.buttonText
        Accessible.name: layout.buttonText
        enabled: !layout.busy
        opacity: 1
        onClicked: layout.mainAction()

        BusyIndicator {
            anchors.centerIn: parent
            width: 26
            height: 26
            running: layout.busy
            visible: running
            palette.dark: Theme.primaryText
        }
    }
}
