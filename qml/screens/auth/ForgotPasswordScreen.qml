import QtQuick
import QtQuick.Layouts
import Corvana

// Password reset by e-mail code.
AuthFormLayout {
    id: screen
    required property PanelAccess panel
    // What the sign-in screen had in its e-mail field.
    property string initialEmail
    signal finished()
    // Messages for the window's toasts; kind is an AppToast.Kind.
    signal showMessage(int kind, string text)

    title: qsTr("auth.reset_password")
    subtitle: qsTr("auth.reset_subtitle")
    buttonText: qsTr("auth.reset_button")
    showBack: true
    busy: form.busy
    onBack: screen.finished()
    onMainAction: submit()

    function submit() {
        form.handleReset(email.text, codeRow.code, password.text, confirmation.text)
    }

    ForgotPasswordState {
        id: form
        panel: screen.panel
        onFinished: screen.finished()
        onShowMessage: (kind, text) => screen.showMessage(kind, text)
    }

    IosStyleInput {
        id: email
        objectName: "resetEmailField"
        Layout.fillWidth: true
        text: screen.initialEmail
        placeholder: qsTr("auth.email_hint")
        leadingIcon: "mail"
        inputHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
    }
    CodeRow {
        id: codeRow
        Layout.fillWidth: true
        cooldown: form.cooldown
        onSendRequested: form.sendCode(email.text)
    }
    IosStyleInput {
        id: password
        Layout.fillWidth: true
        placeholder: qsTr("auth.new_password_hint")
        leadingIcon: "lock"
        obscure: true
    }
    IosStyleInput {
        id: confirmation
        Layout.fillWidth: true
        placeholder: qsTr("auth.confirm_password_hint")
        leadingIcon: "lock_reset"
        obscure: true
        keyboardAction: "done"
        submitAction: () => screen.submit()
    }
}
