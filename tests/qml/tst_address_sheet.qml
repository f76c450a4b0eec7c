import QtQuick
import QtTest
import Corvana

Item {
    id: root
    width: 400
    height: 647

    Component {
        id: sheetContent
        AddressSheet {}
    }

    TestCase {
        name: "AddressSheet"
        when: windowShown

        function findNamed(item, name) {
            if (item.objectName === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findNamed(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        // The address the desktop could not open: its QR code drawn in black and white with
        // the three finder squares, the address written out, and a copy that is said.
        function test_showsTheAddressAsTextAndQrCode() {
            const address = "http://127.0.0.1:18787/__mock/pay/2026121509120045871"
            const sheet = BottomSheets.showAppBottomSheet(root, sheetContent, { address: address })
            tryVerify(() => sheet.opened, 1000)
            const content = sheet.contentObject
            const qr = findNamed(content, "addressQr")
            verify(qr)
            // Version 4 at medium correction holds this address: 33 modules a side.
            compare(qr.modules, 33)
            compare(findNamed(content, "addressText").text, address)
            // Once the sheet stands still: its entrance moves the code.
            tryVerify(() => !sheet.enter || !sheet.enter.running, 2000)
            let image = null
            const origin = qr.mapToItem(root, 0, 0)
            // The code is drawn on the next frame after the sheet has settled.
            tryVerify(() => {
                image = grabImage(root)
                return Qt.colorEqual(image.pixel(origin.x + 2, origin.y + 2), "white")
            }, 3000, "pixel " + (image ? image.pixel(origin.x + 2, origin.y + 2) : ""))
            const unit = Math.floor(Math.min(qr.width, qr.height) / (33 + 8))
            const left = origin.x + Math.floor((qr.width - unit * 41) / 2)
            const top = origin.y + Math.floor((qr.height - unit * 41) / 2)
            const px = (mx, my) => image.pixel(left + (4 + mx) * unit + Math.floor(unit / 2),
                                               top + (4 + my) * unit + Math.floor(unit / 2))
            // The corners of the three finder squares are dark, the ring inside them and the
            // quiet zone light.
            verify(Qt.colorEqual(px(0, 0), "black"), "module 0,0: " + px(0, 0))
            verify(Qt.colorEqual(px(6, 6), "black"))
            verify(Qt.colorEqual(px(1, 1), "white"))
            verify(Qt.colorEqual(px(32, 0), "black"))
            verify(Qt.colorEqual(px(0, 32), "black"))
            verify(Qt.colorEqual(px(-2, -2), "white"))
            const copy = findNamed(content, "copyAddressButton")
            copy.clicked()
            verify(content.copied)
            compare(copy.text, "common.copy")
            sheet.close()
            tryVerify(() => !sheet.visible, 2000)
        }
    }
}
