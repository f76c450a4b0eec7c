import QtQuick
import QtTest
import Corvana
import "finders.js" as Find

Item {
    id: root
    width: 420
    height: 500

    Component {
        id: carouselComponent
        NoticeCarousel { width: 380; home: FakeHomeState {} }
    }
    Component {
        id: sheetComponent
        NoticeSheet { width: 380 }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }
    Component {
        id: plainReference
        Text { textFormat: Text.PlainText }
    }

    readonly property var three: [
        { title: "Maintenance tonight", content: "Lines restart at **2:00**." },
        { title: "New nodes", content: "<p>Tokyo and Osaka</p>" },
        { title: "Holiday sale", content: "" },
    ]

    TestCase {
        name: "NoticeCarousel"
        when: windowShown

        function carousel(notices) {
            const view = createTemporaryObject(carouselComponent, root)
            view.home.notices = notices
            waitForRendering(view)
            return { home: view.home, view: view, pages: Find.byName(view, "noticePages") }
        }

        function dots(view) {
            return Find.all(view, it => it.current !== undefined && it.radius === 2.5)
        }

        function currentTitle(pages) {
            return Find.shownTexts(pages.currentItem)[0]
        }

        function test_oneNoticeHasNoDots() {
            const c = carousel([root.three[0]])
            compare(currentTitle(c.pages), "Maintenance tonight")
            compare(Find.shownIcons(c.pages.currentItem), ["campaign", "expand_more"])
            compare(dots(c.view).filter(d => Find.shown(d)).length, 0)
        }

        function test_severalNoticesShowADotEach() {
            const c = carousel(root.three)
            const all = dots(c.view)
            compare(all.length, 3)
            verify(all.every(d => Find.shown(d)))
            tryCompare(all[0], "width", 16)
            compare(all[1].width, 5)
            compare(all[2].width, 5)
            compare(String(all[0].color), String(Theme.primary))
        }

        // The state asks for the next page; the page the carousel lands on is handed back,
        // including the wrap from the last page to the first.
        function test_advancing() {
            const c = carousel(root.three)
            const all = dots(c.view)
            for (const page of [1, 2, 0]) {
                c.home.noticeAdvanceRequested(page)
                compare(c.pages.currentIndex, page)
                compare(c.home.noticeIndex, page)
                compare(currentTitle(c.pages), root.three[page].title)
                tryCompare(c.pages, "contentX", page * c.pages.width)
                tryCompare(all[page], "width", 16)
            }
            compare(all[1].width, 5)
        }

        function test_tappingADotTurnsToItsPage() {
            const c = carousel(root.three)
            const all = dots(c.view)
            mouseClick(all[2])
            compare(c.pages.currentIndex, 2)
            compare(c.home.noticeIndex, 2)
            tryCompare(c.pages, "contentX", 2 * c.pages.width)
            // The click area reaches beyond the five-pixel dot.
            const button = Find.byName(c.view, "noticeDot_0")
            verify(button.height >= 20)
            mouseClick(button, button.width / 2, 2)
            compare(c.pages.currentIndex, 0)
        }

        function test_tappingAPageOpensItsNotice() {
            const c = carousel(root.three)
            const spy = createTemporaryObject(spyComponent, root, { target: c.view, signalName: "opened" })
            c.home.noticeAdvanceRequested(1)
            tryCompare(c.pages, "contentX", c.pages.width)
            mouseClick(c.pages)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0].title, "New nodes")
            compare(spy.signalArguments[0][0].content, "<p>Tokyo and Osaka</p>")
        }

        function test_pointerOverPausesAndLeavingResumes() {
            const c = carousel(root.three)
            mouseMove(root, 1, root.height - 1)
            mouseMove(c.pages, 20, 20)
            tryVerify(() => c.home.count("pauseNoticeTimer") >= 1)
            compare(c.home.count("resumeNoticeTimer"), 0)
            mouseMove(root, 1, root.height - 1)
            tryVerify(() => c.home.count("resumeNoticeTimer") >= 1)
        }

        function test_swipeTurnsThePageAndPausesMeanwhile() {
            const c = carousel(root.three)
            // A finger's swipe to the left, in steps a flick can follow.
            const y = c.pages.height / 2
            mousePress(c.pages, c.pages.width - 20, y)
            for (let x = c.pages.width - 40; x >= 40; x -= 20)
                mouseMove(c.pages, x, y, 10)
            mouseRelease(c.pages, 40, y)
            tryCompare(c.home, "noticeIndex", 1)
            verify(c.home.count("pauseNoticeTimer") >= 1)
            tryVerify(() => c.home.count("resumeNoticeTimer") >= 1)
        }

        function test_newListReplacesThePages() {
            const c = carousel(root.three)
            c.home.noticeAdvanceRequested(2)
            c.home.notices = [{ title: "Only one", content: "x" }]
            c.home.noticeIndex = 0
            compare(c.pages.count, 1)
            compare(currentTitle(c.pages), "Only one")
            compare(dots(c.view).filter(d => Find.shown(d)).length, 0)
        }

        function test_titleIsDrawnAsTyped() {
            const title = "<b>50%</b> off <i>today</i>"
            const c = carousel([{ title: title, content: "" }])
            const shown = Find.textItem(c.pages.currentItem, title)
            verify(shown)
            const ref = createTemporaryObject(plainReference, root, { text: title, font: shown.font })
            compare(shown.implicitWidth, ref.implicitWidth)
        }

        function test_sheet_data() {
            return [
                { tag: "title and content", notice: { title: "Maintenance", content: "Back at two." }, title: true, body: true },
                { tag: "no title", notice: { title: "", content: "Back at two." }, title: false, body: true },
                { tag: "no content", notice: { title: "Maintenance", content: "" }, title: true, body: false },
            ]
        }

        function test_sheet(data) {
            const sheet = createTemporaryObject(sheetComponent, root, { notice: data.notice })
            const texts = Find.shownTexts(sheet)
            compare(texts.indexOf("Maintenance") >= 0, data.title)
            compare(texts.indexOf("Back at two.") >= 0, data.body)
            // The divider belongs to the title.
            const dividers = Find.all(sheet, it => it.height === 1 && it.color !== undefined && it.radius !== undefined && Find.shown(it))
            compare(dividers.length, data.title ? 1 : 0)
            if (!data.title && !data.body)
                compare(sheet.implicitHeight, 0)
        }
    }
}
