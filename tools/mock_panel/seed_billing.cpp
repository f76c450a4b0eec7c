/*
 * Builds the billing and support half of the demo data from one JSON text embedded in the program.
 * The records refer to each other by id: orders name a plan, a coupon and a payment method, and
 * ticket messages name their ticket. Plan ids point to the records built by seedPlansAndServers(),
 * so the two seeds have to be changed together. Most times are signed offsets such as "-2h" or
 * "+30d", which keeps pending, expired and not yet started records in those states without fixed
 * dates. This function leaves the offsets as strings and does not resolve them or check the
 * references.
 */
#include "data_store.h"

namespace mockpanel {

// Notices, payment methods, coupons, orders, gift cards, tickets and daily traffic of the demo panel. Amounts
// are in fen, traffic in bytes except plan and gift-card sizes (GB), as the panels store them.
//
// Mock-only members, never served: a payment method's "checkout" ("url" answers a link to the
// mock's own payment page, "qrcode" an application link) and "enable"; a ticket's "answered"
// (the last word is staff's; each dialect turns it into its own "reply_status"); a gift card's
// "used_user_ids".
Json DataStore::seedBillingAndSupport()
{
    // Amounts agree across the lists, so a changed price or fee means recalculating the orders.
    // Order 1 buys a quarter of plan 1 for 4200, WELCOME10 takes 10% or 420, leaving 3780, and the
    // 0.60% fee of 22.68 is stored as 23. Order 2 is a deposit with plan_id 0: 2.50% of 10000 plus
    // the fixed 100 gives 350, and the 1000 in "bounus" brings get_amount to 11000. A null
    // limit_use sets no number, whereas 0 marks the used-up coupon and card. A ticket's "answered"
    // must match its last message, where user_id 0 stands for staff.
    static const char *const seed = R"json(
{
  "notices": [
    {
      "id": 4, "title": "续费提醒 / Renewal reminder", "show": 1, "tags": ["弹窗"],
      "content": "<p>Plans renewed before expiry keep their <b>reset day</b>.</p>",
      "img_url": "/__mock/img/notice2.png", "created_at": "-6h", "updated_at": "-6h"
    },
    {
      "id": 3, "title": "草稿：尚未发布", "show": 0, "tags": [],
      "content": "This notice is hidden and must not be shown.",
      "img_url": null, "created_at": "-12h", "updated_at": "-12h"
    },
    {
      "id": 2, "title": "新节点上线：香港 Hysteria2", "show": 1, "tags": ["节点"],
      "content": "**香港 06** is online.\n- Hysteria2 with port hopping\n- Gaming traffic",
      "img_url": null, "created_at": "-2d", "updated_at": "-2d"
    },
    {
      "id": 1, "title": "春节期间客服安排", "show": 1, "tags": ["公告"],
      "content": "Support answers tickets from 10:00 to 18:00 during the holiday.",
      "img_url": "/__mock/img/notice1.png", "created_at": "-9d", "updated_at": "-9d"
    }
  ],
  "payment_methods": [
    {
      "id": 1, "name": "支付宝", "payment": "EPay", "icon": null, "enable": 1, "checkout": "url",
      "handling_fee_fixed": null, "handling_fee_percent": "0.60"
    },
    {
      "id": 2, "name": "微信支付", "payment": "WechatPayNative", "icon": null, "enable": 1, "checkout": "qrcode",
      "handling_fee_fixed": null, "handling_fee_percent": null
    },
    {
      "id": 3, "name": "Stripe 信用卡", "payment": "StripeCheckout", "icon": null, "enable": 1, "checkout": "url",
      "handling_fee_fixed": 100, "handling_fee_percent": "2.50"
    },
    {
      "id": 4, "name": "USDT", "payment": "CoinPayments", "icon": null, "enable": 0, "checkout": "url",
      "handling_fee_fixed": null, "handling_fee_percent": null
    }
  ],
  "coupons": [
    { "id": 1, "code": "WELCOME10", "name": "新用户九折", "type": 2, "value": 10, "show": 1,
      "limit_use": null, "limit_use_with_user": null, "limit_plan_ids": null, "limit_period": null,
      "started_at": "-30d", "ended_at": "+30d", "created_at": "-30d", "updated_at": "-30d" },
    { "id": 2, "code": "SAVE5", "name": "立减 5 元", "type": 1, "value": 500, "show": 1,
      "limit_use": 100, "limit_use_with_user": null, "limit_plan_ids": null, "limit_period": null,
      "started_at": "-30d", "ended_at": "+30d", "created_at": "-30d", "updated_at": "-30d" },
    { "id": 3, "code": "YEARLY20", "name": "年付八折", "type": 2, "value": 20, "show": 1,
      "limit_use": null, "limit_use_with_user": null, "limit_plan_ids": null,
      "limit_period": ["year_price", "two_year_price"],
      "started_at": "-30d", "ended_at": "+30d", "created_at": "-30d", "updated_at": "-30d" },
    { "id": 4, "code": "PREMIUM15", "name": "Premium 85 折", "type": 2, "value": 15, "show": 1,
      "limit_use": null, "limit_use_with_user": null, "limit_plan_ids": ["2"], "limit_period": null,
      "started_at": "-30d", "ended_at": "+30d", "created_at": "-30d", "updated_at": "-30d" },
    { "id": 5, "code": "EXPIRED", "name": "过期券", "type": 1, "value": 1000, "show": 1,
      "limit_use": null, "limit_use_with_user": null, "limit_plan_ids": null, "limit_period": null,
      "started_at": "-60d", "ended_at": "-1d", "created_at": "-60d", "updated_at": "-60d" },
    { "id": 6, "code": "SOON", "name": "下周开放", "type": 1, "value": 1000, "show": 1,
      "limit_use": null, "limit_use_with_user": null, "limit_plan_ids": null, "limit_period": null,
      "started_at": "+7d", "ended_at": "+30d", "created_at": "-1d", "updated_at": "-1d" },
    { "id": 7, "code": "USEDUP", "name": "已领完", "type": 1, "value": 1000, "show": 1,
      "limit_use": 0, "limit_use_with_user": null, "limit_plan_ids": null, "limit_period": null,
      "started_at": "-30d", "ended_at": "+30d", "created_at": "-30d", "updated_at": "-30d" }
  ],
  "orders": [
    { "id": 5, "user_id": 1, "plan_id": 2, "coupon_id": null, "payment_id": null, "type": 3,
      "period": "month_price", "trade_no": "2026121509120045871", "callback_no": null,
      "total_amount": 3500, "handling_amount": null, "discount_amount": null, "surplus_amount": null,
      "refund_amount": null, "balance_amount": null, "bounus": null, "get_amount": null,
      "status": 0, "paid_at": null, "created_at": "-2h", "updated_at": "-2h" },
    { "id": 4, "user_id": 1, "plan_id": 1, "coupon_id": null, "payment_id": 1, "type": 2,
      "period": "month_price", "trade_no": "2026111108300012345", "callback_no": "mock-2026111108300012345",
      "total_amount": 1500, "handling_amount": 9, "discount_amount": null, "surplus_amount": null,
      "refund_amount": null, "balance_amount": null, "bounus": null, "get_amount": null,
      "status": 3, "paid_at": "-35d", "created_at": "-35d", "updated_at": "-35d" },
    { "id": 3, "user_id": 1, "plan_id": 2, "coupon_id": null, "payment_id": null, "type": 3,
      "period": "year_price", "trade_no": "2026102020150098765", "callback_no": null,
      "total_amount": 34800, "handling_amount": null, "discount_amount": null, "surplus_amount": null,
      "refund_amount": null, "balance_amount": null, "bounus": null, "get_amount": null,
      "status": 2, "paid_at": null, "created_at": "-56d", "updated_at": "-56d" },
    { "id": 2, "user_id": 1, "plan_id": 0, "coupon_id": null, "payment_id": 3, "type": 9,
      "period": "deposit", "trade_no": "2026091510000054321", "callback_no": "mock-2026091510000054321",
      "total_amount": 10000, "handling_amount": 350, "discount_amount": null, "surplus_amount": null,
      "refund_amount": null, "balance_amount": null, "bounus": 1000, "get_amount": 11000,
      "status": 3, "paid_at": "-90d", "created_at": "-90d", "updated_at": "-90d" },
    { "id": 1, "user_id": 1, "plan_id": 1, "coupon_id": 1, "payment_id": 1, "type": 1,
      "period": "quarter_price", "trade_no": "2026061812000011111", "callback_no": "mock-2026061812000011111",
      "total_amount": 3780, "handling_amount": 23, "discount_amount": 420, "surplus_amount": null,
      "refund_amount": null, "balance_amount": null, "bounus": null, "get_amount": null,
      "status": 4, "paid_at": "-180d", "created_at": "-180d", "updated_at": "-180d" }
  ],
  "gift_cards": [
    { "id": 1, "code": "GIFT-BALANCE", "name": "余额卡 10.50", "type": 1, "value": 1050, "plan_id": null,
      "limit_use": 100, "used_user_ids": [], "started_at": "-30d", "ended_at": "+365d" },
    { "id": 2, "code": "GIFT-DAYS", "name": "时长卡 30 天", "type": 2, "value": 30, "plan_id": null,
      "limit_use": 100, "used_user_ids": [], "started_at": "-30d", "ended_at": "+365d" },
    { "id": 3, "code": "GIFT-TRAFFIC", "name": "流量卡 50 GB", "type": 3, "value": 50, "plan_id": null,
      "limit_use": 100, "used_user_ids": [], "started_at": "-30d", "ended_at": "+365d" },
    { "id": 4, "code": "GIFT-RESET", "name": "重置卡", "type": 4, "value": null, "plan_id": null,
      "limit_use": 100, "used_user_ids": [], "started_at": "-30d", "ended_at": "+365d" },
    { "id": 5, "code": "GIFT-PLAN", "name": "Premium 30 天", "type": 5, "value": 30, "plan_id": 2,
      "limit_use": 100, "used_user_ids": [], "started_at": "-30d", "ended_at": "+365d" },
    { "id": 6, "code": "GIFT-BUNDLE", "name": "组合礼包", "type": 1, "value": 500, "plan_id": null,
      "rewards": { "balance": 500, "transfer_enable": 1073741824 },
      "limit_use": 100, "used_user_ids": [], "started_at": "-30d", "ended_at": "+365d" },
    { "id": 7, "code": "GIFT-EXPIRED", "name": "过期卡", "type": 1, "value": 1000, "plan_id": null,
      "limit_use": 100, "used_user_ids": [], "started_at": "-60d", "ended_at": "-1d" },
    { "id": 8, "code": "GIFT-LATER", "name": "未生效卡", "type": 1, "value": 1000, "plan_id": null,
      "limit_use": 100, "used_user_ids": [], "started_at": "+7d", "ended_at": "+365d" },
    { "id": 9, "code": "GIFT-LIMIT", "name": "已兑完", "type": 1, "value": 1000, "plan_id": null,
      "limit_use": 0, "used_user_ids": [], "started_at": "-30d", "ended_at": "+365d" }
  ],
  "tickets": [
    { "id": 3, "user_id": 1, "subject": "续费后流量未重置", "level": 1, "status": 0, "answered": false,
      "created_at": "-2h", "updated_at": "-2h" },
    { "id": 2, "user_id": 1, "subject": "无法连接香港节点", "level": 2, "status": 0, "answered": true,
      "created_at": "-3d", "updated_at": "-1d" },
    { "id": 1, "user_id": 1, "subject": "发票申请", "level": 0, "status": 1, "answered": true,
      "created_at": "-40d", "updated_at": "-39d" }
  ],
  "ticket_messages": [
    { "id": 1, "ticket_id": 1, "user_id": 1, "message": "请开具上个月的发票。", "created_at": "-40d", "updated_at": "-40d" },
    { "id": 2, "ticket_id": 1, "user_id": 0, "message": "已发送至您的邮箱，请查收。", "created_at": "-39d", "updated_at": "-39d" },
    { "id": 3, "ticket_id": 2, "user_id": 1, "message": "香港 01 从昨晚开始无法连接，其他节点正常。", "created_at": "-3d", "updated_at": "-3d" },
    { "id": 4, "ticket_id": 2, "user_id": 0, "message": "您好，香港 01 正在维护，预计今晚恢复，请先使用香港 06。", "created_at": "-1d", "updated_at": "-1d" },
    { "id": 5, "ticket_id": 3, "user_id": 1, "message": "昨天续费了标准套餐，但是已用流量没有清零。", "created_at": "-2h", "updated_at": "-2h" }
  ],
  "traffic_logs": [
    { "user_id": 1, "record_at": "-1d", "u": 52428800, "d": 1610612736, "server_rate": "1.00" },
    { "user_id": 1, "record_at": "-2d", "u": 10485760, "d": 734003200, "server_rate": "1.50" },
    { "user_id": 1, "record_at": "-3d", "u": 3145728, "d": 157286400, "server_rate": 2 },
    { "user_id": 1, "record_at": "-5d", "u": 786432, "d": 20971520 }
  ]
}
)json";
    // Each call parses the text afresh, so the caller gets its own tree and changing it can't
    // alter the seed. The parser throws on a syntax error, and it accepts neither comments nor
    // trailing commas, so notes can't go inside the literal. Value types survive as written:
    // server_rate in the traffic logs is the text "1.50", the number 2 or absent, and
    // limit_plan_ids holds the text "2" where orders use numeric ids. Units differ too:
    // GIFT-TRAFFIC has 50 in GB, but the bundle's transfer_enable is 1073741824 bytes, or 1 GiB.
    return Json::parse(seed);
}

} // namespace mockpanel
