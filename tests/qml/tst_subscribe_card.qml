import QtQuick
import QtTest
import Corvana
import "finders.js" as Find

Item {
    id: root
    width: 900
    height: 700

    Component {
        id: cardComponent
        SubscribeCard { width: 380; home: FakeHomeState {} }
    }
    Component {
        id: tabletComponent
        TabletSubscribeCards { width: 360; height: 560; home: FakeHomeState {} }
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
        name: "SubscribeCard"
        when: windowShown

        // The card map HomePageState gives for a plan, with the English texts; rows override.
        function planCard(over) {
            return Object.assign({
                planName: "Pro 200G", badge: "active", usage: 0.25, usageTone: "primary", usageText: "25%",
                usedText: "50.00 GB", totalText: "200.00 GB", expiryText: "Expires on 2026-12-31 10:00",
                expiryDateText: "Expires on 2026-12-31", resetText: "", hasDays: true, daysLeft: 16,
                urgent: false, daysTone: "warning", showReset: false, showRenew: false
            }, over)
        }

        // A card over its own stand-in state, set to the given properties.
        function make(component, state, extra) {
            const card = createTemporaryObject(component, root, extra ?? {})
            for (const key in state)
                card.home[key] = state[key]
            // Rows and columns place their children when the frame is prepared.
            waitForRendering(card)
            return card
        }

        function badgeOf(view) {
            return Find.all(view, it => it.kind !== undefined && it.tone !== undefined)[0]
        }

        function spinnerShown(view) {
            return Find.all(view, it => it.running !== undefined && it.size !== undefined && Find.shown(it)).length > 0
        }

        function test_loadingShowsOnlyASpinner() {
            const card = make(cardComponent, { loading: true, hasSubscribe: false, hasPlan: false })
            verify(spinnerShown(card))
            compare(Find.shownTexts(card), [])
        }

        function test_failedFirstLoadOffersARetry() {
            const card = make(cardComponent, { hasSubscribe: false, hasPlan: false, error: "Server said no" })
            const home = card.home
            compare(Find.shownTexts(card), ["Server said no", "common.retry"])
            compare(Find.shownIcons(card), ["warning"])
            mouseClick(Find.textItem(card, "common.retry"))
            compare(home.count("reload"), 1)
        }

        // Once a record is shown a later failure leaves it there.
        function test_laterFailureKeepsThePlan() {
            const card = make(cardComponent, { card: planCard({}), error: "timeout" })
            const home = card.home
            compare(Find.byName(card, "planName").text, "Pro 200G")
            verify(Find.shownTexts(card).indexOf("timeout") < 0)
        }

        function test_noPlanFace() {
            const card = make(cardComponent, { hasPlan: false, card: planCard({ planName: "home.unknown_plan" }) })
            const home = card.home
            const spy = createTemporaryObject(spyComponent, root, { target: card, signalName: "openPurchase" })
            compare(Find.shownTexts(card), ["home.no_subscription", "home.buy_to_start", "home.buy_now", "home.already_purchased"])
            compare(Find.shownIcons(card), ["rocket_launch"])
            mouseClick(Find.byName(card, "buyNowButton"))
            compare(spy.count, 1)
            mouseClick(Find.byName(card, "alreadyPurchasedButton"))
            compare(home.count("alreadyPurchased"), 1)
        }

        function test_alreadyPurchasedWaitsForItsRefresh() {
            const card = make(cardComponent, { hasPlan: false, refreshingSubscribe: true })
            const home = card.home
            const button = Find.byName(card, "alreadyPurchasedButton")
            verify(!button.enabled)
            compare(button.text, "")
            verify(spinnerShown(button))
            mouseClick(button)
            compare(home.count("alreadyPurchased"), 0)
            home.refreshingSubscribe = false
            compare(button.text, "home.already_purchased")
            verify(!spinnerShown(button))
        }

        function test_planFaces_data() {
            return [
                { tag: "active", card: {},
                  badge: "home.active", badgeTone: "green", expiry: "Expires on 2026-12-31 10:00", usage: "25%", tone: "primary",
                  reset: false, renew: false },
                { tag: "expired", card: { badge: "expired", expiryText: "Expired on 2026-01-01 10:00", hasDays: false, urgent: true },
                  badge: "traffic.expired", badgeTone: "error", expiry: "Expired on 2026-01-01 10:00", usage: "25%", tone: "primary",
                  reset: false, renew: false },
                { tag: "traffic used up", card: { usage: 1, usageText: "100%", usageTone: "error", usedText: "210.00 GB", showReset: true },
                  badge: "home.active", badgeTone: "green", expiry: "Expires on 2026-12-31 10:00", usage: "100%", tone: "error",
                  reset: true, renew: false },
                { tag: "reset day", card: { resetText: "Resets in 5 days", usage: 0.8, usageText: "80%", usageTone: "warning" },
                  badge: "home.active", badgeTone: "green", expiry: "Expires on 2026-12-31 10:00 · Resets in 5 days", usage: "80%", tone: "warning",
                  reset: false, renew: false },
                { tag: "one-time plan", card: { badge: "traffic_pack", expiryText: "Unlimited", hasDays: false },
                  badge: "purchase.traffic_pack", badgeTone: "primary", expiry: "Unlimited", usage: "25%", tone: "primary",
                  reset: false, renew: false },
                { tag: "about to expire", card: { expiryText: "Expires on 2026-01-01 09:00", showRenew: true, daysLeft: 0, urgent: true },
                  badge: "home.active", badgeTone: "green", expiry: "Expires on 2026-01-01 09:00", usage: "25%", tone: "primary",
                  reset: false, renew: true },
                { tag: "both offers", card: { usage: 0.97, usageText: "97%", usageTone: "error", showReset: true, showRenew: true },
                  badge: "home.active", badgeTone: "green", expiry: "Expires on 2026-12-31 10:00", usage: "97%", tone: "error",
                  reset: true, renew: true },
            ]
        }

        function test_planFaces(data) {
            const card = make(cardComponent, { card: planCard(data.card) })
            const home = card.home
            compare(Find.byName(card, "planName").text, "Pro 200G")
            const badge = badgeOf(card)
            verify(Find.shown(badge))
            compare(Find.shownTexts(badge), [data.badge])
            compare(String(badge.tone), String(Theme.tone(data.badgeTone === "green" ? "success" : data.badgeTone)))
            compare(Find.byName(card, "expiryLine").text, data.expiry)
            const usage = Find.textItem(card, data.usage)
            verify(usage)
            compare(String(usage.color), String(Theme.tone(data.tone)))
            verify(Find.textItem(card, (data.card.usedText ?? "50.00 GB") + " / 200.00 GB"))

            const reset = Find.byName(card, "resetTrafficButton")
            const renew = Find.byName(card, "renewButton")
            compare(Find.shown(reset), data.reset)
            compare(Find.shown(renew), data.renew)
            if (data.reset) {
                mouseClick(reset)
                compare(home.count("resetTraffic"), 1)
            }
            if (data.renew) {
                mouseClick(renew)
                compare(home.count("renewPlan"), 1)
            }
            // Nothing takes room for offers that are not there.
            if (!data.reset && !data.renew)
                verify(!Find.shown(reset.parent))
        }

        function test_trafficBarFillsToTheUsage_data() {
            return [
                { tag: "quarter", usage: 0.25, fill: 95 },
                { tag: "empty", usage: 0, fill: 0 },
                { tag: "over the quota", usage: 1.4, fill: 380 },
                { tag: "negative", usage: -0.5, fill: 0 },
            ]
        }

        function test_trafficBarFillsToTheUsage(data) {
            const card = make(cardComponent, { card: planCard({ usage: data.usage }) }, { padding: 0 })
            const home = card.home
            const bar = Find.all(card, it => it.fraction !== undefined && it.fill !== undefined)[0]
            compare(bar.width, 380)
            tryCompare(bar.children[0], "width", data.fill)
        }

        function test_refreshIconReloads() {
            const card = make(cardComponent, { card: planCard({}) })
            const home = card.home
            const icon = Find.all(card, it => it.action !== undefined && Find.shownIcons(it).indexOf("refresh") >= 0)[0]
            mouseClick(icon)
            compare(home.count("reload"), 1)
        }

        function test_planNameIsDrawnAsTyped() {
            const name = "<i>Pro</i> & <b>more</b>"
            const card = make(cardComponent, { card: planCard({ planName: name }) }, { width: 800 })
            const home = card.home
            const title = Find.byName(card, "planName")
            compare(title.text, name)
            const ref = createTemporaryObject(plainReference, root, { text: name, font: title.font })
            compare(title.implicitWidth, ref.implicitWidth)
        }

        function test_tabletFaces_data() {
            return [
                { tag: "loading", state: { loading: true, hasSubscribe: false, hasPlan: false }, texts: [], spinner: true },
                { tag: "failed", state: { hasSubscribe: false, hasPlan: false, error: "Server said no" }, texts: ["home.load_failed_retry"], spinner: false },
                { tag: "no plan", state: { hasPlan: false },
                  texts: ["home.no_subscription", "home.buy_to_start", "home.buy_now", "home.already_purchased"], spinner: false },
                { tag: "plan", state: { card: planCard({ resetText: "Resets in 5 days" }) },
                  texts: ["home.current_plan", "Pro 200G", "traffic.expiry", "Expires on 2026-12-31", "Resets in 5 days", "16",
                          "home.days_unit", "home.traffic_usage", "50.00 GB / 200.00 GB", "25%"], spinner: false },
                { tag: "traffic pack", state: { card: planCard({ badge: "traffic_pack", expiryDateText: "Unlimited", hasDays: false }) },
                  texts: ["home.current_plan", "Pro 200G", "traffic.expiry", "Unlimited", "home.traffic_usage", "50.00 GB / 200.00 GB", "25%"],
                  spinner: false },
            ]
        }

        function test_tabletFaces(data) {
            const cards = make(tabletComponent, data.state)
            const home = cards.home
            compare(Find.shownTexts(cards), data.texts)
            compare(spinnerShown(cards), data.spinner)
            // The tablet cards never offer a reset or a renewal.
            compare(Find.shownTexts(cards).filter(t => t === "home.reset_traffic" || t === "home.renew_plan"), [])
        }

        function test_tabletRetryAndDays() {
            const cards = make(tabletComponent, { hasSubscribe: false, hasPlan: false, error: "down" })
            const home = cards.home
            mouseClick(Find.textItem(cards, "home.load_failed_retry"))
            compare(home.count("reload"), 1)
            compare(String(Find.textItem(cards, "home.load_failed_retry").color), String(Theme.error))

            // Expiry within a day: zero days, urgent, in the error colour.
            home.error = ""
            home.hasSubscribe = true
            home.hasPlan = true
            home.card = planCard({ daysLeft: 0, daysTone: "error", urgent: true })
            const days = Find.textItem(cards, "0")
            verify(days)
            compare(String(days.color), String(Theme.error))
            compare(String(Find.textItem(cards, "Expires on 2026-12-31").color), String(Theme.error))
            // A thousand days and more are drawn smaller to fit.
            const normalSize = days.font.pixelSize
            home.card = planCard({ daysLeft: 1200, daysTone: "primary" })
            const many = Find.textItem(cards, "1200")
            verify(many.font.pixelSize < normalSize, many.font.pixelSize + " < " + normalSize)
            compare(String(many.color), String(Theme.primary))
        }
    }
}
