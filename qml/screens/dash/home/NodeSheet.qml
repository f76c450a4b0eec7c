import QtQuick
import QtQuick.Layouts
import Corvana

// The selector group's members with their latency; a speed test of all of them at once.
ColumnLayout {
    id: sheetContent
    // The HomePageState, or any object with its properties and operations.
    required property QtObject home
    property real maxHeight: 500
    signal chosen(string name)

    spacing: 0
    width: parent ? parent.width : 400

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 16
        Layout.bottomMargin: 10
        spacing: 8
        Text {
            text: qsTr("home.select_node")
            color: Theme.textColor
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        Rectangle {
            radius: 9
            implicitHeight: 18
            implicitWidth: countText.implicitWidth + 12
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
            Text {
                id: countText
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: sheetContent.home.nodeModel.count
                color: Theme.primary
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "speedTestProgress"
            visible: sheetContent.home.speedTesting && sheetContent.home.nodeModel.testTotal > 0
            text: qsTr("home.speed_test_progress").arg(sheetContent.home.nodeModel.testDone).arg(sheetContent.home.nodeModel.testTotal)
            color: Theme.textMuted
            font.pixelSize: 12
            Accessible.role: Accessible.ProgressBar
            Accessible.name: qsTr("home.speed_test")
        }
        Item {
            // Only the spinner's width while testing, so the progress stands beside it.
            implicitWidth: sheetContent.home.speedTesting ? 24 : Math.max(speedButton.implicitWidth, 24)
            implicitHeight: 32
            Pressable {
                id: speedButton
                objectName: "speedTestButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                opacity: sheetContent.home.speedTesting ? 0 : 1
                visible: opacity > 0
                action: sheetContent.home.speedTesting ? null : () => sheetContent.home.speedTestAll()
                Accessible.name: qsTr("home.speed_test")
                focusRadius: 8
                Behavior on opacity { NumberAnimation { duration: 200 } }
                Row {
                    spacing: 4
                    padding: 6
                    Icon { name: "speed"; size: 18; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: qsTr("home.speed_test")
                        color: Theme.primary
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
            BusyRing {
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                size: 18
                opacity: sheetContent.home.speedTesting ? 1 : 0
                running: sheetContent.home.speedTesting
                Behavior on opacity { NumberAnimation { duration: 200 } }
            }
        }
    }

    // Nodes the core would have refused and that were left out of its configuration: one
    // quiet line, so the user knows why the list is shorter than the subscription.
    Text {
        objectName: "leftOutLine"
        readonly property string line: sheetContent.home.leftOutText || ""
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 16
        Layout.bottomMargin: 8
        visible: line.length > 0
        text: line
        textFormat: Text.PlainText
        color: Theme.textMuted
        font.pixelSize: 12
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 16
        Layout.bottomMargin: 10
        spacing: 8
        Text {
            text: qsTr("home.sort_by")
            color: Theme.textMuted
            font.pixelSize: 12
        }
        SegmentedPicker {
            id: sortPicker
            objectName: "nodeSortPicker"
            accessibleName: qsTr("home.sort_by")
            readonly property var labels: [qsTr("home.sort_panel"), qsTr("home.sort_fastest")]
            segmentWidth: Math.max(72, sortMetrics.width + 20)
            implicitHeight: 28
            options: labels.map(l => ({ label: l, icon: "" }))
            currentIndex: sheetContent.home.nodeSort
            onPicked: i => sheetContent.home.nodeSort = i
            TextMetrics {
                id: sortMetrics
                font.pixelSize: 12
                text: sortPicker.labels[0].length > sortPicker.labels[1].length ? sortPicker.labels[0] : sortPicker.labels[1]
            }
        }
        Item { Layout.fillWidth: true }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.outlineVariant
    }

    ScrollShadow {
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(list.contentHeight, sheetContent.maxHeight)
        flickable: list
        color: Theme.sheetBackground

    ListView {
        id: list
        objectName: "nodeList"
        anchors.fill: parent
        clip: true
        model: sheetContent.home.nodeModel
        reuseItems: true
        cacheBuffer: 400
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: true
        activeFocusOnTab: true
        highlightFollowsCurrentItem: true
        delegate: Pressable {
            id: row
            required property string name
            required property string label
            required property var latency
            required property bool selected
            // A NodeListModel.Status: 0 not tested, 1 measured, 2 no answer in time.
            required property int status
            required property string latencyText
            // Waiting for its result in the running speed test.
            required property bool pending
            required property int index
            width: ListView.view.width
            implicitHeight: 52
            action: () => sheetContent.chosen(name)
            // The list is the control: arrows move, Enter or Space chooses.
            activeFocusOnTab: false
            focusRing.watched: list
            focusRing.allowed: ListView.isCurrentItem
            focusRing.gap: -2
            focusRadius: 10
            Accessible.role: Accessible.ListItem
            Accessible.name: latencyText.length > 0 ? label + ", " + latencyText : label
            Accessible.selected: selected
            Item {
                Rectangle {
                    anchors.fill: parent
                    color: row.ListView.isCurrentItem && list.activeFocus ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08) : "transparent"
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 20
                    anchors.rightMargin: 20
                    spacing: 12
                    Icon {
                        name: row.selected ? "check_circle" : "radio_button_unchecked"
                        size: 20
                        color: row.selected ? Theme.primary : Theme.outline
                    }
                    Text {
                        Layout.fillWidth: true
                        text: row.label
                        // Text from the panel: angle brackets in it are characters, not markup.
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: row.selected ? Theme.primary : Theme.textColor
                        font.pixelSize: 14
                        font.weight: row.selected ? Font.DemiBold : Font.Normal
                    }
                    Text {
                        objectName: "latencyText"
                        visible: !row.pending && row.latencyText.length > 0
                        text: row.latencyText
                        color: row.status === 2 ? Theme.error : Theme.textMuted
                        font.pixelSize: 12
                    }
                    Icon {
                        objectName: "timedOutMark"
                        visible: !row.pending && row.status === 2
                        name: "timer_off"
                        size: 16
                        color: Theme.error
                    }
                    SignalBars {
                        visible: row.pending || row.status !== 2
                        latency: row.latency
                        testing: row.pending
                    }
                }
            }
        }
        Accessible.role: Accessible.List
        Accessible.name: qsTr("home.select_node")
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                if (currentItem)
                    sheetContent.chosen(currentItem.name)
                event.accepted = true
            }
        }
    }
    }
}
