import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvana

// The plan shop tab: the panel's plans as cards, split into subscriptions and data packs when
// the panel sells both. A card's offer opens the buy sheet through `buyRequested`.
Item {
    id: page
    required property PanelAccess panel
    signal showMessage(int kind, string text)
    // The dashboard opens the buy sheet: (plan, price in fen, period key, reset mode).
    signal buyRequested(var plan, real price, string periodKey, bool showResetPrice)

    readonly property alias shop: shop
    readonly property real barSpace: 96

    PurchasePageState {
        id: shop
        panel: page.panel
        onShowMessage: (kind, text) => page.showMessage(kind, text)
        onLoadFinished: ok => refreshHeader.endRefresh(ok)
    }
    Component.onCompleted: shop.refresh()

    BusyIndicator {
        objectName: "shopSpinner"
        anchors.centerIn: parent
        running: shop.loading
        visible: shop.loading
    }

    Flickable {
        id: list
        objectName: "shopList"
        anchors.fill: parent
        visible: !shop.loading
        contentHeight: column.implicitHeight + page.barSpace
        // The floating tab bar covers this much of the lower edge.
        readonly property real keyboardInsetBottom: 84
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: column
            x: 20
            width: Math.min(list.width - 40, 760)
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16

            Item { implicitHeight: 32 }

            // The error view replaces the list until the next fetch starts.
            Item {
                objectName: "shopError"
                Layout.fillWidth: true
                implicitHeight: 300
                visible: shop.error.length > 0
                Column {
                    anchors.centerIn: parent
                    width: parent.width
                    spacing: 10
                    Icon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "error_outline"
                        size: 48
                        color: Theme.error
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: shop.error
                        wrapMode: Text.Wrap
                        color: Theme.textColor
                        font.pixelSize: 15
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("purchase.pull_retry")
                        color: Theme.textMuted
                        font.pixelSize: 13
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: shop.error.length === 0
                spacing: 16

                Column {
                    Layout.fillWidth: true
                    spacing: 4
                    Text {
                        width: parent.width
                        text: qsTr("purchase.title")
                        elide: Text.ElideRight
                        color: Theme.textColor
                        font.pixelSize: 28
                        font.weight: Font.Bold
                    }
                    Text {
                        width: parent.width
                        text: qsTr("purchase.subtitle")
                        wrapMode: Text.Wrap
                        color: Theme.textMuted
                        font.pixelSize: 14
                    }
                }

                // Subscriptions | data packs
                Rectangle {
                    id: tabs
                    objectName: "filterTabs"
                    Layout.fillWidth: true
                    visible: shop.bothKinds
                    implicitHeight: 44
                    radius: 12
                    color: Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.05)

                    Rectangle {
                        objectName: "filterPill"
                        y: 4
                        width: (tabs.width - 8) / 2
                        height: tabs.height - 8
                        x: 4 + shop.filter * width
                        radius: 9
                        color: Theme.selectedSegment
                        border.width: Theme.dark ? 0 : 0.5
                        border.color: Qt.rgba(0, 0, 0, 0.08)
                        Behavior on x { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
                    }
                    Row {
                        anchors.fill: parent
                        anchors.margins: 4
                        Repeater {
                            model: ["purchase.recurring", "purchase.traffic_pack"]
                            delegate: Pressable {
                                required property int index
                                required property string modelData
                                objectName: "filterTab" + index
                                width: parent.width / 2
                                height: parent.height
                                action: () => shop.filter = index
                                Accessible.role: Accessible.PageTab
                                Accessible.name: qsTr(modelData)
                                Accessible.selected: shop.filter === index
                                focusRadius: 9
                                Item {
                                    Text {
                                        textFormat: Text.PlainText
                                        anchors.centerIn: parent
                                        width: parent.width - 12
                                        horizontalAlignment: Text.AlignHCenter
                                        elide: Text.ElideRight
                                        text: qsTr(modelData)
                                        color: shop.filter === index ? Theme.textColor : Theme.textMuted
                                        font.pixelSize: 14
                                        font.weight: shop.filter === index ? Font.DemiBold : Font.Normal
                                    }
                                }
                            }
                        }
                    }
                }

                Text {
                    objectName: "noPlans"
                    Layout.fillWidth: true
                    Layout.topMargin: 60
                    visible: !shop.hasPlans
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("purchase.no_plans")
                    wrapMode: Text.Wrap
                    color: Theme.textMuted
                    font.pixelSize: 15
                }

                Repeater {
                    model: shop.visiblePlans
                    delegate: PlanCard {
                        required property var modelData
                        Layout.fillWidth: true
                        plan: modelData
                        buyAction: (plan, label, key, price) => page.buyRequested(plan, price, key, false)
                    }
                }
            }
        }
    }

    PullRefreshHeader {
        id: refreshHeader
        objectName: "shopRefreshHeader"
        flickable: list
        refreshAction: () => shop.refresh()
    }
}
