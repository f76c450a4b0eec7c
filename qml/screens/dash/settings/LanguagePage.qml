import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Corvana

// One row per language with its flag; choosing one switches the whole client at once.
Rectangle {
    id: page
    objectName: "languagePage"
    color: Theme.scaffold
    property SettingsPageState settings
    property var languages: []
    readonly property string current: settings && settings.localization ? settings.localization.locale : ""

    function choose(locale) {
        const localization = page.settings ? page.settings.localization : null
        page.back()
        // Switching retranslates every binding of the window, this page's too: not from
        // inside one of its own handlers.
        if (localization && locale !== page.current)
            Qt.callLater(() => localization.setLocale(locale))
    }

    function back() { if (page.Basic.StackView.view) page.Basic.StackView.view.pop() }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        PageBar {
            Layout.fillWidth: true
            title: qsTr("settings.language")
            onBack: page.back()
        }
        SettingsSection {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Repeater {
                model: page.languages
                delegate: Column {
                    id: entry
                    required property int index
                    required property var modelData
                    width: parent ? parent.width : 0
                    SettingsDivider { visible: entry.index > 0 }
                    Pressable {
                        objectName: "language_" + entry.modelData.locale
                        width: parent.width
                        action: () => page.choose(entry.modelData.locale)
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: entry.modelData.name
                        Accessible.checkable: true
                        Accessible.checked: entry.modelData.locale === page.current
                        focusRing.gap: -2
                        focusRadius: 10
                        Item {
                            implicitHeight: 54
                            RowLayout {
                                anchors.fill: parent
                                anchors.leftMargin: 16
                                anchors.rightMargin: 16
                                spacing: 14
                                LocaleFlag { locale: entry.modelData.locale; size: 24 }
                                Text {
                                    textFormat: Text.PlainText
                                    Layout.fillWidth: true
                                    text: entry.modelData.name
                                    color: Theme.textColor
                                    font.pixelSize: 15
                                }
                                Icon {
                                    visible: entry.modelData.locale === page.current
                                    name: "check"
                                    size: 22
                                    color: Theme.primary
                                }
                            }
                        }
                    }
                }
            }
        }
        Item { Layout.fillHeight: true }
    }
}
