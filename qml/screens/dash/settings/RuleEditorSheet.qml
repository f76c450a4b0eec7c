import QtQuick
import QtQuick.Layouts
import Corvana

// Adds or edits one routing rule: kind, value (with the program picker), note and action.
ColumnLayout {
    id: body
    property RoutingRulesState rules
    property SettingsPageState settings
    property int index: -1
    property var actionColors: ({})
    readonly property var rule: index >= 0 && rules ? rules.rules[index] : null
    readonly property var kinds: rules ? rules.offeredKinds(index) : []
    readonly property var actions: ["proxy", "direct", "block"]
    property string kind: rule ? rule.type : "domain"
    property string action: rule ? rule.outbound : "proxy"
    readonly property bool picksPrograms: kind === "process_name" || kind === "package_name"
    // Set by a save that was refused: from then on the reason follows every keystroke.
    property bool triedSave: false
    readonly property string problem: rules && valueField.text.trim().length > 0 ? rules.valueProblem(kind, valueField.text) : ""
    property bool confirmingDelete: false
    width: parent ? parent.width : 360
    spacing: 10

    function closeSheet() {
        let sheet = body.parent
        while (sheet && !sheet.close)
            sheet = sheet.parent
        if (sheet)
            sheet.close()
    }
    function save() {
        body.triedSave = true
        if (body.rules.saveRule(body.index, body.kind, valueField.text, commentField.text, body.action))
            body.closeSheet()
    }
    function pick() {
        const packageMode = body.kind === "package_name"
        const picker = body.settings.createAppPicker(packageMode, body.rules.splitValues(valueField.text))
        const sheet = BottomSheets.showAppBottomSheet(body, pickerSheet, { picker: picker }, true)
        sheet.contentObject.done.connect(names => valueField.text = names.join(", "))
    }
    Component { id: pickerSheet; AppPickerSheet {} }

    component Label: Text {
        Layout.fillWidth: true
        color: Theme.textMuted
        font.pixelSize: 12
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
    }

    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: body.index >= 0 ? qsTr("routing.edit_title") : qsTr("routing.add_title")
        color: Theme.textColor
        font.pixelSize: 18
        font.weight: Font.DemiBold
    }
    Label { text: qsTr("routing.match_type") }
    Flow {
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: body.kinds
            delegate: Pressable {
                id: chip
                required property string modelData
                readonly property bool selected: modelData === body.kind
                objectName: "kind_" + modelData
                action: () => body.kind = chip.modelData
                Accessible.role: Accessible.RadioButton
                Accessible.name: qsTr("routing.type_" + chip.modelData)
                Accessible.checkable: true
                Accessible.checked: chip.selected
                focusRadius: 16
                Rectangle {
                    implicitWidth: chipRow.implicitWidth + 20
                    implicitHeight: 32
                    radius: 16
                    color: chip.selected ? Theme.primary : "transparent"
                    border.width: chip.selected ? 0 : 1
                    border.color: Theme.outlineVariant
                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 4
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: body.rules ? body.rules.kindIcon(chip.modelData) : ""
                            size: 15
                            color: chip.selected ? Theme.primaryText : Theme.textMuted
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("routing.type_" + chip.modelData)
                            color: chip.selected ? Theme.primaryText : Theme.textColor
                            font.pixelSize: 12
                        }
                    }
                }
            }
        }
    }
    Label { text: qsTr("routing.value") }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        IosStyleInput {
            id: valueField
            objectName: "ruleValue"
            accessibleName: qsTr("routing.value")
            Layout.fillWidth: true
            text: body.rule ? body.rule.value : ""
            placeholder: body.kind === "process_name" ? "chrome.exe" : qsTr("routing.hint_" + body.kind)
            keyboardAction: "done"
            submitAction: () => body.save()
        }
        AppButton {
            objectName: "pickPrograms"
            visible: body.picksPrograms
            kind: AppButton.Kind.Outlined
            implicitHeight: 44
            font.pixelSize: 13
            text: body.kind === "package_name" ? qsTr("routing.pick_app") : qsTr("routing.pick_process")
            onClicked: body.pick()
        }
    }
    Text {
        objectName: "ruleValueProblem"
        Layout.fillWidth: true
        visible: body.problem.length > 0 && (body.triedSave || !valueField.activeFocus)
        text: body.problem
        textFormat: Text.PlainText
        color: Theme.error
        font.pixelSize: 12
        wrapMode: Text.Wrap
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
    Label { text: qsTr("routing.value_hint"); font.weight: Font.Normal }
    Label { text: qsTr("routing.comment") }
    IosStyleInput {
        id: commentField
        objectName: "ruleComment"
        accessibleName: qsTr("routing.comment")
        Layout.fillWidth: true
        text: body.rule ? body.rule.comment : ""
        placeholder: qsTr("routing.comment_hint")
        keyboardAction: "done"
        submitAction: () => body.save()
    }
    Label { text: qsTr("routing.action") }
    SegmentedPicker {
        objectName: "actionPicker"
        accessibleName: qsTr("routing.action")
        Layout.fillWidth: true
        // The segments share whatever width the sheet gives.
        implicitWidth: 240
        segmentWidth: (width - 6) / 3
        options: body.actions.map(a => ({ label: qsTr("routing.action_" + a), icon: "" }))
        currentIndex: Math.max(0, body.actions.indexOf(body.action))
        highlightColor: body.actionColors[body.action] || Theme.primary
        onPicked: i => body.action = body.actions[i]
    }
    Text {
        objectName: "deleteQuestion"
        Layout.fillWidth: true
        Layout.topMargin: 8
        visible: body.confirmingDelete
        text: qsTr("routing.delete_confirm")
        color: Theme.textColor
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }
    RowLayout {
        Layout.fillWidth: true
        visible: body.confirmingDelete
        spacing: 10
        AppButton {
            objectName: "keepRule"
            Layout.fillWidth: true
            kind: AppButton.Kind.Outlined
            text: qsTr("common.cancel")
            onClicked: body.confirmingDelete = false
        }
        AppButton {
            objectName: "confirmDelete"
            Layout.fillWidth: true
            accent: Theme.error
            text: qsTr("routing.delete")
            onClicked: {
                body.rules.deleteRule(body.index)
                body.closeSheet()
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 8
        visible: !body.confirmingDelete
        spacing: 10
        AppButton {
            objectName: "deleteRule"
            visible: body.index >= 0
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            kind: AppButton.Kind.Outlined
            accent: Theme.error
            text: qsTr("routing.delete")
            onClicked: body.confirmingDelete = true
        }
        AppButton {
            objectName: "saveRule"
            Layout.fillWidth: true
            Layout.preferredWidth: 2
            text: qsTr("common.save")
            onClicked: body.save()
        }
    }
}
