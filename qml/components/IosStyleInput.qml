import QtQuick
import QtQuick.Controls.Basic as Basic

// A rounded, filled text field in the iOS manner: no border, an optional leading icon and,
// for secrets, an eye button that reveals the text.
Item {
    id: root

    property alias text: field.text
    property string placeholder
    // What assistive technology calls the field; the placeholder unless it is only an example.
    property string accessibleName: placeholder
    property string leadingIcon
    property bool obscure: false
    // "next" moves on to the following field, "done" closes the keyboard.
    property string keyboardAction: "next"
    property int inputHints: Qt.ImhNone
    property var submitAction: null
    // The field owns whether a secret is shown; it starts hidden for an obscured field.
    property bool revealed: false
    readonly property bool hidden: obscure && !revealed
    readonly property alias textField: field
    signal submitted(string text)

    implicitWidth: 280
    implicitHeight: 48
    activeFocusOnTab: false

    function focusField() { field.forceActiveFocus() }

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(0, 0, 0, 0.05)
    }

    Row {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: root.obscure ? 6 : 14
        spacing: 10

        Icon {
            visible: root.leadingIcon.length > 0
            name: root.leadingIcon
            size: 20
            color: field.activeFocus ? Theme.primary : Theme.textMuted
            anchors.verticalCenter: parent.verticalCenter
            Behavior on color { ColorAnimation { duration: 150 } }
        }

        Basic.TextField {
            id: field
            width: parent.width - x - (eye.visible ? eye.width + parent.spacing : 0)
            height: parent.height
            leftPadding: 0
            rightPadding: 0
            verticalAlignment: TextInput.AlignVCenter
            background: null
            color: Theme.textColor
            selectionColor: Theme.primary
            selectedTextColor: Theme.primaryText
            placeholderText: root.placeholder
            placeholderTextColor: Theme.textMuted
            font.pixelSize: 16
            echoMode: root.hidden ? TextInput.Password : TextInput.Normal
            passwordCharacter: "•"
            // Secrets must reach the panel exactly as typed: no smart punctuation, no
            // predictions, no capitalisation.
            inputMethodHints: root.obscure ? (root.inputHints | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                                              | Qt.ImhNoAutoUppercase | Qt.ImhHiddenText)
                                           : root.inputHints
            EnterKey.type: root.keyboardAction === "done" ? Qt.EnterKeyDone : Qt.EnterKeyNext
            Accessible.name: root.accessibleName
            onAccepted: {
                if (typeof root.submitAction === "function")
                    root.submitAction()
                root.submitted(text)
                if (root.keyboardAction === "done") {
                    focus = false
                    Qt.inputMethod.hide()
                } else {
                    const next = nextItemInFocusChain(true)
                    if (next && next !== field)
                        next.forceActiveFocus(Qt.TabFocusReason)
                }
            }
        }

        Item {
            id: eye
            objectName: "eyeButton"
            visible: root.obscure
            width: 36
            height: parent.height
            activeFocusOnTab: visible
            Accessible.role: Accessible.Button
            Accessible.name: root.hidden ? qsTr("a11y.show_password") : qsTr("a11y.hide_password")
            Accessible.onPressAction: root.revealed = !root.revealed
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    root.revealed = !root.revealed
                    event.accepted = true
                }
            }

            Icon {
                anchors.centerIn: parent
                name: root.hidden ? "visibility_off" : "visibility"
                size: 20
                color: Theme.textMuted
            }
            TapHandler {
                cursorShape: Qt.PointingHandCursor
                onTapped: root.revealed = !root.revealed
            }
            FocusRing {
                anchors.centerIn: parent
                target: null
                watched: eye
                width: 32
                height: 32
                radius: 8
            }
        }
    }

    FocusRing {
        watched: field
        controlRadius: 10
    }
}
