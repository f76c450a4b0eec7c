import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvana

// The settings tab: account, appearance, proxy preference, more information and log-out.
// Pages owned elsewhere are asked for through the open… signals; the settings pages are
// pushed through openPageRequested.
Item {
    id: page
    objectName: "settingsPage"
    required property PanelAccess panel
    required property DashboardState dash
    readonly property SettingsPageState settings: dash ? dash.settings : null
    signal showMessage(int kind, string text)
    // Push a page over the dashboard (the dashboard's openPage).
    signal openPageRequested(var component, var properties)
    signal openOrders()
    // successCallback: run after a deposit or redemption (reloads the account).
    signal openDeposit(var successCallback)
    signal openRedeem(var successCallback)
    signal openTickets()
    // subscribe: the "data" of user/getSubscribe, empty when it could not be read.
    signal openChat(var subscribe)
    signal openLogs()
    signal openTrafficLog()

    readonly property var languages: [
        { locale: "zh-CN", name: "简体中文" },
        { locale: "zh-HK", name: "繁體中文" },
        { locale: "en", name: "English" },
        { locale: "ja", name: "日本語" },
        { locale: "ko", name: "한국어" },
        { locale: "vi", name: "Tiếng Việt" }
    ]
    function localeName(locale) {
        for (const entry of languages) {
            if (entry.locale === locale)
                return entry.name
        }
        return locale.split(/[-_]/)[0]
    }

    function openLanguagePage() {
        page.openPageRequested(languagePage, { settings: page.settings, languages: page.languages })
    }
    function openAdvanced() {
        page.openPageRequested(proxySettingsPage, { proxy: page.settings.createProxySettings(), settings: page.settings })
    }
    // Opens one of this tab's pages by name ("language", "advanced", "rules").
    function openSubPage(name) {
        if (name === "language")
            openLanguagePage()
        else if (name === "advanced")
            openAdvanced()
        else if (name === "rules")
            page.openPageRequested(rulesPage, { rules: page.settings.createRoutingRules(), settings: page.settings })
    }

    Connections {
        target: page.settings
        function onShowMessage(kind, text) { page.showMessage(kind, text) }
        function onShowAddress(address) {
            const sheet = BottomSheets.showAppBottomSheet(page, addressSheetBuilder, { address: address })
            sheet.contentObject.closeClicked.connect(() => sheet.close())
        }
        function onRefreshFinished() { refreshHeader.endRefresh(true) }
        function onChatRequested(subscribe) { page.openChat(subscribe) }
    }

    Component { id: languagePage; LanguagePage {} }
    Component { id: addressSheetBuilder; AddressSheet {} }
    Component { id: proxySettingsPage; ProxySettingsPage {} }
    Component { id: rulesPage; RoutingRulesPage {} }
    Component { id: passwordSheet; ChangePasswordSheet {} }
    Component { id: logoutSheet; LogoutSheet {} }

    PullRefreshHeader {
        id: refreshHeader
        anchors.left: parent.left
        anchors.right: parent.right
        flickable: scroller
        refreshAction: () => { if (page.settings) page.settings.refresh() }
    }

    Flickable {
        id: scroller
        objectName: "settingsScroller"
        anchors.fill: parent
        visible: page.settings !== null
        contentWidth: width
        contentHeight: column.implicitHeight + 8 + 84
        // The floating tab bar covers this much of the lower edge.
        readonly property real keyboardInsetBottom: 84
        boundsBehavior: Flickable.DragOverBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: column
            x: 20
            y: 8
            width: scroller.width - 40
            spacing: 6

            Text {
                Layout.topMargin: 12
                text: qsTr("settings.title")
                color: Theme.textColor
                font.pixelSize: 28
                font.weight: Font.Bold
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("settings.subtitle")
                color: Theme.textMuted
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }

            SettingsSection {
                Layout.fillWidth: true
                title: qsTr("settings.account_info")
                SettingsRow {
                    icon: "email"
                    label: qsTr("auth.email")
                    chevron: false
                    ValueText { text: page.settings ? page.settings.emailText : "" }
                }
                SettingsDivider {}
                SettingsRow {
                    icon: "account_balance_wallet"
                    label: qsTr("settings.balance")
                    chevron: false
                    ValueText { text: page.settings ? page.settings.balanceText : "" }
                    AppButton {
                        objectName: "depositButton"
                        visible: page.settings && page.settings.showDeposit
                        implicitHeight: 28
                        font.pixelSize: 12
                        leftPadding: 10
                        rightPadding: 10
                        text: qsTr("deposit.action")
                        onClicked: page.openDeposit(() => page.settings.reloadUserInfo())
                    }
                }
                SettingsDivider { visible: redeemRow.visible }
                SettingsRow {
                    id: redeemRow
                    objectName: "redeemRow"
                    visible: page.settings && page.settings.showRedeem
                    icon: "card_giftcard"
                    label: qsTr("redeem.title")
                    action: () => page.openRedeem(() => page.settings.reloadUserInfo())
                }
                SettingsDivider { visible: renewalRow.visible }
                SettingsRow {
                    id: renewalRow
                    visible: page.settings && page.settings.showAutoRenewal
                    icon: "autorenew"
                    label: qsTr("settings.auto_renewal")
                    chevron: false
                    PillSwitch {
                        objectName: "autoRenewalSwitch"
                        Accessible.name: qsTr("settings.auto_renewal")
                        checked: page.settings ? page.settings.autoRenewal : false
                        busy: page.settings ? page.settings.renewalUpdating : false
                        interactive: page.settings ? page.settings.autoRenewalKnown : false
                        onToggled: page.settings.toggleAutoRenewal()
                    }
                }
                SettingsDivider {}
                SettingsRow {
                    objectName: "ordersRow"
                    icon: "receipt_long"
                    label: qsTr("settings.my_orders")
                    action: () => page.openOrders()
                }
                SettingsDivider { visible: trafficRow.visible }
                SettingsRow {
                    id: trafficRow
                    objectName: "trafficRow"
                    visible: page.settings && page.settings.showTrafficLog
                    icon: "data_usage"
                    label: qsTr("settings.traffic_log")
                    action: () => page.openTrafficLog()
                }
                SettingsDivider { visible: ticketRow.visible }
                SettingsRow {
                    id: ticketRow
                    objectName: "ticketRow"
                    visible: page.settings && page.settings.showTickets
                    icon: "confirmation_number"
                    label: qsTr("settings.my_tickets")
                    action: () => page.openTickets()
                }
                SettingsDivider {}
                SettingsRow {
                    objectName: "changePasswordRow"
                    icon: "lock"
                    label: qsTr("settings.change_password")
                    action: () => BottomSheets.showAppBottomSheet(page, passwordSheet, { settings: page.settings }, true)
                }
            }
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 4
                visible: page.settings && page.settings.showReloadHint
                text: qsTr("settings.pull_reload_account")
                color: Theme.textMuted
                opacity: 0.8
                font.pixelSize: 11
                wrapMode: Text.Wrap
            }

            SettingsSection {
                Layout.fillWidth: true
                title: qsTr("settings.appearance")
                SettingsRow {
                    icon: "palette"
                    label: qsTr("settings.theme_mode")
                    chevron: false
                    SegmentedPicker {
                        objectName: "themePicker"
                        accessibleName: qsTr("settings.theme_mode")
                        segmentWidth: 48
                        options: [
                            { label: qsTr("settings.follow_system"), icon: "" },
                            { label: qsTr("settings.light"), icon: "" },
                            { label: qsTr("settings.dark"), icon: "" }
                        ]
                        currentIndex: page.settings && page.settings.themePrefs ? page.settings.themePrefs.themeNotifier : 0
                        onPicked: index => { if (page.settings.themePrefs) page.settings.themePrefs.set(index) }
                    }
                }
                SettingsDivider {}
                SettingsRow {
                    objectName: "languageRow"
                    icon: "translate"
                    label: qsTr("settings.language")
                    action: () => page.openLanguagePage()
                    LocaleFlag {
                        anchors.verticalCenter: parent.verticalCenter
                        locale: page.settings && page.settings.localization ? page.settings.localization.locale : ""
                        size: 18
                    }
                    ValueText {
                        text: page.settings && page.settings.localization ? page.localeName(page.settings.localization.locale) : ""
                    }
                }
            }

            SettingsSection {
                Layout.fillWidth: true
                title: qsTr("settings.proxy_preference")
                SettingsRow {
                    icon: "alt_route"
                    label: qsTr("settings.routing_rules")
                    chevron: false
                    SegmentedPicker {
                        objectName: "modePicker"
                        accessibleName: qsTr("settings.routing_rules")
                        segmentWidth: 76
                        busy: page.settings ? page.settings.modeSwitching : false
                        options: page.settings ? page.settings.modeOptions.map(o => ({ label: o.key.length > 0 ? qsTr(o.key) : o.name, icon: o.icon })) : []
                        currentIndex: page.settings ? page.settings.modeIndex : 0
                        onPicked: index => page.settings.setClashMode(page.settings.modeOptions[index].name)
                    }
                }
                SettingsDivider {}
                SettingsRow {
                    objectName: "advancedRow"
                    icon: "tune"
                    label: qsTr("settings.advanced")
                    action: () => page.openAdvanced()
                }
            }

            SettingsSection {
                Layout.fillWidth: true
                title: qsTr("settings.more_info")
                SettingsRow {
                    icon: "language"
                    label: qsTr("settings.official_website")
                    loading: page.settings ? page.settings.busyAction === "website" : false
                    action: () => page.settings.openWebsite()
                }
                SettingsDivider { visible: supportRow.visible }
                SettingsRow {
                    id: supportRow
                    visible: page.settings && page.settings.showSupport
                    icon: "support_agent"
                    label: qsTr("settings.support")
                    action: () => page.settings.openSupport()
                }
                SettingsDivider {}
                SettingsRow {
                    icon: "system_update"
                    label: qsTr("settings.check_update")
                    loading: page.settings ? page.settings.busyAction === "update" : false
                    action: () => page.settings.checkForUpdate()
                }
                SettingsDivider { visible: debugRow.visible }
                SettingsRow {
                    id: debugRow
                    objectName: "debugLogRow"
                    visible: page.settings && page.settings.showDebugLog
                    icon: "bug_report"
                    label: qsTr("settings.debug_log")
                    action: () => page.openLogs()
                }
            }

            SettingsSection {
                Layout.fillWidth: true
                Layout.topMargin: 12
                Pressable {
                    objectName: "logoutRow"
                    width: parent.width
                    action: () => BottomSheets.showAppBottomSheet(page, logoutSheet, { settings: page.settings })
                    Accessible.name: qsTr("auth.logout")
                    focusRing.gap: -2
                    focusRadius: 10
                    Item {
                        implicitHeight: 52
                        Text {
                            anchors.centerIn: parent
                            text: qsTr("auth.logout")
                            color: Theme.error
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }

            Text {
                objectName: "versionFooter"
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                visible: text.length > 0
                text: page.settings ? page.settings.footerText : ""
                color: Theme.textMuted
                opacity: 0.8
                font.pixelSize: 11
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -8
                    onClicked: page.settings.tapVersion()
                }
            }
        }
    }
}
