import QtQuick
import Corvana

// The value on the right of an info row.
Text {
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    color: Theme.textMuted
    font.family: Theme.fontFamily
    font.pixelSize: 14
    elide: Text.ElideMiddle
    width: Math.min(implicitWidth, 200)
}
