import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvana

// The local proxy address, LAN access and the way to the routing rules.
Rectangle {
    id: page
    color: Theme.scaffold
    property ProxySettingsState proxy
    property SettingsPageState settings

    Component.onCompleted: if (proxy) proxy.load()
    StackView.onActivated: if (proxy) proxy.reloadRuleCount()

    Connections {
        target: page.proxy
        function onShowMessage(kind, text) { page.settings.showMessage(kind, text) }
        function onRefreshingChanged() { if (!page.proxy.refreshing) refreshHeader.endRefresh(true) }
    }
    Connections {
        target: page.settings ? page.settings.session : null
        function onShowMessage(kind, text) { page.settings.showMessage(kind, text) }
    }
    Component { id: rulesPage; RoutingRulesPage {} }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        PageBar {
            Layout.fillWidth: true
            title: qsTr("settings.advanced")
            onBack: page.StackView.view.pop()
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            PullRefreshHeader {
                id: refreshHeader
                anchors.left: parent.left
                anchors.right: parent.right
                flickable: scroller
                refreshAction: () => page.proxy.refresh()
            }
            Flickable {
                id: scroller
                anchors.fill: parent
                contentHeight: column.implicitHeight + 24
                boundsBehavior: Flickable.DragOverBounds
                ColumnLayout {
                    id: column
                    x: 20
                    width: scroller.width - 40
                    spacing: 6
                    SettingsSection {
                        Layout.fillWidth: true
                        title: qsTr("settings.proxy_port")
                        SettingsRow {
                            id: portRow
                            objectName: "portRow"
                            icon: "lan"
                            label: qsTr("settings.mixed_port")
                            description: qsTr("settings.mixed_port_desc")
                            chevron: false
                            readonly property bool shown: page.proxy && page.proxy.modeKnown && page.proxy.addressKnown
                            action: shown ? () => page.proxy.copyAddress() : null
                            Text {
                                objectName: "portText"
                                textFormat: Text.PlainText
                                anchors.verticalCenter: parent.verticalCenter
                                text: !page.proxy || !page.proxy.modeKnown ? qsTr("settings.not_running")
                                      : page.proxy.addressKnown ? page.proxy.displayAddress : qsTr("settings.lan_no_address")
                                color: portRow.shown ? Theme.primary : Theme.textMuted
                                font.family: portRow.shown ? "monospace" : Theme.fontFamily
                                font.pixelSize: 13
                            }
                            Icon {
                                visible: portRow.shown
                                anchors.verticalCenter: parent.verticalCenter
                                name: "content_copy"
                                size: 16
                                color: Theme.textMuted
                            }
                        }
                        SettingsDivider {}
                        SettingsRow {
                            icon: "wifi_tethering"
                            label: qsTr("settings.allow_lan_connection")
                            description: qsTr("settings.allow_lan_desc")
                            chevron: false
                            PillSwitch {
                                objectName: "allowLanSwitch"
                                Accessible.name: qsTr("settings.allow_lan_connection")
                                anchors.verticalCenter: parent.verticalCenter
                                checked: page.proxy ? page.proxy.allowLan : false
                                onToggled: page.proxy.setAllowLan(!page.proxy.allowLan)
                            }
                        }
                        // What another machine gives the proxy; the LAN inbound asks for it.
                        SettingsDivider { visible: lanUserRow.visible }
                        SettingsRow {
                            id: lanUserRow
                            objectName: "lanUsernameRow"
                            visible: !!page.proxy && page.proxy.allowLan && page.proxy.lanUsername.length > 0
                            icon: "person"
                            label: qsTr("settings.lan_username")
                            description: qsTr("settings.lan_account_desc")
                            chevron: false
                            action: () => page.proxy.copyLanUsername()
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                textFormat: Text.PlainText
                                text: page.proxy ? page.proxy.lanUsername : ""
                                color: Theme.primary
                                font.family: "monospace"
                                font.pixelSize: 13
                            }
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "content_copy"
                                size: 16
                                color: Theme.textMuted
                            }
                        }
                        SettingsDivider { visible: lanUserRow.visible }
                        SettingsRow {
                            objectName: "lanPasswordRow"
                            visible: lanUserRow.visible
                            icon: "vpn_key"
                            label: qsTr("settings.lan_password")
                            chevron: false
                            action: () => page.proxy.copyLanPassword()
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                textFormat: Text.PlainText
                                text: page.proxy ? page.proxy.lanPassword : ""
                                color: Theme.primary
                                font.family: "monospace"
                                font.pixelSize: 13
                            }
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "content_copy"
                                size: 16
                                color: Theme.textMuted
                            }
                        }
                    }
                    SettingsSection {
                        Layout.fillWidth: true
                        title: qsTr("routing.title")
                        SettingsRow {
                            objectName: "rulesRow"
                            icon: "alt_route"
                            label: qsTr("routing.title")
                            description: qsTr("routing.entry_desc")
                            action: () => page.StackView.view.push(rulesPage, { rules: page.settings.createRoutingRules(), settings: page.settings })
                            Text {
                                textFormat: Text.PlainText
                                visible: page.proxy && page.proxy.ruleCount > 0
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("routing.rule_count").arg(page.proxy ? page.proxy.ruleCount : 0)
                                color: Theme.textMuted
                                font.pixelSize: 13
                            }
                        }
                    }
                    // The client's life with the desktop session and its hold on the system proxy.
                    SettingsSection {
                        Layout.fillWidth: true
                        visible: page.settings !== null && page.settings.session !== null
                        title: qsTr("settings.session_section")
                        SettingsRow {
                            icon: "exit_to_app"
                            label: qsTr("settings.start_at_login")
                            chevron: false
                            PillSwitch {
                                objectName: "startAtLoginSwitch"
                                Accessible.name: qsTr("settings.start_at_login")
                                anchors.verticalCenter: parent.verticalCenter
                                checked: page.settings && page.settings.session ? page.settings.session.startAtLogin : false
                                onToggled: page.settings.session.setStartAtLogin(!page.settings.session.startAtLogin)
                            }
                        }
                        SettingsDivider {}
                        SettingsRow {
                            icon: "visibility_off"
                            label: qsTr("settings.start_hidden")
                            description: qsTr("settings.start_hidden_desc")
                            chevron: false
                            PillSwitch {
                                objectName: "startHiddenSwitch"
                                Accessible.name: qsTr("settings.start_hidden")
                                anchors.verticalCenter: parent.verticalCenter
                                checked: page.settings && page.settings.session ? page.settings.session.startHidden : false
                                onToggled: page.settings.session.setStartHidden(!page.settings.session.startHidden)
                            }
                        }
                        SettingsDivider {}
                        SettingsRow {
                            icon: "security"
                            label: qsTr("settings.keep_system_proxy")
                            description: qsTr("settings.keep_system_proxy_desc")
                            chevron: false
                            PillSwitch {
                                objectName: "keepSystemProxySwitch"
                                Accessible.name: qsTr("settings.keep_system_proxy")
                                anchors.verticalCenter: parent.verticalCenter
                                checked: page.settings && page.settings.session ? page.settings.session.keepSystemProxy : false
                                onToggled: page.settings.session.setKeepSystemProxy(!page.settings.session.keepSystemProxy)
                            }
                        }
                    }
                }
            }
        }
    }
}
