import QtQuick
import QtQuick.Layouts
import Corvana

// A section label over a card whose rows are separated by thin dividers.
ColumnLayout {
    id: section
    property string title
    default property alias rows: body.data
    spacing: 8

    Text {
        textFormat: Text.PlainText
        visible: section.title.length > 0
        Layout.leftMargin: 4
        Layout.topMargin: 12
        text: section.title
        color: Theme.textMuted
        font.pixelSize: 12
        font.weight: Font.DemiBold
        font.letterSpacing: 0.5
        // Section labels are capitals in every script that has them, whatever the key's text.
        font.capitalization: Font.AllUppercase
    }
    AppCard {
        Layout.fillWidth: true
        padding: 0
        implicitHeight: body.implicitHeight
        Column {
            id: body
            width: parent.width
        }
    }
}
