import QtQuick
import QtQuick.Layouts
import Corvana

// The notices' titles, one page each, advancing by themselves; pauses under the pointer.
ColumnLayout {
    id: carousel
    // The HomePageState, or any object with its properties and operations.
    required property QtObject home
    property real scaleFactor: 1
    signal opened(var notice)
    spacing: 6

    ListView {
        id: pages
        objectName: "noticePages"
        Layout.fillWidth: true
        Layout.preferredHeight: 52 * carousel.scaleFactor
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 400
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        model: carousel.home.notices
        currentIndex: carousel.home.noticeIndex
        onCurrentIndexChanged: carousel.home.noticeIndex = currentIndex
        onMovementStarted: carousel.home.pauseNoticeTimer()
        onMovementEnded: carousel.home.resumeNoticeTimer()
        // One tab stop for all notices: Left and Right turn the pages, Enter opens one; the
        // pages hold still while the keyboard is on them.
        activeFocusOnTab: count > 0 || activeFocus
        keyNavigationEnabled: true
        onActiveFocusChanged: activeFocus ? carousel.home.pauseNoticeTimer() : carousel.home.resumeNoticeTimer()
        Accessible.role: Accessible.List
        Accessible.name: qsTr("a11y.notices")
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                if (currentItem)
                    currentItem.action()
                event.accepted = true
            }
        }
        delegate: Pressable {
            required property var modelData
            width: ListView.view.width
            height: ListView.view.height
            action: () => carousel.opened(modelData)
            activeFocusOnTab: false
            focusRing.watched: pages
            focusRing.allowed: ListView.isCurrentItem
            focusRing.gap: -1
            Accessible.role: Accessible.Button
            Accessible.name: modelData.title
            AppCard {
                padding: 12
                RowLayout {
                    width: parent.width
                    height: 28 * carousel.scaleFactor
                    spacing: 10
                    Icon { name: "campaign"; size: 20; color: Theme.primary }
                    Text {
                        Layout.fillWidth: true
                        text: modelData.title
                        // Text from the panel: angle brackets in it are characters, not markup.
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textColor
                        font.pixelSize: 13 * carousel.scaleFactor
                    }
                    Icon { name: "expand_more"; size: 18; color: Theme.textMuted }
                }
            }
        }
        HoverHandler {
            onHoveredChanged: hovered ? carousel.home.pauseNoticeTimer() : carousel.home.resumeNoticeTimer()
        }
        Connections {
            target: carousel.home
            function onNoticeAdvanceRequested(page) { pages.currentIndex = page }
        }
    }

    Row {
        Layout.alignment: Qt.AlignHCenter
        visible: carousel.home.notices.length > 1
        spacing: 1
        Repeater {
            model: carousel.home.notices.length
            // A dot is five pixels high; the area that takes the click is a finger's size.
            delegate: Pressable {
                id: dotButton
                required property int index
                objectName: "noticeDot_" + index
                focusRadius: 6
                action: () => pages.currentIndex = dotButton.index
                Accessible.name: qsTr("a11y.notice_page").arg(dotButton.index + 1).arg(carousel.home.notices.length)
                Accessible.selected: dot.current
                Item {
                    implicitWidth: dot.width + 8
                    implicitHeight: 20
                    Rectangle {
                        id: dot
                        readonly property bool current: dotButton.index === carousel.home.noticeIndex
                        anchors.centerIn: parent
                        width: current ? 16 : 5
                        height: 5
                        radius: 2.5
                        color: current ? Theme.primary : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.25)
                        Behavior on width { NumberAnimation { duration: 250 } }
                    }
                }
            }
        }
    }
}
