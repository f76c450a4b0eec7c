import QtQuick
import QtTest
import Corvana

Item {
    id: root
    width: 400
    height: 647

    UpdateSheetHost {
        id: host
        anchors.fill: parent
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "UpdateSheet"
        when: windowShown

        readonly property string download: "https://corvana.test/download/Corvana-1.2.0-setup.exe"

        function findByName(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findByName(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function openSheet(url) {
            const sheet = host.showUpdateSheet("1.0.0", "1.2.0", url)
            tryVerify(() => sheet.opened, 1000)
            return sheet
        }

        // The version document is outside text: a tag in it is shown as typed, never drawn.
        function test_versionsArePlainText() {
            const sheet = host.showUpdateSheet("1.0.0", "<img src='http://127.0.0.1:9/x'><b>9.9</b>", download)
            tryVerify(() => sheet.opened, 1000)
            const versions = findByName(sheet.contentObject, "updateVersions")
            compare(versions.textFormat, Text.PlainText)
            const spy = createTemporaryObject(spyComponent, root, { target: sheet, signalName: "finished" })
            sheet.close()
            spy.wait(1000)
        }

        function test_showsBothVersions() {
            const sheet = openSheet(download)
            const content = sheet.contentObject
            compare(content.currentVersion, "1.0.0")
            compare(content.targetVersion, "1.2.0")
            compare(content.downloadUrl, download)
            compare(findByName(content, "updateIcon").size, 40)
            compare(findByName(content, "updateTitle").font.pixelSize, 17)
            compare(findByName(content, "updateVersions").font.pixelSize, 14)
            // Both buttons span the sheet's content width.
            compare(findByName(content, "goUpdateButton").width, content.width)
            compare(findByName(content, "laterButton").width, content.width)
            const spy = createTemporaryObject(spyComponent, root, { target: sheet, signalName: "finished" })
            sheet.close()
            spy.wait(1000)
        }

        function test_buttonsCloseTheSheet_data() {
            return [
                { tag: "go update", button: "goUpdateButton", opens: true },
                { tag: "later", button: "laterButton", opens: false },
            ]
        }

        function test_buttonsCloseTheSheet(data) {
            const before = openedUrls.count
            const sheet = openSheet(download)
            const spy = createTemporaryObject(spyComponent, root, { target: sheet, signalName: "finished" })
            mouseClick(findByName(sheet.contentObject, data.button))
            spy.wait(1000)
            compare(spy.count, 1)
            compare(openedUrls.count, before + (data.opens ? 1 : 0))
            if (data.opens)
                compare(openedUrls.last, download)
            // "Later" is kept for the version offered; going to update is not a refusal.
            if (!data.opens)
                compare(UpdateChecker.postponedVersion(), "1.2.0")
        }

        // For a build of another system the sheet sends the user to the website instead.
        function test_websiteOffer() {
            const website = "https://corvana.test/"
            const before = openedUrls.count
            const sheet = host.showUpdateSheet("1.0.0", "1.3.0", website, false)
            tryVerify(() => sheet.opened, 1000)
            const content = sheet.contentObject
            compare(findByName(content, "goUpdateButton").text, "update.open_website")
            compare(findByName(content, "updateVersions").text, "update.website_version")
            const spy = createTemporaryObject(spyComponent, root, { target: sheet, signalName: "finished" })
            mouseClick(findByName(content, "goUpdateButton"))
            spy.wait(1000)
            compare(openedUrls.count, before + 1)
            compare(openedUrls.last, website)
        }

        function test_goUpdateRefusesOtherSchemes() {
            const before = openedUrls.count
            const toasts = createTemporaryObject(spyComponent, root, { target: UpdateChecker, signalName: "showMessage" })
            const sheet = openSheet("file:///C:/Windows/System32/cmd.exe")
            const spy = createTemporaryObject(spyComponent, root, { target: sheet, signalName: "finished" })
            mouseClick(findByName(sheet.contentObject, "goUpdateButton"))
            spy.wait(1000)
            compare(openedUrls.count, before)
            compare(toasts.count, 1)
            compare(toasts.signalArguments[0][0], AppToast.Error)
        }

        // The host answers the checker's offer without being asked by anyone else.
        function test_checkerOfferOpensSheet() {
            UpdateChecker.updateSheetRequested("1.0.0", "3.1.4", download, true)
            let later = null
            tryVerify(() => {
                later = findByName(root.Window.contentItem, "laterButton")
                return later !== null && later.visible
            }, 1000)
            compare(later.parent.targetVersion, "3.1.4")
            compare(later.parent.currentVersion, "1.0.0")
            compare(findByName(root.Window.contentItem, "goUpdateButton").text, "update.go_update")
            mouseClick(later)
            tryVerify(() => findByName(root.Window.contentItem, "laterButton") === null, 1000)
            compare(UpdateChecker.postponedVersion(), "3.1.4")
        }
    }
}
