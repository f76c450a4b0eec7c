import QtQuick
import Corvana

// A plan or notice description, rendered the way the panel wrote it: a feature list, HTML,
// Markdown lines or plain text (RichContentParser makes the choice).
Column {
    id: root
    property string text
    readonly property var content: parser.content
    readonly property color baseColor: Theme.dark ? Qt.rgba(1, 1, 1, 0.72) : Qt.rgba(0, 0, 0, 0.62)
    readonly property color strongColor: Theme.strongText
    readonly property color supportedColor: Theme.emerald
    spacing: 0

    RichContentParser { id: parser; text: root.text }

    component BaseText: Text {
        width: root.width
        wrapMode: Text.Wrap
        color: root.baseColor
        linkColor: Theme.primary
        font.pixelSize: 13
        lineHeightMode: Text.ProportionalHeight
        lineHeight: 1.5
        // Only web pages open from a description.
        onLinkActivated: link => LinkOpener.open(link)
    }

    // Feature list
    Repeater {
        model: root.content.kind === "features" ? root.content.features : []
        delegate: Row {
            required property var modelData
            spacing: 8
            width: root.width
            height: Math.max(22, featureText.implicitHeight + 6)
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: modelData.supported ? "check_circle" : "cancel"
                size: 16
                color: modelData.supported ? root.supportedColor : Theme.outline
            }
            Text {
                id: featureText
                anchors.verticalCenter: parent.verticalCenter
                width: root.width - 24
                text: modelData.text
                // Text from the panel: angle brackets in it are characters, not markup.
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: modelData.supported ? root.strongColor : Theme.outline
                font.pixelSize: 13
            }
        }
    }

    // HTML
    BaseText {
        visible: root.content.kind === "html"
        text: visible ? root.content.text : ""
        textFormat: Text.RichText
    }

    // Plain text
    BaseText {
        visible: root.content.kind === "plain"
        text: visible ? root.content.text : ""
        textFormat: Text.PlainText
    }

    // Markdown, line by line
    Repeater {
        model: root.content.kind === "markdown" ? root.content.lines : []
        delegate: Item {
            required property var modelData
            width: root.width
            height: modelData.type === "gap" ? 4 : line.implicitHeight
            BaseText {
                id: line
                visible: modelData.type !== "gap"
                textFormat: modelData.type === "heading" ? Text.PlainText : Text.StyledText
                text: modelData.type === "bullet" ? "• " + modelData.text : modelData.text
                color: modelData.type === "heading" ? root.strongColor : root.baseColor
                font.pixelSize: modelData.type === "heading" ? 14 : 13
                font.weight: modelData.type === "heading" ? Font.Bold : Font.Normal
            }
        }
    }
}
