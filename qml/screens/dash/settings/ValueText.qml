import QtQuick
import Corvana

// The value on the right of an info row.
Text {
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    color: Theme.textMuted
    font.pixelSize: 14
    elide: Text.ElideMiddle
    // Values come from the panel (the account's e-mail): shown as typed, never as markup.
    textFormat: Text.PlainText
    width: Math.min(implicitWidth, 200)
}
