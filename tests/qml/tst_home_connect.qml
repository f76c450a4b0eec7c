import QtQuick
import QtTest
import Corvana
import "finders.js" as Find

Item {
    id: root
    width: 420
    height: 400

    Component {
        id: connectComponent
        ConnectCard { width: 380; home: FakeHomeState {} }
    }
    Component {
        id: selectorComponent
        NodeSelectorCard { width: 380; home: FakeHomeState {} }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }
    Component {
        id: plainReference
        Text { textFormat: Text.PlainText }
    }

    TestCase {
        name: "HomeConnect"
        when: windowShown

        // A card over its own stand-in state, set to the given properties.
        function make(component, state, extra) {
            const card = createTemporaryObject(component, root, extra ?? {})
            for (const key in state)
                card.home[key] = state[key]
            // Rows and columns place their children when the frame is prepared.
            waitForRendering(card)
            return card
        }

        // The value line of a mode button ("common.enabled" / "common.disabled").
        function valueOf(button) {
            const texts = Find.shownTexts(button)
            return texts[texts.length - 1]
        }

        function test_modeButtons_data() {
            return [
                { tag: "stopped", state: { coreRunning: false, systemProxyOn: false, tunOn: false },
                  proxy: "common.disabled", tun: "common.disabled", tappable: false, rate: false },
                { tag: "running, both off", state: { coreRunning: true },
                  proxy: "common.disabled", tun: "common.disabled", tappable: true, rate: true },
                { tag: "running, proxy on", state: { coreRunning: true, systemProxyOn: true },
                  proxy: "common.enabled", tun: "common.disabled", tappable: true, rate: true },
                { tag: "running, tun on", state: { coreRunning: true, tunOn: true },
                  proxy: "common.disabled", tun: "common.enabled", tappable: true, rate: true },
            ]
        }

        function test_modeButtons(data) {
            const card = make(connectComponent, data.state)
            const home = card.home
            const proxy = Find.byName(card, "systemProxyButton")
            const tun = Find.byName(card, "tunButton")
            compare(Find.shownTexts(proxy)[0], "home.system_proxy")
            compare(Find.shownTexts(tun)[0], "home.enhanced_mode")
            compare(valueOf(proxy), data.proxy)
            compare(valueOf(tun), data.tun)
            // A disabled switch keeps the normal pointer and lets taps pass.
            for (const button of [proxy, tun]) {
                const area = Find.byName(button, "pressArea")
                compare(area.enabled, data.tappable)
                compare(area.cursorShape, data.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor)
            }
            compare(Find.shown(Find.byName(card, "trafficRate")), data.rate)

            mouseClick(proxy)
            mouseClick(tun)
            compare(home.count("toggleHttpProxy"), data.tappable ? 1 : 0)
            compare(home.count("toggleTunMode"), data.tappable ? 1 : 0)
        }

        function test_activeButtonIsGreen() {
            const card = make(connectComponent, { coreRunning: true, systemProxyOn: true })
            const home = card.home
            const proxy = Find.byName(card, "systemProxyButton")
            const tun = Find.byName(card, "tunButton")
            tryCompare(Find.textItem(proxy, "common.enabled"), "color", Qt.color("#34C759"))
            compare(String(Find.textItem(tun, "common.disabled").color), String(Theme.textMuted))
        }

        // While a TUN switch restarts the core the button shows where it is going, and goes
        // back when the switch fails.
        function test_tunSwitchShowsItsTarget() {
            const card = make(connectComponent, { coreRunning: true, tunOn: false })
            const home = card.home
            const tun = Find.byName(card, "tunButton")
            mouseClick(tun)
            compare(home.count("toggleTunMode"), 1)
            home.tunToggling = true
            home.tunOn = true
            compare(valueOf(tun), "common.enabled")
            compare(tun.Accessible.checked, true)
            home.tunOn = false
            home.tunToggling = false
            compare(valueOf(tun), "common.disabled")
            compare(tun.Accessible.checked, false)
        }

        function test_coreStoppingDisablesTheButtons() {
            const card = make(connectComponent, { coreRunning: true })
            const home = card.home
            const proxy = Find.byName(card, "systemProxyButton")
            home.coreRunning = false
            mouseClick(proxy)
            compare(home.count("toggleHttpProxy"), 0)
            verify(!Find.shown(Find.byName(card, "trafficRate")))
        }

        function test_liveRate() {
            const card = make(connectComponent, { coreRunning: true, uploadRateText: "1.50 KB/s", downloadRateText: "2.00 MB/s" })
            const home = card.home
            const rate = Find.byName(card, "trafficRate")
            compare(Find.shownTexts(rate), ["1.50 KB/s", "2.00 MB/s"])
            compare(Find.shownIcons(rate), ["arrow_upward", "arrow_downward"])
            home.downloadRateText = "0.00 B/s"
            compare(Find.shownTexts(rate), ["1.50 KB/s", "0.00 B/s"])
        }

        function test_selector_data() {
            return [
                { tag: "first load", state: { coreRunning: false, loading: true, selectorText: "home.starting" },
                  text: "home.starting", ready: false, spinner: false, bars: false, reload: false },
                { tag: "preparing", state: { coreRunning: false, selectorText: "home.preparing" },
                  text: "home.preparing", ready: false, spinner: false, bars: false, reload: false },
                { tag: "no plan", state: { coreRunning: false, hasPlan: false, selectorText: "home.no_subscription" },
                  text: "home.no_subscription", ready: false, spinner: false, bars: false, reload: false },
                { tag: "waiting for the group", state: { coreRunning: true, groupNodes: [], selectorText: "home.fetching_nodes" },
                  text: "home.fetching_nodes", ready: false, spinner: true, bars: false, reload: false },
                { tag: "automatic", state: { coreRunning: true, groupNodes: ["HK 01"], selectorText: "home.auto_select" },
                  text: "home.auto_select", ready: true, spinner: false, bars: true, level: 0, reload: false },
                { tag: "selected", state: { coreRunning: true, groupNodes: ["HK 01", "JP 02"], selectedNode: "JP 02", selectorText: "JP 02", selectedLatency: 320 },
                  text: "JP 02", ready: true, spinner: false, bars: true, level: 4, reload: false },
                { tag: "slow", state: { coreRunning: true, groupNodes: ["US"], selectedNode: "US", selectorText: "US", selectedLatency: 1500 },
                  text: "US", ready: true, spinner: false, bars: true, level: 1, reload: false },
                { tag: "no nodes", state: { coreRunning: false, noNodes: true, selectorText: "home.no_nodes" },
                  text: "home.no_nodes", ready: false, spinner: false, bars: false, reload: true },
            ]
        }

        function test_selector(data) {
            const card = make(selectorComponent, data.state)
            const home = card.home
            const spy = createTemporaryObject(spyComponent, root, { target: card, signalName: "openRequested" })
            compare(Find.shownTexts(card), ["home.node_line", data.text])
            const bars = Find.all(card, it => it.level !== undefined && it.sweepStep !== undefined)[0]
            compare(Find.shown(bars), data.bars)
            if (data.bars)
                compare(bars.level, data.level)
            const icons = Find.shownIcons(card)
            compare(icons.indexOf("chevron_right") >= 0, data.ready)
            compare(icons.indexOf("refresh") >= 0, data.reload)
            compare(icons.indexOf("public") >= 0, !data.spinner)
            const spinner = Find.all(card, it => it.running !== undefined && it.size !== undefined)[0]
            compare(Find.shown(spinner), data.spinner)
            tryCompare(card, "opacity", data.ready || data.reload ? 1 : 0.5)

            mouseClick(card)
            compare(spy.count, data.ready ? 1 : 0)
            compare(home.count("reload"), data.reload ? 1 : 0)
        }

        function test_selectorFollowsLatencyAndTesting() {
            const card = make(selectorComponent, { coreRunning: true, groupNodes: ["A"], selectedNode: "A", selectorText: "A", selectedLatency: 150 })
            const home = card.home
            const bars = Find.all(card, it => it.level !== undefined && it.sweepStep !== undefined)[0]
            compare(bars.level, 5)
            home.latencyLoading = true
            compare(bars.testing, true)
            home.selectedLatency = -1
            home.latencyLoading = false
            compare(bars.testing, false)
            compare(bars.level, 0)
        }

        // Node names come from the subscription: whatever they hold is drawn as typed.
        function test_nodeNameIsDrawnAsTyped() {
            const name = "<b>HK</b> <img src=\"x.png\"> 01"
            const card = make(selectorComponent, { coreRunning: true, groupNodes: [name], selectedNode: name, selectorText: name }, { width: 2000 })
            const home = card.home
            const value = Find.byName(card, "selectorValue")
            compare(value.text, name)
            const ref = createTemporaryObject(plainReference, root, { text: name, font: value.font })
            compare(value.implicitWidth, ref.implicitWidth)
        }
    }
}
