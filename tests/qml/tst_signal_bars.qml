import QtQuick
import QtTest
import Corvana

Item {
    id: root
    width: 200
    height: 100

    Component {
        id: barsComponent
        SignalBars {}
    }
    Component {
        id: refreshComponent
        RefreshIcon { home: FakeHomeState {} }
    }

    TestCase {
        name: "SignalBars"
        when: windowShown

        function colorsOf(bars) {
            const list = []
            for (let i = 0; i < 5; ++i)
                list.push(String(bars.barColor(i)))
            return list
        }

        function test_level_data() {
            return [
                { tag: "none", latency: undefined, level: 0 },
                { tag: "null", latency: null, level: 0 },
                { tag: "199", latency: 199, level: 5 },
                { tag: "200", latency: 200, level: 4 },
                { tag: "499", latency: 499, level: 4 },
                { tag: "500", latency: 500, level: 3 },
                { tag: "999", latency: 999, level: 3 },
                { tag: "1000", latency: 1000, level: 2 },
                { tag: "1499", latency: 1499, level: 2 },
                { tag: "1500", latency: 1500, level: 1 },
                { tag: "0", latency: 0, level: 5 },
            ]
        }

        function test_level(data) {
            const bars = createTemporaryObject(barsComponent, root, { latency: data.latency })
            compare(bars.level, data.level)
            const expected = { 5: "#34c759", 4: "#34c759", 3: "#ff9500", 2: "#ff9500", 1: "#ff3b30" }[data.level]
            const colors = colorsOf(bars)
            for (let i = 0; i < 5; ++i)
                compare(colors[i], i < data.level ? expected : String(bars.dimColor), "bar " + i)
        }

        function test_geometry() {
            const bars = createTemporaryObject(barsComponent, root, { latency: 100 })
            compare(bars.width, 21)
            compare(bars.height, 13)
        }

        function test_testingSweepsTwoBarsAndStopsAtOnce() {
            const bars = createTemporaryObject(barsComponent, root, { latency: 1200, testing: true })
            const primary = String(Theme.primary)
            const seen = {}
            // Every step the sweep takes, checked as it is taken rather than sampled on a clock.
            const check = () => {
                const lit = []
                colorsOf(bars).forEach((c, i) => { if (c === primary) lit.push(i) })
                if (lit.length !== 2)
                    return
                const first = lit[0] === 0 && lit[1] === 4 ? 4 : lit[0]
                if ((first + 1) % 5 === (lit[0] === first ? lit[1] : lit[0]))
                    seen[first] = true
                else
                    seen.broken = lit
            }
            check()
            bars.sweepStepChanged.connect(check)
            tryVerify(() => Object.keys(seen).length >= 5, 5000)
            bars.sweepStepChanged.disconnect(check)
            verify(seen.broken === undefined, JSON.stringify(seen.broken))
            // One 800 ms loop passes every start position, including the wrap from 4 to 0.
            compare(Object.keys(seen).length, 5)

            bars.testing = false
            compare(bars.sweep, 0)
            compare(colorsOf(bars), ["#ff9500", "#ff9500", String(bars.dimColor), String(bars.dimColor), String(bars.dimColor)])
        }

        // Busy animations run only where they can be seen, and go on when shown again.
        function test_busyAnimationsRestWhileHidden_data() {
            return [
                { tag: "signal bars testing", make: () => createTemporaryObject(barsComponent, root, { testing: true }),
                  running: it => it.sweepRunning },
                { tag: "refresh icon turning", make: () => {
                      const icon = createTemporaryObject(refreshComponent, root)
                      icon.home.refreshing = true
                      return icon
                  }, running: it => it.turning },
            ]
        }
        function test_busyAnimationsRestWhileHidden(data) {
            const item = data.make()
            verify(data.running(item))
            item.visible = false
            verify(!data.running(item))
            item.visible = true
            verify(data.running(item))
        }
    }
}
