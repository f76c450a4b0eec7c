import QtQuick
import QtQuick.Layouts
import Corvana

// The order list, opened over the dashboard from the settings tab.
PanelListPage {
    id: page
    required property PanelAccess panel
    signal showMessage(int kind, string text)
    // Opens one order: the dashboard pushes its detail page.
    signal openOrder(string tradeNo)
    readonly property alias orders: orders

    BillingTones { id: tones }

    OrdersPageState {
        id: orders
        panel: page.panel
        onShowMessage: (kind, text) => page.showMessage(kind, text)
        onLoadFinished: ok => page.endRefresh(ok)
    }
    Component.onCompleted: orders.reload()

    title: qsTr("orders.title")
    listObjectName: "ordersList"
    listTopMargin: 8
    // Each order is a Tab stop of its own.
    listTabStop: false
    loading: orders.loading
    error: orders.error
    emptyText: qsTr("orders.no_orders")
    records: orders.orders
    reloadAction: () => orders.reload()

    delegate: Pressable {
        id: card
        required property var modelData
        objectName: "orderCard_" + modelData.tradeNo
        width: Math.min(page.list.width - 40, 760)
        x: (page.list.width - width) / 2
        height: body.implicitHeight
        action: () => page.openOrder(modelData.tradeNo)
        Accessible.name: [card.modelData.planName, card.modelData.periodText, card.modelData.statusLabel, card.modelData.totalText,
                          card.modelData.timeText].filter(t => t.length > 0).join(", ")
        AppCard {
            id: body
            ColumnLayout {
                width: parent.width
                spacing: 10
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: card.modelData.tradeNo
                        elide: Text.ElideMiddle
                        color: Theme.textMuted
                        font.pixelSize: 12
                    }
                    Rectangle {
                        readonly property color tone: tones.color(card.modelData.statusTone)
                        implicitWidth: statusText.implicitWidth + 16
                        implicitHeight: 22
                        radius: 11
                        color: Qt.rgba(tone.r, tone.g, tone.b, 0.14)
                        Text {
                            id: statusText
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: card.modelData.statusLabel
                            color: parent.tone
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                        }
                    }
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.outlineVariant }
                RowLayout {
                    Layout.fillWidth: true
                    Column {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            readonly property string product: [card.modelData.planName, card.modelData.periodText]
                                                               .filter(t => t.length > 0).join(" · ")
                            visible: product.length > 0
                            text: product
                            elide: Text.ElideRight
                            color: Theme.textColor
                            font.pixelSize: 15
                            font.weight: Font.Medium
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: card.modelData.timeText
                            color: Theme.textMuted
                            font.pixelSize: 12
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: card.modelData.totalText
                        color: Theme.textColor
                        font.pixelSize: 20
                        font.weight: Font.Bold
                    }
                }
            }
        }
    }
}
