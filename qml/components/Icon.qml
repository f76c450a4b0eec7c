import QtQuick

// A Material icon drawn from the bundled icon font by its ligature name ("wifi_off").
Text {
    property string name
    property real size: 24

    text: name
    font.family: Theme.iconFont
    font.pixelSize: size
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
    Accessible.ignored: true
}
