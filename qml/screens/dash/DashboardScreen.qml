import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvana

// The signed-in main screen: three tabs kept alive under a floating tab bar.
Rectangle {
    id: dashboard
    color: Theme.scaffold

    required property DashboardState dash
    required property PanelAccess panel
    // The window is hidden in the tray and has given back its pages; they are built again
    // when it shows.
    property bool windowReleased: false
    // Messages for the window's toasts; kind is an AppToast.Kind.
    signal showMessage(int kind, string text)
    readonly property int currentIndex: dash.currentIndex
    readonly property var tabs: [
        { key: "tab.home", icon: "home" },
        { key: "tab.purchase", icon: "shopping_bag" },
        { key: "tab.settings", icon: "settings" }
    ]

    // The home tab's shortcut to the shop; tab-switch notifications are not sent for it.
    function openPurchase() { dash.openPurchase() }
    function selectTab(index) { dash.selectTab(index) }

    // Pages opened from the tabs (orders, tickets, logs …) slide in over the whole dashboard,
    // tab bar included; each page pops itself with pages.pop().
    function openPage(component, properties) { return pages.push(component, properties || {}) }

    // Shop and orders: entry points used by the home and settings tabs
    // showBuySheet(plan, price, periodKey, showResetPrice): the buy sheet for a plan (a
    // ShopPlan of the shop, or of the user's own plan whose prices the sheet fetches).
    // openOrders(), openDeposit(onSuccess), openRedeem(onSuccess): onSuccess (optional) runs
    // once after a payment or a redemption has closed the sheet, to reload the account.
    function showBuySheet(plan, price, periodKey, showResetPrice) {
        const sheet = BottomSheets.showAppBottomSheet(dashboard, buySheetBuilder, { panel: dashboard.panel }, true)
        const form = sheet.contentObject.form
        form.showMessage.connect(dashboard.showMessage)
        form.showAddress.connect(dashboard.showAddress)
        form.closeRequested.connect(() => sheet.close())
        form.begin(plan, price, periodKey, showResetPrice === true)
        return sheet
    }
    // An address the desktop could not open, to copy or scan with a phone.
    function showAddress(address) {
        const sheet = BottomSheets.showAppBottomSheet(dashboard, addressSheetBuilder, { address: address })
        sheet.contentObject.closeClicked.connect(() => sheet.close())
        return sheet
    }
    function openOrders() {
        return dashboard.openPage(ordersPageBuilder, { panel: dashboard.panel })
    }
    function openOrderDetail(tradeNo) {
        return dashboard.openPage(orderDetailBuilder, { panel: dashboard.panel, tradeNo: tradeNo })
    }
    function openDeposit(onSuccess) {
        const sheet = BottomSheets.showAppBottomSheet(dashboard, depositSheetBuilder, { panel: dashboard.panel }, true)
        const form = sheet.contentObject.form
        form.showMessage.connect(dashboard.showMessage)
        form.showAddress.connect(dashboard.showAddress)
        form.closeRequested.connect(() => sheet.close())
        if (typeof onSuccess === "function")
            form.paid.connect(onSuccess)
        return sheet
    }
    function openRedeem(onSuccess) {
        const sheet = BottomSheets.showAppBottomSheet(dashboard, redeemSheetBuilder, { panel: dashboard.panel }, true)
        const form = sheet.contentObject.form
        form.showMessage.connect(dashboard.showMessage)
        form.redeemed.connect(() => {
            sheet.close()
            if (typeof onSuccess === "function")
                onSuccess()
        })
        return sheet
    }
    Connections {
        target: dashboard.dash.home
        function onBuySheetRequested(plan, price, periodKey, showResetPrice) {
            dashboard.showBuySheet(plan, price, periodKey, showResetPrice)
        }
    }
    // Hidden in the tray or minimised, nobody sees the notices turn: the home tab pauses
    // its carousel (and its timer) with the window, also for a window started hidden.
    readonly property bool windowShown: Window.visibility !== Window.Hidden && Window.visibility !== Window.Minimized
    function _tellHomeWindowShown() {
        if (dashboard.dash.home)
            dashboard.dash.home.setWindowVisible(dashboard.windowShown)
    }
    onWindowShownChanged: _tellHomeWindowShown()
    Connections {
        target: dashboard.dash
        function onHomeChanged() { dashboard._tellHomeWindowShown() }
    }
    Component.onCompleted: _tellHomeWindowShown()
    Component { id: buySheetBuilder; BuySheet {} }
    Component { id: addressSheetBuilder; AddressSheet {} }
    Component { id: depositSheetBuilder; DepositSheet {} }
    Component { id: redeemSheetBuilder; RedeemSheet {} }
    Component {
        id: ordersPageBuilder
        OrdersPage {
            onShowMessage: (kind, text) => dashboard.showMessage(kind, text)
            onOpenOrder: tradeNo => dashboard.openOrderDetail(tradeNo)
        }
    }
    Component {
        id: orderDetailBuilder
        OrderDetailPage {
            onShowMessage: (kind, text) => dashboard.showMessage(kind, text)
        }
    }
    // End of the shop and orders entry points

    StackView {
        id: pages
        objectName: "dashboardPages"
        anchors.fill: parent
        initialItem: tabsRoot

        // A page opened over the dashboard takes the focus and gives it back to whatever
        // opened it when it closes; Escape is its back button.
        StackFocus { view: pages }
        Keys.onEscapePressed: event => {
            const back = depth > 1 ? _backButton(currentItem) : null
            if (back && back.active)
                back.action()
            else
                event.accepted = false
        }
        function _backButton(item) {
            if (!item)
                return null
            if (item.objectName === "backButton")
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = _backButton(item.children[i])
                if (found)
                    return found
            }
            return null
        }
    }

    Item {
        id: tabsRoot
        Loader {
            objectName: "homeTab"
            anchors.fill: parent
            // Built again when the window shows: its state lives in the home state object.
            active: dashboard.dash.home !== null && !dashboard.windowReleased
            visible: dashboard.currentIndex === 0
            sourceComponent: HomePage {
                home: dashboard.dash.home
                onOpenPurchase: dashboard.openPurchase()
            }
        }
        Connections {
            target: dashboard.dash.home
            function onShowMessage(kind, text) { dashboard.showMessage(kind, text) }
        }

        // The shop and settings tabs are built the first time they are shown and then kept:
        // a dashboard that is only ever looked at on its home tab does not carry them. While
        // the window is hidden in the tray both are unloaded; the one on screen is built
        // again when the window shows, the other when its tab is next opened.
        Connections {
            target: dashboard
            function onWindowReleasedChanged() {
                for (const tab of [purchaseTab, settingsTab])
                    tab.active = !dashboard.windowReleased && tab.visible
            }
        }
        Loader {
            id: purchaseTab
            objectName: "purchaseTab"
            anchors.fill: parent
            visible: dashboard.currentIndex === 1
            // Set once, not bound: a binding that the load itself changes is a binding loop.
            active: false
            onVisibleChanged: if (visible && !dashboard.windowReleased) active = true
            Component.onCompleted: if (visible && !dashboard.windowReleased) active = true
            sourceComponent: PurchasePage {
                panel: dashboard.panel
                onShowMessage: (kind, text) => dashboard.showMessage(kind, text)
                onBuyRequested: (plan, price, periodKey, showResetPrice) => dashboard.showBuySheet(plan, price, periodKey, showResetPrice)
            }
        }

        Loader {
            id: settingsTab
            objectName: "settingsTab"
            anchors.fill: parent
            visible: dashboard.currentIndex === 2
            // Set once, not bound: a binding that the load itself changes is a binding loop.
            active: false
            onVisibleChanged: if (visible && !dashboard.windowReleased) active = true
            Component.onCompleted: if (visible && !dashboard.windowReleased) active = true
            sourceComponent: SettingsPage {
                panel: dashboard.panel
                dash: dashboard.dash
                onShowMessage: (kind, text) => dashboard.showMessage(kind, text)
                onOpenPageRequested: (component, properties) => dashboard.openPage(component, properties)
                onOpenLogs: dashboard.openPage(logPage)
                onOpenTrafficLog: dashboard.openPage(trafficLogPage)
                onOpenTickets: dashboard.openPage(ticketPage)
                onOpenChat: dashboard.openPage(chatPage)
                onOpenOrders: dashboard.openOrders()
                onOpenDeposit: onSuccess => dashboard.openDeposit(onSuccess)
                onOpenRedeem: onSuccess => dashboard.openRedeem(onSuccess)
            }
        }

        // The floating bar: 60 high, 20 from the sides, 14 above the bottom edge.
        Item {
            id: bar
            objectName: "tabBar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.bottomMargin: 14
            height: 60

            Rectangle {
                anchors.fill: barBody
                anchors.topMargin: 4
                anchors.bottomMargin: -4
                radius: 14
                color: Qt.rgba(0, 0, 0, Theme.dark ? 0.35 : 0.08)
            }
            Rectangle {
                id: barBody
                anchors.fill: parent
                radius: 14
                color: Theme.surface
                border.width: 1
                border.color: Theme.outlineVariant
            }

            RowLayout {
                anchors.fill: parent
                spacing: 0
                Repeater {
                    id: tabButtons
                    model: dashboard.tabs.length
                    delegate: Pressable {
                        id: item
                        required property int index
                        readonly property bool selected: dashboard.currentIndex === index
                        objectName: "tab" + index
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        action: () => dashboard.selectTab(index)
                        Accessible.role: Accessible.PageTab
                        Accessible.name: qsTr(dashboard.tabs[index].key)
                        Accessible.selected: selected
                        // Left and Right walk the tabs, showing each as it is reached.
                        Keys.onLeftPressed: item.step(-1)
                        Keys.onRightPressed: item.step(1)
                        function step(delta) {
                            const next = (index + delta + dashboard.tabs.length) % dashboard.tabs.length
                            dashboard.selectTab(next)
                            tabButtons.itemAt(next).forceActiveFocus(Qt.TabFocusReason)
                        }

                        Item {
                            Column {
                                anchors.centerIn: parent
                                spacing: 3
                                Icon {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    name: dashboard.tabs[item.index].icon
                                    size: 22
                                    color: item.selected ? Theme.primary : Theme.textMuted
                                    scale: item.selected ? 1.15 : 1
                                    Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
                                    Behavior on color { ColorAnimation { duration: 200 } }
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: qsTr(dashboard.tabs[item.index].key)
                                    color: item.selected ? Theme.primary : Theme.textMuted
                                    font.pointSize: 10 * 0.75
                                    font.weight: item.selected ? Font.DemiBold : Font.Normal
                                    Behavior on color { ColorAnimation { duration: 200 } }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // Support pages: opened from the settings tab over the whole dashboard.
    Component {
        id: logPage
        LogPage { onShowMessage: (kind, text) => dashboard.showMessage(kind, text) }
    }
    Component {
        id: trafficLogPage
        TrafficLogPage {
            panel: dashboard.panel
            onShowMessage: (kind, text) => dashboard.showMessage(kind, text)
        }
    }
    Component {
        id: ticketPage
        TicketPage {
            panel: dashboard.panel
            onShowMessage: (kind, text) => dashboard.showMessage(kind, text)
        }
    }
    Component {
        id: chatPage
        CrispChatPage {
            panel: dashboard.panel
            onShowMessage: (kind, text) => dashboard.showMessage(kind, text)
        }
    }
}
