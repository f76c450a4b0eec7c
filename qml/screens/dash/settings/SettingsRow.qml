import QtQuick
import QtQuick.Layouts
import Corvana

// One row of a settings card: an icon, a label and whatever the row carries on the right.
// With an action it presses like a button; while loading it shows a spinner and ignores taps.
Pressable {
    id: row
    property string icon
    property string label
    property string description
    property bool loading: false
    property bool chevron: action !== null && !loading
    default property alias trailing: trailingBox.data
    property color iconColor: Theme.primary
    width: parent ? parent.width : implicitWidth
    enabled: !loading
    Accessible.name: description.length > 0 ? label + ", " + description : label
    focusRing.gap: -2
    focusRadius: 10

    Item {
        implicitHeight: Math.max(54, texts.implicitHeight + 24)
        implicitWidth: 300
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 12
            spacing: 12
            Rectangle {
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                radius: 8
                color: Qt.rgba(row.iconColor.r, row.iconColor.g, row.iconColor.b, Theme.dark ? 0.18 : 0.1)
                Icon {
                    anchors.centerIn: parent
                    name: row.icon
                    size: 17
                    color: row.iconColor
                }
            }
            Column {
                id: texts
                Layout.fillWidth: true
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: row.label
                    color: Theme.textColor
                    font.pixelSize: 15
                    // A long label (some languages, a wide value beside it) takes a second line
                    // rather than losing its end.
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    visible: row.description.length > 0
                    text: row.description
                    color: Theme.textMuted
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
            }
            Row {
                id: trailingBox
                Layout.alignment: Qt.AlignVCenter
                spacing: 8
            }
            BusyIndicatorSmall {
                visible: row.loading
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
            }
            Icon {
                visible: row.chevron
                name: "chevron_right"
                size: 20
                color: Theme.textMuted
            }
        }
    }
}
