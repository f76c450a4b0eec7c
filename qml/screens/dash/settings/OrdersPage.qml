import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvana

// The order list, opened over the dashboard from the settings tab.
Rectangle {
    id: page
    required property PanelAccess panel
    signal showMessage(int kind, string text)
    // Opens one order: the dashboard pushes its detail page.
    signal openOrder(string tradeNo)
    readonly property alias orders: orders
    color: Theme.scaffold

    BillingTones { id: tones }

    OrdersPageState {
        id: orders
        panel: page.panel
        onShowMessage: (kind, text) => page.showMessage(kind, text)
        onLoadFinished: ok => refreshHeader.endRefresh(ok)
    }
    Component.onCompleted: orders.reload()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PageBar {
            title: qsTr("orders.title")
            onBack: page.StackView.view.pop()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                anchors.centerIn: parent
                visible: orders.loading
                running: visible
            }

            Flickable {
                id: list
                objectName: "ordersList"
                anchors.fill: parent
                visible: !orders.loading
                contentHeight: column.implicitHeight + 32
                boundsBehavior: Flickable.DragOverBounds
                clip: true
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                ColumnLayout {
                    id: column
                    y: 8
                    width: Math.min(list.width - 40, 760)
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 10

                    Item {
                        Layout.fillWidth: true
                        implicitHeight: 300
                        visible: orders.error.length > 0
                        Column {
                            anchors.centerIn: parent
                            width: parent.width
                            spacing: 14
                            Text {
                                textFormat: Text.PlainText
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: orders.error
                                wrapMode: Text.Wrap
                                color: Theme.textColor
                                font.family: Theme.fontFamily
                                font.pixelSize: 15
                            }
                            AppButton {
                                anchors.horizontalCenter: parent.horizontalCenter
                                kind: AppButton.Kind.Outlined
                                text: qsTr("common.retry")
                                onClicked: orders.reload()
                            }
                        }
                    }

                    Text {
                        objectName: "noOrders"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 300
                        visible: orders.error.length === 0 && orders.orders.length === 0
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: qsTr("orders.no_orders")
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: 15
                    }

                    Repeater {
                        model: orders.error.length === 0 ? orders.orders : []
                        delegate: Pressable {
                            id: card
                            required property var modelData
                            objectName: "orderCard_" + modelData.tradeNo
                            Layout.fillWidth: true
                            implicitHeight: body.implicitHeight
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
                                            font.family: Theme.fontFamily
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
                                                font.family: Theme.fontFamily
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
                                                font.family: Theme.fontFamily
                                                font.pixelSize: 15
                                                font.weight: Font.Medium
                                            }
                                            Text {
                                                textFormat: Text.PlainText
                                                text: card.modelData.timeText
                                                color: Theme.textMuted
                                                font.family: Theme.fontFamily
                                                font.pixelSize: 12
                                            }
                                        }
                                        Text {
                                            textFormat: Text.PlainText
                                            text: card.modelData.totalText
                                            color: Theme.textColor
                                            font.family: Theme.fontFamily
                                            font.pixelSize: 20
                                            font.weight: Font.Bold
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            PullRefreshHeader {
                id: refreshHeader
                flickable: list
                refreshAction: () => orders.reload()
            }
        }
    }
}
