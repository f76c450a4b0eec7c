import QtQuick
import QtQuick.Layouts
import Corvana

// Content of the sheet shown when the desktop could not open an address (no browser): the
// address to copy, and its QR code to scan with a phone, so paying or visiting still works.
ColumnLayout {
    id: content
    objectName: "addressSheet"

    property string address
    property bool copied: false
    signal closeClicked()

    spacing: 0

    Text {
        objectName: "addressSheetTitle"
        Layout.fillWidth: true
        Layout.topMargin: 4
        text: qsTr("common.open_address_manually")
        color: Theme.textColor
        font.pixelSize: 15
        font.weight: Font.DemiBold
        lineHeight: 1.3
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    QrCode {
        id: qr
        objectName: "addressQr"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 16
        Layout.preferredWidth: 200
        Layout.preferredHeight: 200
        text: content.address
        Accessible.role: Accessible.Graphic
        Accessible.name: qsTr("common.address_qr")
    }

    TextEdit {
        objectName: "addressText"
        Layout.fillWidth: true
        Layout.topMargin: 12
        text: content.address
        readOnly: true
        selectByMouse: true
        color: Theme.textMuted
        font.pixelSize: 13
        horizontalAlignment: TextEdit.AlignHCenter
        wrapMode: TextEdit.WrapAnywhere
    }

    AppButton {
        objectName: "copyAddressButton"
        Layout.fillWidth: true
        Layout.topMargin: 16
        kind: AppButton.Kind.Filled
        text: content.copied ? qsTr("common.copy") : qsTr("common.copy_address")
        onClicked: {
            qr.copyText()
            content.copied = true
        }
    }

    AppButton {
        objectName: "closeAddressButton"
        Layout.fillWidth: true
        Layout.topMargin: 10
        kind: AppButton.Kind.Outlined
        text: qsTr("common.close")
        onClicked: content.closeClicked()
    }
}
