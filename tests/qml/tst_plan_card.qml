import QtQuick
import QtTest
import Corvana
import "finders.js" as Find

Item {
    id: root
    width: 420
    height: 700

    Component {
        id: cardComponent
        PlanCard { width: 380 }
    }
    Component {
        id: plainReference
        Text { textFormat: Text.PlainText }
    }

    TestCase {
        name: "PlanCard"
        when: windowShown

        // A card for a plan object as the panel sends it.
        function card(planJson, extra) {
            return createTemporaryObject(cardComponent, root,
                Object.assign({ plan: planCards.fromJson(JSON.stringify(planJson)) }, extra ?? {}))
        }

        function test_offer_data() {
            return [
                { tag: "one price", plan: { id: 1, name: "Starter", transfer_enable: 100, month_price: 1999 },
                  chip: "100 GB", offer: "¥19.99", label: "Monthly", key: "month_price", price: 1999 },
                // The cheapest of several; on equal prices the earlier period.
                { tag: "several, tie", plan: { id: 2, name: "Pro", transfer_enable: 500, month_price: 3000, quarter_price: 3000, year_price: 0 },
                  chip: "500 GB", offer: "From ¥30", label: "Monthly", key: "month_price", price: 3000 },
                { tag: "yearly cheapest", plan: { id: 3, name: "Year", transfer_enable: 50, month_price: 1500, year_price: 990, onetime_price: null },
                  chip: "50 GB", offer: "From ¥9.90", label: "Yearly", key: "year_price", price: 990 },
                // A traffic pack: one one-time price, sold as such.
                { tag: "traffic pack", plan: { id: 4, name: "Pack", transfer_enable: 10, onetime_price: 500, reset_price: 100 },
                  chip: "10 GB", offer: "¥5", label: "One-time", key: "onetime_price", price: 500 },
            ]
        }

        function test_offer(data) {
            const calls = []
            const view = card(data.plan, { buyAction: (plan, label, key, price) => calls.push([plan.id, plan.name, label, key, price]) })
            verify(Find.textItem(view, data.plan.name))
            verify(Find.textItem(view, data.chip))
            const button = Find.byName(view, "offerButton")
            verify(Find.shown(button))
            compare(button.text, data.offer)
            verify(!Find.shown(Find.byName(view, "freeLabel")))

            mouseClick(button)
            compare(calls, [[data.plan.id, data.plan.name, data.label, data.key, data.price]])
        }

        function test_noPricedPeriodIsNotForSale_data() {
            return [
                { tag: "no prices", plan: { id: 5, name: "Legacy" } },
                { tag: "zero and negative", plan: { id: 6, name: "Closed", month_price: 0, year_price: -100, transfer_enable: 0 } },
                // The traffic reset is not a period of the shop.
                { tag: "reset only", plan: { id: 7, name: "Reset", reset_price: 500, transfer_enable: 1 } },
            ]
        }

        function test_noPricedPeriodIsNotForSale(data) {
            let called = 0
            const view = card(data.plan, { buyAction: () => ++called })
            verify(Find.textItem(view, data.plan.name))
            verify(Find.shown(Find.byName(view, "freeLabel")))
            compare(Find.byName(view, "freeLabel").text, "purchase.free")
            verify(!Find.shown(Find.byName(view, "offerButton")))
            verify(Find.shown(Find.byName(view, "trafficChip")))
            compare(called, 0)
        }

        // A plan with no places left (or, on Xboard, off sale) keeps its card, but its button is
        // disabled and says why.
        function test_soldOutCannotBeBought_data() {
            return [
                { tag: "no places left", plan: { id: 11, name: "Full", month_price: 1500, capacity_limit: 0 }, soldOut: true },
                { tag: "xboard off sale", plan: { id: 12, name: "Off", month_price: 1500, sell: false }, soldOut: true },
                { tag: "places left", plan: { id: 13, name: "Open", month_price: 1500, capacity_limit: 2, sell: true }, soldOut: false },
            ]
        }

        function test_soldOutCannotBeBought(data) {
            let called = 0
            const view = card(data.plan, { buyAction: () => ++called })
            const button = Find.byName(view, "offerButton")
            verify(Find.shown(button))
            compare(button.enabled, !data.soldOut)
            compare(button.text, data.soldOut ? "purchase.sold_out" : "¥15")
            compare(Find.shown(Find.byName(view, "soldOutReason")), data.soldOut)
            mouseClick(button)
            compare(called, data.soldOut ? 0 : 1)
        }

        function test_missingTrafficStillShowsTheChip() {
            const view = card({ id: 8, name: "Bare", month_price: 100 })
            verify(Find.textItem(view, "0 GB"))
        }

        function test_descriptionOnlyWhenNotBlank_data() {
            return [
                { tag: "blank", content: "  \n ", shown: [] },
                { tag: "plain", content: "Fast lines", shown: ["Fast lines"] },
                { tag: "features", content: '[{"feature":"Netflix","support":true}]', shown: ["Netflix"] },
            ]
        }

        function test_descriptionOnlyWhenNotBlank(data) {
            const view = card({ id: 9, name: "Described", content: data.content, month_price: 100 })
            const offer = Find.byName(view, "offerButton").text
            const texts = Find.shownTexts(view).filter(t => t !== "Described" && t !== "0 GB" && t !== offer)
            compare(texts, data.shown)
        }

        // Plan names come from the panel: angle brackets in them are part of the name.
        function test_nameIsDrawnAsTyped() {
            const name = "<b>VIP</b> <i>HK</i>"
            const view = card({ id: 10, name: name, month_price: 100 })
            const title = Find.textItem(view, name)
            verify(title)
            const ref = createTemporaryObject(plainReference, root, { text: name, font: title.font })
            compare(title.implicitWidth, ref.implicitWidth)
        }
    }
}
