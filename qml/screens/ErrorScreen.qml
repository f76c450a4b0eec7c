import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvana

// Shown when start-up could not reach the service: what went wrong, what to try, and ways
// out (retry, support, copy the log, quit).
Rectangle {
    id: screen
    property string message
    signal retryRequested()
    // Quit with the clean-up of any other exit (system proxy, core).
    signal closeRequested()
    // Messages for the window's toasts; kind is an AppToast.Kind.
    signal showMessage(int kind, string text)

    color: Theme.scaffold

    ErrorScreenState {
        id: form
        onShowMessage: (kind, text) => screen.showMessage(kind, text)
        onContactSupportRequested: screen.openChat()
    }

    // The live chat opens over the screen, without a subscription (nobody is signed in yet).
    function openChat() {
        if (form.liveChatEnabled && pages.depth === 1)
            pages.push(chatPage)
    }
    Component {
        id: chatPage
        CrispChatPage {
            onShowMessage: (kind, text) => screen.showMessage(kind, text)
        }
    }

    StackView {
        id: pages
        objectName: "errorPages"
        anchors.fill: parent
        initialItem: body
    }

    Item {
        id: body

        Flickable {
            id: flick
            anchors.fill: parent
            contentWidth: width
            contentHeight: Math.max(column.implicitHeight + 64, height)
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            ColumnLayout {
                id: column
                width: flick.width - 48
                x: 24
                y: Math.max(32, (flick.height - implicitHeight) / 2)
                spacing: 0

                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "wifi_off"
                    size: 56
                    color: Theme.error
                }

                Text {
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    text: qsTr("error_page.title")
                    color: Theme.textColor
                    font.pixelSize: 20
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }

                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    text: screen.message
                    color: Theme.textMuted
                    font.pixelSize: 14
                    lineHeight: 1.3
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    implicitHeight: tips.implicitHeight + 32
                    radius: 12
                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.14 : 0.07)

                    ColumnLayout {
                        id: tips
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 8

                        Text {
                            Layout.fillWidth: true
                            text: qsTr("error_page.try_following")
                            color: Theme.textColor
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            wrapMode: Text.WordWrap
                        }

                        Repeater {
                            model: form.tipKeys
                            delegate: RowLayout {
                                required property string modelData
                                Layout.fillWidth: true
                                spacing: 8
                                Rectangle {
                                    Layout.alignment: Qt.AlignTop
                                    Layout.topMargin: 7
                                    implicitWidth: 5
                                    implicitHeight: 5
                                    radius: 2.5
                                    color: Theme.primary
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    Layout.fillWidth: true
                                    text: qsTr(modelData)
                                    color: Theme.textMuted
                                    font.pixelSize: 13
                                    lineHeight: 1.25
                                    wrapMode: Text.WordWrap
                                }
                            }
                        }
                    }
                }

                AppButton {
                    objectName: "retryButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    text: qsTr("common.retry")
                    iconName: "refresh"
                    onClicked: screen.retryRequested()
                }

                AppButton {
                    objectName: "contactButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    visible: form.liveChatEnabled
                    kind: AppButton.Kind.Outlined
                    text: qsTr("error_page.contact_support")
                    iconName: "support_agent"
                    onClicked: form.contactSupportRequested()
                }

                AppButton {
                    objectName: "copyLogButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    kind: AppButton.Kind.Outlined
                    text: qsTr("error_page.copy_log")
                    iconName: "content_copy"
                    onClicked: form.copyLog()
                }

                AppButton {
                    objectName: "closeButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    kind: AppButton.Kind.Danger
                    text: qsTr("error_page.close_app")
                    iconName: "power_settings_new"
                    onClicked: screen.closeRequested()
                }
            }
        }
    }
}
