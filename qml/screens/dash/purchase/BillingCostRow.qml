import QtQuick
import QtQuick.Layouts
import Corvana

// One label-value line of a cost breakdown.
RowLayout {
    id: row
    property string label
    property string value
    property bool strong: false
    property color valueColor: Theme.textColor
    Layout.fillWidth: true
    spacing: 12
    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: row.label
        wrapMode: Text.Wrap
        color: row.strong ? Theme.textColor : Theme.textMuted
        font.pixelSize: row.strong ? 15 : 14
        font.weight: row.strong ? Font.DemiBold : Font.Normal
    }
    Text {
        textFormat: Text.PlainText
        text: row.value
        color: row.valueColor
        font.pixelSize: row.strong ? 18 : 14
        font.weight: row.strong ? Font.Bold : Font.Medium
    }
}
