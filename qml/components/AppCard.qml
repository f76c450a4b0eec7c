import QtQuick

// The client's card: 14-pixel corners, a hairline border and a soft shadow two pixels down.
Item {
    id: card

    default property alias content: inner.data
    property real padding: 16
    property color color: Theme.cardBackground
    readonly property real radius: 14

    width: parent ? parent.width : implicitWidth
    // The first child's own width, not its laid-out one, so a stretched child cannot feed back.
    implicitWidth: (inner.children.length > 0 ? inner.children[0].implicitWidth : 0) + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding

    // Without a blur effect in Qt 6.4 the blur is stacked translucent rings growing outwards;
    // their alphas add up to the shadow's strength at the card's edge.
    Repeater {
        model: shadow.steps
        Rectangle {
            readonly property real spread: (index + 1) * shadow.blur / (2 * shadow.steps)
            x: -spread
            y: 2 - spread
            width: card.width + 2 * spread
            height: card.height + 2 * spread
            radius: card.radius + spread
            color: Qt.rgba(0, 0, 0, shadow.alpha / shadow.steps * (1.6 - index / shadow.steps))
        }
    }

    QtObject {
        id: shadow
        readonly property int steps: 6
        readonly property real blur: Theme.dark ? 16 : 12
        readonly property real alpha: Theme.dark ? 0.22 : 0.04
    }

    Rectangle {
        objectName: "cardBody"
        anchors.fill: parent
        radius: card.radius
        color: card.color
        border.width: 0.5
        border.color: Theme.cardBorder
    }

    Item {
        id: inner
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        height: card.height - 2 * card.padding
    }
}
