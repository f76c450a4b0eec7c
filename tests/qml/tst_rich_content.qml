import QtQuick
import QtTest
import Corvana
import "finders.js" as Find

Item {
    id: root
    width: 400
    height: 600

    Component {
        id: richComponent
        RichContent { width: 300 }
    }
    Component {
        id: plainReference
        Text { textFormat: Text.PlainText }
    }
    Component {
        id: parserComponent
        RichContentParser {}
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "RichContent"
        when: windowShown

        function rich(text) {
            return createTemporaryObject(richComponent, root, { text: text })
        }

        // The shown lines as [text, format, bold] triples.
        function lines(view) {
            return Find.shownTextItems(view).map(t => [String(t.text), t.textFormat, t.font.bold])
        }

        // Drawn the way a plain-text label with the same font draws the same characters.
        function drawnLiterally(item) {
            const ref = createTemporaryObject(plainReference, root, { text: item.text, font: item.font })
            // A wrapping text reports a pixel more; markup read as such would drop whole tags.
            return Math.abs(ref.implicitWidth - item.implicitWidth) < 2
        }

        // A new text that reads the same (a panel that re-sends the description with other
        // spacing) leaves the laid-out rows alone; a different reading replaces them.
        function test_contentToldOnlyWhenItsReadingChanges() {
            const parser = createTemporaryObject(parserComponent, root, { text: '[{"feature":"A","support":true}]' })
            const spy = createTemporaryObject(spyComponent, root, { target: parser, signalName: "contentChanged" })
            parser.text = '[ {"feature": "A", "support": true} ]'
            compare(spy.count, 0)
            compare(parser.content.kind, "features")
            compare(parser.content.features.length, 1)
            compare(parser.content.features[0].text, "A")
            compare(parser.content.features[0].supported, true)
            parser.text = "Fast lines"
            compare(spy.count, 1)
            compare(parser.content.kind, "plain")
            compare(parser.content.text, "Fast lines")
            compare(parser.content.features.length, 0)
        }

        function test_featureList_data() {
            return [
                { tag: "supported and not", text: '[{"feature":"Unlimited speed","support":true},{"feature":"Streaming","support":false}]',
                  rows: [["Unlimited speed", "check_circle"], ["Streaming", "cancel"]] },
                // Only a real true marks support; blank features are left out.
                { tag: "loose truths and blanks", text: '[{"feature":" A ","support":true},{"feature":" ","support":true},{"feature":"B","support":1},{"feature":"C","support":"true"},{"name":"D"},7]',
                  rows: [["A", "check_circle"], ["B", "cancel"], ["C", "cancel"]] },
                { tag: "feature read as text", text: '[{"feature":42,"support":true}]', rows: [["42", "check_circle"]] },
            ]
        }

        function test_featureList(data) {
            const view = rich(data.text)
            compare(view.content.kind, "features")
            const texts = Find.shownTextItems(view)
            const icons = Find.shownIcons(view)
            compare(texts.map(t => String(t.text)), data.rows.map(r => r[0]))
            compare(icons, data.rows.map(r => r[1]))
            for (let i = 0; i < data.rows.length; ++i) {
                const supported = data.rows[i][1] === "check_circle"
                compare(String(texts[i].color), String(supported ? view.strongColor : Theme.outline), data.rows[i][0])
            }
            verify(view.height > 0)
        }

        // A list the panel wrote by hand can hold markup or angle brackets: they are text.
        function test_featureTextIsNeverMarkup() {
            const view = rich('[{"feature":"<b>Fast</b> & <img src=\\"http://127.0.0.1:1/x.png\\">","support":true}]')
            const texts = Find.shownTextItems(view)
            compare(texts.length, 1)
            compare(String(texts[0].text), '<b>Fast</b> & <img src="http://127.0.0.1:1/x.png">')
            verify(drawnLiterally(texts[0]), "the feature text is drawn as typed")
        }

        function test_chosenRendering_data() {
            return [
                // JSON that is not a list of features falls through to the next rendering.
                { tag: "empty list", text: "[]", kind: "plain", shown: [["[]", Text.PlainText, false]] },
                { tag: "no features", text: '[{"feature":"  "}]', kind: "plain", shown: [['[{"feature":"  "}]', Text.PlainText, false]] },
                { tag: "object", text: '{"feature":"A"}', kind: "plain", shown: [['{"feature":"A"}', Text.PlainText, false]] },
                { tag: "plain", text: "  100 GB every month  ", kind: "plain", shown: [["100 GB every month", Text.PlainText, false]] },
                { tag: "angle brackets without a tag", text: "speed < 100 > 5 & co", kind: "plain",
                  shown: [["speed < 100 > 5 & co", Text.PlainText, false]] },
                { tag: "html", text: "<p>Fast <b>lines</b></p>", kind: "html", shown: [["<p>Fast <b>lines</b></p>", Text.RichText, false]] },
                // A tag wins over Markdown marks.
                { tag: "html with stars", text: "**big** <br> deal", kind: "html", shown: [["**big** <br> deal", Text.RichText, false]] },
                { tag: "bold word", text: "Fast **and** cheap", kind: "markdown", shown: [["Fast <b>and</b> cheap", Text.StyledText, false]] },
            ]
        }

        function test_chosenRendering(data) {
            const view = rich(data.text)
            compare(view.content.kind, data.kind)
            compare(lines(view), data.shown)
        }

        function test_emptyTextShowsNothing_data() {
            return [{ tag: "empty", text: "" }, { tag: "blank", text: " \n\t " }]
        }

        function test_emptyTextShowsNothing(data) {
            const view = rich(data.text)
            compare(Find.shownTexts(view), [])
            compare(Find.shownIcons(view), [])
            compare(view.height, 0)
        }

        function test_markdownLines() {
            const view = rich("## Plan A\n\n- **fast** lines\n* *quiet* nights\n  indented *soft* and **loud**\n#### not a heading\n+ last")
            compare(view.content.kind, "markdown")
            compare(lines(view), [
                ["Plan A", Text.PlainText, true],
                ["• <b>fast</b> lines", Text.StyledText, false],
                ["• <i>quiet</i> nights", Text.StyledText, false],
                ["&nbsp;&nbsp;indented <i>soft</i> and <b>loud</b>", Text.StyledText, false],
                ["#### not a heading", Text.StyledText, false],
                ["• last", Text.StyledText, false],
            ])
            // The blank line is a small gap, not a text line.
            const heading = Find.textItem(view, "Plan A")
            const firstBullet = Find.textItem(view, "• <b>fast</b> lines")
            const gap = firstBullet.mapToItem(view, 0, 0).y - (heading.mapToItem(view, 0, 0).y + heading.height)
            compare(gap, 4)
            compare(String(heading.color), String(view.strongColor))
        }

        function test_blankLinesEachAddAGap() {
            const view = rich("**a**\n\n\nb")
            compare(view.content.lines.map(l => l.type), ["text", "gap", "gap", "text"])
            const first = Find.textItem(view, "<b>a</b>")
            compare(first.mapToItem(view, 0, 0).y, 0)
        }

        // Markdown lines are styled text: what the panel typed must not become markup.
        function test_markdownEscapesTheRest() {
            const view = rich("**Love** it &amp; <3\n# Fish & <chips")
            compare(lines(view), [
                ["<b>Love</b> it &amp;amp; &lt;3", Text.StyledText, false],
                ["Fish & <chips", Text.PlainText, true],
            ])
        }

        // Only web pages open from a description; other schemes a panel could slip in do not.
        function test_onlyWebLinksOpen_data() {
            return [
                { tag: "https", link: "https://corvana.test/plans", opens: true },
                { tag: "http upper case", link: "HTTP://corvana.test/a", opens: true },
                { tag: "file", link: "file:///etc/passwd", opens: false },
                { tag: "javascript", link: "javascript:alert(1)", opens: false },
                { tag: "smuggled", link: "mailto:x@y.z?https://corvana.test", opens: false },
            ]
        }

        function test_onlyWebLinksOpen(data) {
            const view = rich('<p>See <a href="x">plans</a></p>')
            const html = Find.shownTextItems(view)[0]
            const before = openedUrls.count
            html.linkActivated(data.link)
            compare(openedUrls.count, before + (data.opens ? 1 : 0))
            if (data.opens)
                compare(openedUrls.last.toLowerCase(), data.link.toLowerCase())
        }

        function test_scriptTagIsNeverRun() {
            const view = rich("<script>Qt.quit()</script><p>Plan</p>")
            compare(view.content.kind, "html")
            const texts = Find.shownTextItems(view)
            compare(texts.length, 1)
            compare(texts[0].textFormat, Text.RichText)
            // Still alive and drawing: nothing ran.
            verify(texts[0].implicitHeight > 0)
        }

        function test_hugeLineWrapsInsideTheWidth_data() {
            const word = "x".repeat(20000)
            return [
                { tag: "plain", text: word },
                { tag: "markdown", text: "**bold** " + word },
                { tag: "feature", text: '[{"feature":"' + word + '","support":true}]' },
            ]
        }

        function test_hugeLineWrapsInsideTheWidth(data) {
            const view = rich(data.text)
            const texts = Find.shownTextItems(view)
            compare(texts.length, 1)
            verify(texts[0].width <= view.width, "width " + texts[0].width)
            verify(texts[0].contentWidth <= view.width + 1, "content width " + texts[0].contentWidth)
            verify(texts[0].lineCount > 10, "line count " + texts[0].lineCount)
            compare(view.width, 300)
        }

        function test_textChangeSwitchesRendering() {
            const view = rich('[{"feature":"A","support":true}]')
            compare(Find.shownIcons(view), ["check_circle"])
            view.text = "plain now"
            compare(Find.shownIcons(view), [])
            compare(lines(view), [["plain now", Text.PlainText, false]])
            view.text = ""
            compare(Find.shownTexts(view), [])
            tryCompare(view, "height", 0)
        }
    }
}
