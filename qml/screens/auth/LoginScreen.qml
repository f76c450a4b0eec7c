import QtQuick
import QtQuick.Layouts
import Corvana

// Sign-in: e-mail and password; registration and reset open on top.
AuthFormLayout {
    id: screen
    required property PanelAccess panel
    signal loggedIn()
    signal openRegister()
    // The address typed so far goes along, so it need not be typed twice.
    signal openReset(string email)
    // Messages for the window's toasts; kind is an AppToast.Kind.
    signal showMessage(int kind, string text)

    title: qsTr("auth.login_title").arg(form.appTitle)
    subtitle: qsTr("auth.login_subtitle")
    buttonText: qsTr("auth.login_button")
    busy: form.busy
    onMainAction: form.handleLogin(email.text, password.text)
    // The first thing to type is the address; after the page has been laid out, so the
    // field can take the focus.
    Component.onCompleted: Qt.callLater(() => email.focusField())

    LoginState {
        id: form
        panel: screen.panel
        onLoggedIn: screen.loggedIn()
        onShowMessage: (kind, text) => screen.showMessage(kind, text)
    }

    IosStyleInput {
        id: email
        objectName: "emailField"
        Layout.fillWidth: true
        placeholder: qsTr("auth.email_hint")
        leadingIcon: "mail"
        inputHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        submitAction: () => password.focusField()
    }
    IosStyleInput {
        id: password
        objectName: "passwordField"
        Layout.fillWidth: true
        placeholder: qsTr("auth.password_hint")
        leadingIcon: "lock"
        obscure: true
        keyboardAction: "done"
        submitAction: () => form.handleLogin(email.text, password.text)
    }

    // Wraps onto two lines where a language's texts do not fit side by side.
    Flow {
        Layout.fillWidth: true
        Layout.topMargin: 4
        spacing: 8
        LinkButton {
            objectName: "registerLink"
            iconName: "person_add"
            text: qsTr("auth.no_account_question")
            onClicked: screen.openRegister()
        }
        LinkButton {
            objectName: "resetLink"
            iconName: "help"
            text: qsTr("auth.forgot_password_question")
            onClicked: screen.openReset(email.text.trim())
        }
    }

    component LinkButton: Pressable {
        id: link
        property string iconName
        property string text
        signal clicked()
        action: () => link.clicked()
        Accessible.name: link.text
        focusRadius: 8
        implicitWidth: linkRow.implicitWidth + 8
        implicitHeight: 36
        Row {
            id: linkRow
            anchors.centerIn: parent
            spacing: 4
            Icon {
                name: link.iconName
                size: 16
                color: Theme.primary
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                textFormat: Text.PlainText
                text: link.text
                color: Theme.primary
                font.pixelSize: 13
                font.weight: Font.Medium
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
