import QtQuick
import Corvana

// Opens the update sheet whenever the update checker offers a newer build. One lives in the
// main window; the sheet covers the whole window whichever screen asked for the check.
Item {
    id: host

    // Opens the sheet and returns it; "go update" closes it and hands the address to the
    // checker, which opens only web addresses in the browser.
    // `installer` false: the address is the website, for a build of another system.
    function showUpdateSheet(currentVersion, targetVersion, downloadUrl, installer) {
        const sheet = BottomSheets.showAppBottomSheet(host, sheetContent, {
            currentVersion: currentVersion,
            targetVersion: targetVersion,
            downloadUrl: downloadUrl,
            installer: installer !== false
        })
        const content = sheet.contentObject
        content.goUpdateClicked.connect(() => {
            sheet.close()
            UpdateChecker.openDownloadUrl(downloadUrl)
        })
        content.laterClicked.connect(() => {
            sheet.close()
            UpdateChecker.postpone(targetVersion)
        })
        return sheet
    }

    function showAddress(address) {
        const sheet = BottomSheets.showAppBottomSheet(host, addressContent, { address: address })
        sheet.contentObject.closeClicked.connect(() => sheet.close())
        return sheet
    }
    Component { id: addressContent; AddressSheet {} }

    Connections {
        target: UpdateChecker
        function onAddressUnopened(address) { host.showAddress(address) }
        function onUpdateSheetRequested(currentVersion, targetVersion, downloadUrl, installer) {
            host.showUpdateSheet(currentVersion, targetVersion, downloadUrl, installer)
        }
    }

    Component {
        id: sheetContent
        UpdateSheet {}
    }
}
