import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvana

// The user's routing rules: list, editor, and the banner that applies changes to a running core.
Rectangle {
    id: page
    color: Theme.scaffold
    property RoutingRulesState rules
    property SettingsPageState settings
    readonly property var actionColors: ({ proxy: Theme.primary, direct: Theme.mint, block: Theme.coral })
    focus: true

    Component.onCompleted: if (rules) rules.load()
    Keys.onEscapePressed: rules.leave()
    Keys.onBackPressed: rules.leave()

    function openEditor(index) {
        BottomSheets.showAppBottomSheet(page, editorSheet, {
            rules: page.rules,
            settings: page.settings,
            index: index,
            actionColors: page.actionColors
        }, true)
    }

    Connections {
        target: page.rules
        function onShowMessage(kind, text) { page.settings.showMessage(kind, text) }
        function onLeaveReady() { page.StackView.view.pop() }
    }
    Component { id: editorSheet; RuleEditorSheet {} }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        PageBar {
            Layout.fillWidth: true
            title: qsTr("routing.title")
            onBack: page.rules.leave()
            Pressable {
                objectName: "addRule"
                implicitWidth: 44
                implicitHeight: 44
                action: () => page.openEditor(-1)
                Accessible.name: qsTr("routing.add_title")
                focusRadius: 22
                ToolTip.visible: hovered.hovered
                ToolTip.text: qsTr("routing.add_title")
                Item {
                    Icon { anchors.centerIn: parent; name: "add"; size: 24; color: Theme.primary }
                    HoverHandler { id: hovered }
                }
            }
        }

        Rectangle {
            objectName: "pendingBanner"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 8
            visible: page.rules && page.rules.pending
            implicitHeight: bannerRow.implicitHeight + 20
            radius: 12
            color: Theme.primaryContainer
            RowLayout {
                id: bannerRow
                anchors.fill: parent
                anchors.margins: 10
                anchors.leftMargin: 14
                spacing: 10
                Icon { name: "info"; size: 20; color: Theme.primaryContainerText }
                Text {
                    Layout.fillWidth: true
                    text: qsTr("routing.changed_pending")
                    color: Theme.primaryContainerText
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
                AppButton {
                    objectName: "applyButton"
                    implicitHeight: 34
                    font.pixelSize: 13
                    enabled: !page.rules.applying
                    text: page.rules.applying ? "" : qsTr("routing.apply")
                    Accessible.name: qsTr("routing.apply")
                    onClicked: page.rules.apply()
                    BusyIndicatorSmall {
                        anchors.centerIn: parent
                        visible: page.rules.applying
                        color: Theme.primaryText
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            BusyIndicatorSmall {
                anchors.centerIn: parent
                width: 32
                height: 32
                visible: page.rules && page.rules.loading
            }

            // Without rules: an invitation to add the first one.
            ColumnLayout {
                anchors.centerIn: parent
                width: parent.width - 80
                visible: page.rules && !page.rules.loading && page.rules.rules.length === 0
                spacing: 10
                Icon { Layout.alignment: Qt.AlignHCenter; name: "alt_route"; size: 56; color: Theme.textMuted; opacity: 0.6 }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("routing.empty")
                    color: Theme.textColor
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("routing.empty_hint")
                    color: Theme.textMuted
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
                AppButton {
                    objectName: "addFirstRule"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    iconName: "add"
                    text: qsTr("routing.add_title")
                    onClicked: page.openEditor(-1)
                }
            }

            Flickable {
                anchors.fill: parent
                visible: page.rules && !page.rules.loading && page.rules.rules.length > 0
                contentHeight: listColumn.implicitHeight + 24
                clip: true
                ColumnLayout {
                    id: listColumn
                    x: 20
                    width: parent.width - 40
                    spacing: 8
                    SettingsSection {
                        Layout.fillWidth: true
                        Repeater {
                            model: page.rules ? page.rules.rules : []
                            delegate: Column {
                                id: entry
                                required property int index
                                required property var modelData
                                width: parent ? parent.width : 0
                                SettingsDivider { visible: entry.index > 0 }
                                Pressable {
                                    objectName: "rule_" + entry.index
                                    width: parent.width
                                    action: () => page.openEditor(entry.index)
                                    Accessible.name: (entry.modelData.comment.length > 0 ? entry.modelData.comment : entry.modelData.value)
                                                     + ", " + qsTr("routing.action_" + entry.modelData.outbound)
                                                     + ", " + qsTr("routing.type_" + entry.modelData.type)
                                    focusRing.gap: -2
                                    focusRadius: 10
                                    Item {
                                        implicitHeight: 62
                                        RowLayout {
                                            anchors.fill: parent
                                            anchors.leftMargin: 16
                                            anchors.rightMargin: 12
                                            spacing: 12
                                            opacity: entry.modelData.enabled ? 1 : 0.4
                                            Icon { name: entry.modelData.icon; size: 20; color: Theme.primary }
                                            Column {
                                                Layout.fillWidth: true
                                                spacing: 3
                                                RowLayout {
                                                    width: parent.width
                                                    spacing: 6
                                                    Text {
                                                        id: ruleLabel
                                                        Layout.fillWidth: true
                                                        // Measured, not implicitWidth: that one can keep the width of
                                                        // the font before the monospace one arrived and cut "ads" to "a…".
                                                        Layout.maximumWidth: Math.ceil(labelMetrics.advanceWidth) + 1
                                                        text: entry.modelData.comment.length > 0 ? entry.modelData.comment : entry.modelData.value
                                                        textFormat: Text.PlainText
                                                        color: Theme.textColor
                                                        font.family: entry.modelData.comment.length > 0 ? Theme.fontFamily : "monospace"
                                                        font.pixelSize: 14
                                                        elide: Text.ElideRight
                                                        maximumLineCount: 1
                                                        TextMetrics {
                                                            id: labelMetrics
                                                            font: ruleLabel.font
                                                            text: ruleLabel.text
                                                        }
                                                    }
                                                    Rectangle {
                                                        readonly property color tone: page.actionColors[entry.modelData.outbound] || Theme.primary
                                                        implicitWidth: badge.implicitWidth + 12
                                                        implicitHeight: badge.implicitHeight + 4
                                                        radius: 6
                                                        color: Qt.rgba(tone.r, tone.g, tone.b, 0.15)
                                                        Text {
                                                            id: badge
                                                            textFormat: Text.PlainText
                                                            anchors.centerIn: parent
                                                            text: qsTr("routing.action_" + entry.modelData.outbound)
                                                            color: parent.tone
                                                            font.pixelSize: 11
                                                            font.weight: Font.DemiBold
                                                        }
                                                    }
                                                    Item { Layout.fillWidth: true }
                                                }
                                                Text {
                                                    objectName: "ruleDetail_" + entry.index
                                                    width: parent.width
                                                    // The values as well when the note takes the first line.
                                                    text: entry.modelData.comment.length > 0
                                                          ? qsTr("routing.type_" + entry.modelData.type) + " · " + page.rules.splitValues(entry.modelData.value).join(", ")
                                                          : qsTr("routing.type_" + entry.modelData.type)
                                                    textFormat: Text.PlainText
                                                    color: Theme.textMuted
                                                    font.pixelSize: 12
                                                    elide: Text.ElideRight
                                                    maximumLineCount: 1
                                                }
                                            }
                                            PillSwitch {
                                                objectName: "ruleSwitch_" + entry.index
                                                Accessible.name: qsTr("a11y.rule_enabled").arg(entry.modelData.comment.length > 0 ? entry.modelData.comment : entry.modelData.value)
                                                checked: entry.modelData.enabled
                                                onToggled: page.rules.setEnabled(entry.index, !entry.modelData.enabled)
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        Layout.leftMargin: 4
                        text: qsTr("routing.priority_hint")
                        color: Theme.textMuted
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }
}
