import QtQuick
import QtQuick.Layouts
import Corvana

// Registration: what it asks for follows the panel's guest configuration.
AuthFormLayout {
    id: screen
    required property PanelAccess panel
    signal loggedIn()
    signal finished()
    // Messages for the window's toasts; kind is an AppToast.Kind.
    signal showMessage(int kind, string text)

    title: qsTr("auth.register_title")
    subtitle: qsTr("auth.register_subtitle")
    buttonText: qsTr("auth.register_button")
    showBack: true
    busy: form.busy
    onBack: screen.finished()
    onMainAction: submit()

    property var pickerSheet: null

    function submit() {
        form.handleRegister(address.text, codeRow.code, password.text, confirmation.text, invite.text)
    }

    RegisterState {
        id: form
        panel: screen.panel
        onLoggedIn: screen.loggedIn()
        onFinished: screen.finished()
        onShowMessage: (kind, text) => screen.showMessage(kind, text)
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        IosStyleInput {
            id: address
            objectName: "addressField"
            Layout.fillWidth: true
            placeholder: form.domains.length > 0 ? qsTr("auth.username_hint") : qsTr("auth.email_hint")
            leadingIcon: form.domains.length > 0 ? "person" : "mail"
            inputHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        }
        Pressable {
            objectName: "domainBox"
            visible: form.domains.length > 0
            Layout.preferredHeight: 48
            implicitWidth: domainRow.implicitWidth + 24
            Accessible.name: qsTr("auth.choose_domain") + " @" + form.chosenDomain
            focusRadius: 10
            action: () => {
                address.textField.focus = false
                screen.pickerSheet = BottomSheets.showAppBottomSheet(screen, domainPicker, {})
            }
            Rectangle {
                anchors.fill: parent
                radius: 10
                color: Theme.dark ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(0, 0, 0, 0.05)
            }
            Row {
                id: domainRow
                anchors.centerIn: parent
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    text: "@" + form.chosenDomain
                    color: Theme.textColor
                    font.pixelSize: 15
                    anchors.verticalCenter: parent.verticalCenter
                }
                Icon {
                    name: "arrow_drop_down"
                    size: 22
                    color: Theme.textMuted
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    CodeRow {
        id: codeRow
        visible: form.emailVerify
        Layout.fillWidth: true
        cooldown: form.cooldown
        onSendRequested: form.sendCode(address.text)
    }

    IosStyleInput {
        id: password
        objectName: "newPasswordField"
        Layout.fillWidth: true
        placeholder: qsTr("auth.new_password_hint")
        leadingIcon: "lock"
        obscure: true
    }
    IosStyleInput {
        id: confirmation
        objectName: "confirmPasswordField"
        Layout.fillWidth: true
        placeholder: qsTr("auth.confirm_password_hint")
        leadingIcon: "lock_reset"
        obscure: true
    }
    IosStyleInput {
        id: invite
        objectName: "inviteField"
        Layout.fillWidth: true
        placeholder: form.inviteForced ? qsTr("auth.invite_code_required") : qsTr("auth.invite_code")
        leadingIcon: "card_giftcard"
        keyboardAction: "done"
        submitAction: () => screen.submit()
    }

    Component {
        id: domainPicker
        Column {
            width: parent ? parent.width : 0
            Text {
                x: 20
                height: 40
                verticalAlignment: Text.AlignVCenter
                text: qsTr("auth.choose_domain")
                color: Theme.textMuted
                font.pixelSize: 13
            }
            Repeater {
                model: form.domains
                delegate: Pressable {
                    required property string modelData
                    width: parent.width
                    height: 52
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: "@" + modelData
                    Accessible.checkable: true
                    Accessible.checked: modelData === form.chosenDomain
                    focusRadius: 0
                    action: () => {
                        form.chosenDomain = modelData
                        screen.pickerSheet.close()
                    }
                    Text {
                        textFormat: Text.PlainText
                        x: 20
                        anchors.verticalCenter: parent.verticalCenter
                        text: "@" + modelData
                        color: Theme.textColor
                        font.pixelSize: 16
                    }
                    Icon {
                        anchors.right: parent.right
                        anchors.rightMargin: 20
                        anchors.verticalCenter: parent.verticalCenter
                        visible: modelData === form.chosenDomain
                        name: "check"
                        size: 20
                        color: Theme.primary
                    }
                }
            }
        }
    }
}
