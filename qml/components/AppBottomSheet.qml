import QtQuick
import QtQuick.Templates as T

// A modal sheet that slides up from the bottom edge over a dimmed window. Its content is built
// from `builder` when it opens; dragging the handle down or tapping the scrim dismisses it.
T.Popup {
    id: sheet

    property Component builder
    property var builderProperties: ({})
    property bool followKeyboard: false
    readonly property Item contentObject: loader.item
    readonly property alias frame: wrapper
    // Emitted once the sheet has left the screen.
    signal finished()

    modal: true
    dim: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    padding: 0
    width: parent ? Math.min(parent.width, 640) : 400
    x: parent ? (parent.width - width) / 2 : 0
    height: wrapper.implicitHeight
    // Follows the height so the sheet stays on the bottom edge while its content grows.
    y: (parent ? parent.height : 0) - height + _drag

    property real _drag: 0

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.55 : 0.35)
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }

    background: Item {
        // Rounded top corners only: the lower half is squared off by a second rectangle.
        Rectangle {
            anchors.fill: parent
            radius: 20
            color: Theme.sheetBackground
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.height / 2
            color: Theme.sheetBackground
        }
    }

    contentItem: BottomSheetWrapper {
        id: wrapper
        followKeyboard: sheet.followKeyboard
        // Content finds its sheet by walking up its parents to the first one that can close;
        // the popup itself is not among them, its frame is.
        function close() { sheet.close() }
        windowHeight: sheet.parent ? sheet.parent.height : 800
        onHandleDragged: distance => sheet._drag = distance
        onHandleReleased: distance => {
            if (distance > Math.min(120, sheet.height * 0.3))
                sheet.close()
            else
                settle.start()
        }

        Loader {
            id: loader
            width: parent ? parent.width : 0
            sourceComponent: sheet.builder
            onLoaded: {
                for (const key in sheet.builderProperties)
                    item[key] = sheet.builderProperties[key]
            }
        }
    }

    NumberAnimation { id: settle; target: sheet; property: "_drag"; to: 0; duration: 180; easing.type: Easing.OutCubic }

    enter: Transition {
        NumberAnimation { property: "_drag"; from: sheet.height; to: 0; duration: 280; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "_drag"; to: sheet.height; duration: 220; easing.type: Easing.InCubic }
    }

    onClosed: {
        _drag = 0
        finished()
    }
}
