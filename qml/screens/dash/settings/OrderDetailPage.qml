import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvana

// One order: status, product, amounts; a pending order can be paid or cancelled, and its
// status is polled so that a payment made in the browser shows up by itself.
Rectangle {
    id: page
    required property PanelAccess panel
    required property string tradeNo
    signal showMessage(int kind, string text)
    readonly property alias detail: detail
    color: Theme.scaffold

    BillingTones { id: tones }

    OrderDetailState {
        id: detail
        panel: page.panel
        tradeNo: page.tradeNo
        onShowMessage: (kind, text) => page.showMessage(kind, text)
        onLoadFinished: ok => refreshHeader.endRefresh(ok)
        onCloseRequested: page.StackView.view.pop()
        onShowAddress: address => {
            const sheet = BottomSheets.showAppBottomSheet(page, addressSheetBuilder, { address: address })
            sheet.contentObject.closeClicked.connect(() => sheet.close())
        }
    }
    Component { id: addressSheetBuilder; AddressSheet {} }
    Component { id: confirmSheetBuilder; ConfirmSheet {} }

    // A cancelled order cannot be paid any more, so the cancel button asks first.
    function askToCancel() {
        const sheet = BottomSheets.showAppBottomSheet(page, confirmSheetBuilder, {
            objectName: "cancelOrderConfirm",
            title: qsTr("orders.cancel_order"),
            message: qsTr("orders.cancel_confirm"),
            confirmText: qsTr("orders.cancel_order"),
            declineText: qsTr("orders.keep_order")
        })
        sheet.contentObject.confirmed.connect(() => detail.cancel())
    }
    Component.onCompleted: detail.reload()

    component Section: AppCard {
        id: section
        property string title
        property var rows: []
        Layout.fillWidth: true
        ColumnLayout {
            width: parent.width
            spacing: 12
            Text {
                textFormat: Text.PlainText
                text: section.title
                color: Theme.textColor
                font.pixelSize: 15
                font.weight: Font.Bold
            }
            Repeater {
                model: section.rows
                delegate: RowLayout {
                    id: line
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 12
                    Text {
                        textFormat: Text.PlainText
                        text: line.modelData.label
                        color: Theme.textMuted
                        font.pixelSize: 14
                    }
                    Item { Layout.fillWidth: true }
                    Pressable {
                        objectName: line.modelData.copyable ? "copyTradeNo" : ""
                        Layout.maximumWidth: section.width * 0.62
                        implicitWidth: valueRow.implicitWidth
                        implicitHeight: valueRow.implicitHeight
                        action: line.modelData.copyable ? () => detail.copyTradeNo() : null
                        Accessible.name: line.modelData.copyable ? qsTr("a11y.copy_value").arg(line.modelData.label) : line.modelData.value
                        focusRadius: 4
                        Item {
                            Row {
                                id: valueRow
                                anchors.right: parent.right
                                spacing: 6
                                Text {
                                    width: Math.min(implicitWidth, section.width * 0.62 - (copyIcon.visible ? 22 : 0))
                                    text: line.modelData.value
                                    textFormat: Text.PlainText
                                    horizontalAlignment: Text.AlignRight
                                    elide: Text.ElideMiddle
                                    color: Theme.textColor
                                    font.pixelSize: 14
                                    font.weight: Font.DemiBold
                                }
                                Icon {
                                    id: copyIcon
                                    visible: line.modelData.copyable
                                    name: "content_copy"
                                    size: 16
                                    color: Theme.primary
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PageBar {
            title: qsTr("orders.order_detail")
            onBack: page.StackView.view.pop()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                anchors.centerIn: parent
                visible: detail.loading
                running: visible
            }

            Column {
                objectName: "detailError"
                anchors.centerIn: parent
                width: parent.width - 40
                spacing: 14
                visible: !detail.loading && detail.error.length > 0
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: detail.error
                    wrapMode: Text.Wrap
                    color: Theme.textColor
                    font.pixelSize: 15
                }
                AppButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    kind: AppButton.Kind.Outlined
                    text: qsTr("common.retry")
                    onClicked: detail.reload()
                }
            }

            Flickable {
                id: scroller
                objectName: "detailScroller"
                anchors.fill: parent
                visible: !detail.loading && detail.hasOrder && detail.error.length === 0
                contentHeight: column.implicitHeight + 40
                boundsBehavior: Flickable.DragOverBounds
                clip: true
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                ColumnLayout {
                    id: column
                    y: 8
                    width: Math.min(scroller.width - 40, 760)
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 14

                    Rectangle {
                        objectName: "statusBanner"
                        readonly property color tone: tones.color(detail.statusTone)
                        Layout.fillWidth: true
                        implicitHeight: 64
                        radius: 14
                        color: Qt.rgba(tone.r, tone.g, tone.b, Theme.dark ? 0.18 : 0.10)
                        Row {
                            anchors.centerIn: parent
                            spacing: 10
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: detail.statusIcon
                                size: 28
                                color: parent.parent.tone
                            }
                            Text {
                                textFormat: Text.PlainText
                                anchors.verticalCenter: parent.verticalCenter
                                text: detail.statusLabel
                                color: parent.parent.tone
                                font.pixelSize: 18
                                font.weight: Font.Bold
                            }
                        }
                    }

                    Section { title: qsTr("purchase.plan_info"); rows: detail.planRows }
                    Section { title: qsTr("purchase.order_info"); rows: detail.orderRows }

                    ColumnLayout {
                        objectName: "paymentSection"
                        Layout.fillWidth: true
                        visible: detail.pending
                        spacing: 10

                        Text {
                            visible: detail.showMethods
                            text: qsTr("purchase.payment_method")
                            color: Theme.textMuted
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                        Repeater {
                            model: detail.showMethods ? detail.methods : []
                            delegate: Pressable {
                                id: tile
                                required property var modelData
                                objectName: "detailMethod" + modelData.id
                                Layout.fillWidth: true
                                implicitHeight: 52
                                action: () => detail.selectMethod(modelData.id)
                                Accessible.role: Accessible.RadioButton
                                Accessible.name: tile.modelData.name
                                Accessible.checkable: true
                                Accessible.checked: tile.modelData.selected
                                focusRadius: 12
                                Rectangle {
                                    radius: 12
                                    color: Theme.optionTile
                                    border.width: tile.modelData.selected ? 2 : 1
                                    border.color: tile.modelData.selected ? Theme.primary : Theme.outlineVariant
                                    Row {
                                        anchors.verticalCenter: parent.verticalCenter
                                        x: 14
                                        spacing: 12
                                        Icon {
                                            anchors.verticalCenter: parent.verticalCenter
                                            name: tile.modelData.selected ? "radio_button_checked" : "radio_button_unchecked"
                                            size: 20
                                            color: tile.modelData.selected ? Theme.primary : Theme.outline
                                        }
                                        Text {
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: tile.modelData.name
                                            textFormat: Text.PlainText
                                            color: Theme.textColor
                                            font.pixelSize: 15
                                        }
                                    }
                                }
                            }
                        }

                        Rectangle {
                            objectName: "payableBox"
                            Layout.fillWidth: true
                            implicitHeight: 56
                            radius: 12
                            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.2 : 0.1)
                            Row {
                                anchors.centerIn: parent
                                Text {
                                    textFormat: Text.PlainText
                                    text: qsTr("purchase.total") + "\uFF1A"
                                    color: Theme.primary
                                    font.pixelSize: 16
                                    anchors.baseline: amount.baseline
                                }
                                Text {
                                    id: amount
                                    textFormat: Text.PlainText
                                    text: detail.payableText
                                    color: Theme.primary
                                    font.pixelSize: 22
                                    font.weight: Font.Bold
                                }
                            }
                        }

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            AppButton {
                                objectName: "cancelOrderButton"
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                kind: AppButton.Kind.Outlined
                                enabled: !detail.cancelling && !detail.paying
                                text: detail.cancelling ? "" : qsTr("orders.cancel_order")
                                Accessible.name: qsTr("orders.cancel_order")
                                onClicked: page.askToCancel()
                                BusyIndicator { anchors.centerIn: parent; width: 24; height: 24; visible: detail.cancelling; running: visible }
                            }
                            AppButton {
                                objectName: "payOrderButton"
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                enabled: !detail.paying && !detail.cancelling
                                text: detail.paying ? "" : qsTr("orders.pay_order")
                                Accessible.name: qsTr("orders.pay_order")
                                onClicked: detail.pay()
                                BusyIndicator { anchors.centerIn: parent; width: 24; height: 24; visible: detail.paying; running: visible }
                            }
                        }
                    }
                }
            }

            PullRefreshHeader {
                id: refreshHeader
                flickable: scroller
                refreshAction: () => detail.reload()
            }
        }
    }
}
