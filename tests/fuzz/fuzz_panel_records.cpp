// Panel answers read as billing, account, subscription and support records: plan lists, order
// lists, payment methods, coupons, order details, gift-card answers, the account (user/info),
// the subscription record, tickets with their messages and the daily traffic log, with the
// money rules applied to whatever they hold; plan descriptions as the shop renders them. Input
// that is not JSON is of no interest (the panel client rejects it first); documents nested too
// deeply must be refused by the reader, never crash it.

#include "base/json_read.h"
#include "models/gift_card.h"
#include "models/money.h"
#include "models/order_records.h"
#include "models/plan_data.h"
#include "models/rich_content.h"
#include "models/subscribe_data.h"
#include "models/support_records.h"
#include "models/user_info.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using corvana::json::Value;

void usePlan(const corvana::PlanData &plan)
{
    for (const auto &info : corvana::kPeriods) {
        if (const auto price = plan.price(info.period)) {
            (void)corvana::formatPriceCny(*price);
            (void)corvana::formatPriceCnyFixed(*price);
        }
    }
    (void)plan.isTrafficPack();
    (void)plan.name().toUtf8();
}

void readAll(const Value &value)
{
    // Every reader must answer or refuse with InputError; anything else escaping is a fault.
    try {
        for (const auto &plan : corvana::plansFromPayload(&value))
            usePlan(plan);
    } catch (const corvana::json::InputError &) {
    }
    try {
        if (const auto coupon = corvana::couponFromPayload(&value)) {
            for (const corvana::Fen amount : {0LL, 3333LL, -1LL, 9223372036854775807LL})
                (void)coupon->discountAmount(amount);
            (void)coupon->appliesTo(QStringLiteral("month_price"));
        }
    } catch (const corvana::json::InputError &) {
    }
    try {
        if (const auto methods = corvana::paymentMethodsFromPayload(&value)) {
            for (const auto &method : *methods) {
                const corvana::Fen fee = method.totalFee(12000);
                (void)corvana::amountDue(12000, fee);
                (void)corvana::detailPageFee(-5, &method);
            }
        }
    } catch (const corvana::json::InputError &) {
    }
    try {
        const auto detail = corvana::orderDetailFromPayload(&value);
        (void)corvana::formatPriceCny(detail.totalAmount.value_or(0));
    } catch (const corvana::json::InputError &) {
    }
    try {
        (void)corvana::tradeNoFromPayload(&value);
    } catch (const corvana::json::InputError &) {
    }
    for (const auto &order : corvana::ordersFromPayload(&value)) {
        (void)corvana::orderStatusOf(order);
        (void)corvana::periodLabel(corvana::json::qtext(order, "period"));
    }
    const QStringList pending = corvana::pendingTradeNumbers(&value);
    for (const QString &tradeNo : pending) {
        if (tradeNo.isEmpty())
            std::abort();
    }
    (void)corvana::isStillPending(&value);
    if (const auto user = corvana::UserInfo::fromPayload(&value)) {
        if (user->balance)
            (void)corvana::formatBalance(*user->balance);
        (void)user->email.value_or(QString()).toUtf8();
    }
    (void)corvana::interpretCheckout(&value, corvana::CheckoutPlace::Sheet);
    (void)corvana::interpretCheckout(&value, corvana::CheckoutPlace::OrderDetailPage);

    for (const auto &ticket : corvana::ticketsFromPayload(&value)) {
        (void)corvana::ticketStatusOf(ticket.status, ticket.replyStatus, QStringLiteral("V2Board"));
        (void)corvana::formatLocalDateTime(ticket.updatedAt);
    }
    if (value.is_object()) {
        const auto ticket = corvana::TicketRecord::fromJson(value);
        for (const auto &message : ticket.messages)
            (void)corvana::formatLocalMonthDayTime(message.updatedAt);
        if (ticket.isClosed() != (ticket.status == 1))
            std::abort();
    }
    for (const auto &record : corvana::trafficLogFromPayload(&value)) {
        // Every day has a date to show, whatever its time stamp.
        if (corvana::formatLocalDate(record.recordAt).isEmpty())
            std::abort();
        (void)corvana::formatTraffic(record.u);
        (void)corvana::formatTraffic(record.d);
    }

    if (value.is_object()) {
        const auto subscription = corvana::SubscribeData::fromJson(value);
        const double usage = subscription.usagePercent();
        if (!(usage <= 1.0) || subscription.remainingTraffic() < 0)
            std::abort();
        (void)corvana::formatTraffic(subscription.usedTraffic());
        (void)corvana::formatTraffic(subscription.transferEnable());
        (void)corvana::formatTraffic(subscription.remainingTraffic());
        (void)subscription.isExpired(QDateTime::fromSecsSinceEpoch(1741309500));
        (void)subscription.expiredAtFormatted();
        if (subscription.plan())
            usePlan(*subscription.plan());
        if (const Value *prices = corvana::json::member(value, "prices"))
            (void)corvana::yuanToFen(prices);
    }
}

// A plan description is free text of the panel's; any text must render one way or another.
void renderDescription(const QString &text)
{
    const auto content = corvana::RichContent::parse(text);
    if (content.kind == corvana::RichContent::Kind::Features && content.features.isEmpty())
        std::abort();
    for (const auto &feature : content.features) {
        if (feature.text.isEmpty())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    renderDescription(QString::fromUtf8(text.data(), qsizetype(text.size())));
    const auto value = corvana::json::tryParse(text);
    if (!value)
        return 0;
    readAll(*value);
    // Panels wrap payloads in "data"; the members of a wrapper get the same treatment.
    const Value *payload = corvana::json::member(*value, "data");
    if (payload)
        readAll(*payload);
    // Gift-card answers: the legacy one reads beside "data" when "data" is no object.
    (void)corvana::giftcard::xiaoSuccessMessage(payload, &*value);
    (void)corvana::giftcard::xboardSuccessMessage(payload ? payload : &*value);
    if (value->is_object() && corvana::json::hasText(corvana::json::member(*value, "message")))
        (void)corvana::giftcard::errorKeyFor(corvana::json::qtext(*value, "message"));
    if (value->is_object())
        renderDescription(corvana::json::qtext(*value, "content"));
    return 0;
}
