import QtQuick

// The frame inside every bottom sheet: a drag handle, then the content in a scrolling column
// that never grows past 85 % of the window, kept clear of the on-screen keyboard.
Item {
    id: root

    default property alias content: column.data
    property bool followKeyboard: false
    property real windowHeight: Window.height > 0 ? Window.height : 800
    property real bottomSafeArea: 0
    readonly property real maxHeight: windowHeight * 0.85
    readonly property real keyboardHeight: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0
    readonly property real bottomMargin: 16 + (followKeyboard ? keyboardHeight : bottomSafeArea)
    readonly property alias flickable: scroller
    readonly property alias handle: handleArea

    readonly property real _top: 20 + 4 + 16
    // Content may keep its main button in view below the scrolling part, however long the
    // content grows: it names that item `pinnedFooter` (null while there is none to pin).
    // The first child, or what it loaded when it is a Loader.
    readonly property Item _content: column.children.length === 0 ? null
                                     : column.children[0].item !== undefined ? column.children[0].item : column.children[0]
    readonly property Item footerItem: _content && _content.pinnedFooter ? _content.pinnedFooter : null
    readonly property real _footerSpace: footerItem && footerItem.visible ? footerItem.implicitHeight + 12 : 0
    onFooterItemChanged: {
        if (!footerItem)
            return
        footerItem.parent = footerArea
        footerItem.width = Qt.binding(() => footerArea.width)
        footerItem.y = 12
        footerItem.height = Qt.binding(() => footerItem.implicitHeight)
    }
    // Downward drag on the handle, for the sheet around this frame to follow and dismiss.
    signal handleDragged(real distance)
    signal handleReleased(real distance)

    implicitWidth: 400
    implicitHeight: Math.min(maxHeight, _top + column.implicitHeight + _footerSpace + bottomMargin)

    // The keyboard slides in; the content follows it rather than jumping.
    property real _bottom: bottomMargin
    Behavior on _bottom { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

    Item {
        id: handleArea
        width: parent.width
        height: root._top

        Rectangle {
            objectName: "dragHandle"
            y: 20
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 4
            radius: 2
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.15) : Qt.rgba(0, 0, 0, 0.10)
        }

        DragHandler {
            id: handleDrag
            target: null
            xAxis.enabled: false
            cursorShape: Qt.SizeVerCursor
            onTranslationChanged: root.handleDragged(Math.max(0, translation.y))
            onActiveChanged: if (!active) root.handleReleased(Math.max(0, translation.y))
        }
    }

    Flickable {
        id: scroller
        y: root._top
        x: 20
        width: parent.width - 40
        height: parent.height - y - root._bottom - root._footerSpace
        contentWidth: width
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        Column {
            id: column
            width: scroller.width
            spacing: 12
        }
    }

    Item {
        id: footerArea
        x: scroller.x
        y: scroller.y + scroller.height
        width: scroller.width
        height: root._footerSpace
    }

    ScrollShadow {
        x: scroller.x - 20
        y: scroller.y
        width: root.width
        height: scroller.height
        flickable: scroller
        color: Theme.sheetBackground
    }
}
