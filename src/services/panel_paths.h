#pragma once

#include <QString>

// Every panel endpoint the client calls, relative to the activated base URL (no leading "/").
// New screens add their paths here, so one look shows all the client asks of a panel.
namespace corvana::panel_paths {

// Discovery probes the candidate through its own client, with the path prefix in front.
inline const QString kGuestConfig = QStringLiteral("guest/comm/config");

inline const QString kLogin = QStringLiteral("passport/auth/login");
inline const QString kRegister = QStringLiteral("passport/auth/register");
inline const QString kForget = QStringLiteral("passport/auth/forget");
inline const QString kSendEmailVerify = QStringLiteral("passport/comm/sendEmailVerify");

inline const QString kUserInfo = QStringLiteral("user/info");
inline const QString kGetSubscribe = QStringLiteral("user/getSubscribe");
inline const QString kServerFetch = QStringLiteral("user/server/fetch");
inline const QString kNoticeFetch = QStringLiteral("user/notice/fetch");
inline const QString kUserUpdate = QStringLiteral("user/update");
inline const QString kChangePassword = QStringLiteral("user/changePassword");
inline const QString kQuickLoginUrl = QStringLiteral("passport/auth/getQuickLoginUrl");
inline const QString kTrafficLog = QStringLiteral("user/stat/getTrafficLog");

// Tickets: the list, and one ticket with its conversation when "?id=<decimal id>" follows.
inline const QString kTicketFetch = QStringLiteral("user/ticket/fetch");
inline const QString kTicketSave = QStringLiteral("user/ticket/save");
inline const QString kTicketReply = QStringLiteral("user/ticket/reply");
inline const QString kTicketClose = QStringLiteral("user/ticket/close");

inline const QString kPlanFetch = QStringLiteral("user/plan/fetch");
inline const QString kCouponCheck = QStringLiteral("user/coupon/check");
inline const QString kOrderFetch = QStringLiteral("user/order/fetch");
inline const QString kOrderSave = QStringLiteral("user/order/save");
inline const QString kOrderDetail = QStringLiteral("user/order/detail");
inline const QString kPaymentMethods = QStringLiteral("user/order/getPaymentMethod");
inline const QString kOrderCheckout = QStringLiteral("user/order/checkout");
inline const QString kOrderCheck = QStringLiteral("user/order/check");
inline const QString kOrderCancel = QStringLiteral("user/order/cancel");
// Gift cards: XBoard and the legacy panels name the call and its field differently.
inline const QString kGiftCardRedeem = QStringLiteral("user/gift-card/redeem");
inline const QString kGiftCardRedeemLegacy = QStringLiteral("user/redeemgiftcard");

inline const QString kAppVersion = QStringLiteral("client/app/getVersion");

} // namespace corvana::panel_paths
