import QtQuick
import Corvana

Rectangle {
    x: 52
    width: parent ? parent.width - 52 : 0
    height: visible ? 1 : 0
    color: Theme.outlineVariant
    opacity: 0.6
}
