import QtQuick

// Fading bands over the edges of a scrolled list that hint at more content above or below.
// They switch without a fade so they never lag behind a fast fling.
Item {
    id: root

    default property alias content: body.data
    property Flickable flickable: null
    property color color: Theme.scaffold
    readonly property real bandHeight: 40

    readonly property real _offset: flickable ? flickable.contentY - flickable.originY : 0
    readonly property real _extent: flickable ? Math.max(0, flickable.contentHeight - flickable.height) : 0
    readonly property bool topShown: flickable !== null && _offset > 1
    readonly property bool bottomShown: flickable !== null && _extent - _offset > 1

    Item {
        id: body
        anchors.fill: parent
    }

    Rectangle {
        objectName: "topShadow"
        width: parent.width
        height: root.bandHeight
        opacity: root.topShown ? 1 : 0
        gradient: Gradient {
            GradientStop { position: 0; color: root.color }
            GradientStop { position: 0.35; color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0.45) }
            GradientStop { position: 1; color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0) }
        }
    }

    Rectangle {
        objectName: "bottomShadow"
        y: parent.height - height
        width: parent.width
        height: root.bandHeight
        opacity: root.bottomShown ? 1 : 0
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0) }
            GradientStop { position: 0.65; color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0.45) }
            GradientStop { position: 1; color: root.color }
        }
    }
}
