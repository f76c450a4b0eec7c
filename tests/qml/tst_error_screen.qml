import QtQuick
import QtTest
import Corvana

Item {
    id: root
    width: 400
    height: 647

    Component {
        id: screenComponent
        ErrorScreen { anchors.fill: parent; message: "unreachable" }
    }

    TestCase {
        name: "ErrorScreen"
        when: windowShown

        function findByName(item, name) {
            if (item.objectName === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findByName(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function findState(item) {
            for (let i = 0; i < item.data.length; ++i)
                if (item.data[i] instanceof ErrorScreenState)
                    return item.data[i]
            return null
        }

        function test_tipsAndContactFollowLiveChat() {
            const screen = createTemporaryObject(screenComponent, root)
            const state = findState(screen)
            verify(state)
            state.liveChatEnabled = false
            compare(state.tipKeys.length, 3)
            verify(!findByName(screen, "contactButton").visible)
            state.liveChatEnabled = true
            compare(state.tipKeys.length, 4)
            compare(state.tipKeys[3], "error_page.tip_contact")
            verify(findByName(screen, "contactButton").visible)
        }

        function test_retryButtonAsksForRetry() {
            const screen = createTemporaryObject(screenComponent, root)
            const spy = createTemporaryObject(signalSpyComponent, root, { target: screen, signalName: "retryRequested" })
            const button = findByName(screen, "retryButton")
            mouseClick(button)
            compare(spy.count, 1)
        }

        function test_closeButtonAsksForTheCleanExit() {
            const screen = createTemporaryObject(screenComponent, root)
            const spy = createTemporaryObject(signalSpyComponent, root, { target: screen, signalName: "closeRequested" })
            const button = findByName(screen, "closeButton")
            verify(button)
            mouseClick(button)
            compare(spy.count, 1)
        }

        // The contact button opens the live chat over the screen; back returns to it.
        function test_contactButtonOpensTheChat() {
            const screen = createTemporaryObject(screenComponent, root)
            const state = findState(screen)
            state.liveChatEnabled = true
            const pages = findByName(screen, "errorPages")
            compare(pages.depth, 1)
            mouseClick(findByName(screen, "contactButton"))
            compare(pages.depth, 2)
            const chat = pages.currentItem
            compare(chat.objectName, "crispChatPage")
            verify(chat.form.ready)
            verify(chat.form.url.indexOf("/chat/embed/?website_id=") > 0)
            compare(chat.form.script, "")
            tryCompare(pages, "busy", false)
            mouseClick(findByName(chat, "backButton"))
            tryCompare(pages, "depth", 1)
            tryCompare(pages, "busy", false)
        }

        Component {
            id: signalSpyComponent
            SignalSpy {}
        }
    }
}
