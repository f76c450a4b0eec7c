import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvana

// Running programs or installed applications to tick; done hands back the ticked names.
ColumnLayout {
    id: body
    property AppPickerState picker
    // The chosen names, in the order they were ticked (names passed in first).
    signal done(var names)
    width: parent ? parent.width : 360
    spacing: 10
    readonly property real listHeight: (Window.height > 0 ? Window.height : 700) * 0.82 - 220

    // The sheet hands its properties over once the content exists, after Component.onCompleted:
    // load when the picker arrives, whichever comes first, and once.
    property bool _loadAsked: false
    function _loadOnce() {
        if (picker && !_loadAsked) {
            _loadAsked = true
            picker.load()
        }
    }
    onPickerChanged: _loadOnce()
    Component.onCompleted: _loadOnce()

    function closeSheet() {
        let sheet = body.parent
        while (sheet && !sheet.close)
            sheet = sheet.parent
        if (sheet)
            sheet.close()
    }

    RowLayout {
        Layout.fillWidth: true
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: body.picker && body.picker.packageMode ? qsTr("routing.pick_app") : qsTr("routing.pick_process")
            color: Theme.textColor
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        Text {
            textFormat: Text.PlainText
            visible: body.picker && body.picker.selectedCount > 0
            text: qsTr("routing.picker_selected").arg(body.picker ? body.picker.selectedCount : 0)
            color: Theme.primary
            font.pixelSize: 13
        }
    }
    IosStyleInput {
        objectName: "pickerSearch"
        accessibleName: qsTr("routing.picker_search")
        Layout.fillWidth: true
        leadingIcon: "search"
        placeholder: qsTr("routing.picker_search")
        onTextChanged: if (body.picker) body.picker.search = text
    }
    Item {
        Layout.fillWidth: true
        Layout.preferredHeight: Math.max(160, body.listHeight)
        BusyIndicatorSmall {
            anchors.centerIn: parent
            width: 28
            height: 28
            visible: body.picker && body.picker.loading
        }
        Text {
            anchors.centerIn: parent
            visible: body.picker && !body.picker.loading && list.count === 0
            text: qsTr("routing.picker_empty")
            color: Theme.textMuted
            font.pixelSize: 14
        }
        ListView {
            id: list
            objectName: "pickerList"
            anchors.fill: parent
            clip: true
            visible: body.picker && !body.picker.loading
            model: body.picker
            ScrollBar.vertical: ScrollBar {}
            // Programs come as the user's own names, installed applications, then the rest
            // of what runs now; the application list has one part and needs no headings.
            section.property: "section"
            section.delegate: Item {
                id: heading
                required property string section
                // The application list has a single part: no heading, no room for one.
                readonly property bool shown: !(body.picker && body.picker.packageMode)
                objectName: "pickerSection_" + section
                visible: shown
                width: list.width
                height: shown ? label.implicitHeight : 0
                Text {
                    id: label
                    width: parent.width
                    topPadding: 10
                    bottomPadding: 4
                    leftPadding: 4
                    text: heading.section === "0" ? qsTr("routing.picker_installed") : heading.section === "1" ? qsTr("routing.picker_running") : qsTr("routing.picker_chosen")
                    textFormat: Text.PlainText
                    color: Theme.textMuted
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
            }
            // The list is one tab stop: arrows move, Space or Enter ticks the current row.
            activeFocusOnTab: count > 0 || activeFocus
            keyNavigationEnabled: true
            Accessible.role: Accessible.List
            Accessible.name: body.picker && body.picker.packageMode ? qsTr("routing.pick_app") : qsTr("routing.pick_process")
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    if (currentItem)
                        currentItem.action()
                    event.accepted = true
                }
            }
            delegate: Pressable {
                id: row
                required property int index
                required property string label
                required property string packageName
                required property string icon
                required property bool selected
                required property int section
                width: list.width
                action: () => body.picker.toggle(row.index)
                activeFocusOnTab: false
                focusRing.watched: list
                focusRing.allowed: ListView.isCurrentItem
                focusRing.gap: -2
                focusRadius: 8
                Accessible.role: Accessible.CheckBox
                Accessible.name: row.label
                Accessible.checkable: true
                Accessible.checked: row.selected
                Item {
                    implicitHeight: 52
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 4
                        anchors.rightMargin: 4
                        spacing: 12
                        Item {
                            Layout.preferredWidth: 32
                            Layout.preferredHeight: 32
                            Image {
                                anchors.fill: parent
                                visible: row.icon.length > 0
                                source: row.icon
                                sourceSize: Qt.size(64, 64)
                                fillMode: Image.PreserveAspectFit
                            }
                            Rectangle {
                                anchors.fill: parent
                                visible: row.icon.length === 0
                                radius: 8
                                color: Theme.surfaceContainer
                                Icon {
                                    anchors.centerIn: parent
                                    name: (body.picker && body.picker.packageMode) || row.section === 0 ? "apps" : "terminal"
                                    size: 18
                                    color: Theme.textMuted
                                }
                            }
                        }
                        Column {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                width: parent.width
                                text: row.label
                                textFormat: Text.PlainText
                                color: Theme.textColor
                                font.pixelSize: 14
                                elide: Text.ElideRight
                            }
                            Text {
                                width: parent.width
                                visible: row.packageName !== row.label
                                text: row.packageName
                                textFormat: Text.PlainText
                                color: Theme.textMuted
                                font.family: "monospace"
                                font.pixelSize: 11
                                elide: Text.ElideMiddle
                            }
                        }
                        Icon {
                            name: row.selected ? "check_circle" : "radio_button_unchecked"
                            size: 22
                            color: row.selected ? Theme.primary : Theme.textMuted
                        }
                    }
                }
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        AppButton {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            kind: AppButton.Kind.Outlined
            text: qsTr("common.cancel")
            onClicked: body.closeSheet()
        }
        AppButton {
            objectName: "pickerDone"
            Layout.fillWidth: true
            Layout.preferredWidth: 2
            text: qsTr("routing.picker_done").arg(body.picker ? body.picker.selectedCount : 0)
            onClicked: {
                body.done(body.picker.selection)
                body.closeSheet()
            }
        }
    }
}
