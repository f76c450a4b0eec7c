import QtQuick
import QtQuick.Layouts
import Corvana

Text {
    Layout.fillWidth: true
    Layout.topMargin: 6
    wrapMode: Text.Wrap
    color: Theme.textMuted
    font.pixelSize: 13
    font.weight: Font.DemiBold
}
