import QtQuick
import QtQuick.Layouts
import Corvana

// Password reset by e-mail code.
AuthFormLayout {
    id: screen
    signal finished()

    title: qsTr("auth.reset_password")
    subtitle: qsTr("auth.reset_subtitle")
    buttonText: qsTr("auth.reset_button")
    showBack: true
    busy: state.busy
    onBack: screen.finished()
    onMainAction: submit()

    function submit() {
        state.handleReset(email.text, codeRow.code, password.text, confirmation.text)
    }

    ForgotPasswordState {
        id: state
        onFinished: screen.finished()
    }

    IosStyleInput {
        id: email
        Layout.fillWidth: true
        placeholder: qsTr("auth.email_hint")
        leadingIcon: "mail"
        inputHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
    }
    CodeRow {
        id: codeRow
        Layout.fillWidth: true
        cooldown: state.cooldown
        onSendRequested: state.sendCode(email.text)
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
