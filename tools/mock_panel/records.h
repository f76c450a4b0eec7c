#pragma once

#include "data_store.h"
#include "dialect.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mockpanel {

// Record shapes and state changes shared by the API handlers and the control endpoints.

// A plan as user/plan/fetch and user/getSubscribe send it. V2Board sends the stored row: flat
// period prices in fen and integer flags. XBoard sends its newer shape: the prices as yuan
// texts in a "prices" object keyed "monthly" … "reset_traffic" (no flat price keys) and
// boolean flags. With `legacyPrices` (the setting "xboard_legacy_prices"), XBoard keeps the
// flat keys beside "prices" as real numbers of fen computed from the yuan, as some XBoard
// versions send them (19.99 yuan → 1998.9999999999998).
Json planForDialect(const Json &plan, Dialect dialect, bool legacyPrices = false);

// The coupon with `code` if it may be used on `planId` (and on `period` when that is not
// empty); otherwise nullptr and the panel's refusal in `error`.
Json *usableCoupon(
    DataStore &store, const std::string &code, std::int64_t planId, const std::string &period, std::string &error);

// Seconds a period key adds to an expiry; nothing for "onetime_price", "reset_price",
// "deposit" and unknown keys.
std::optional<std::int64_t> periodSeconds(const std::string &period);

// Marks a pending order paid and gives the user what it bought (plan, period, traffic reset or
// balance). `status` is 1 (paid, being opened) or 3 (completed). An error text when the order
// is not pending.
std::optional<std::string> payOrder(DataStore &store, Json &order, int status);

// A staff answer on a ticket; the new message, or nothing when the ticket does not exist.
std::optional<Json> addStaffReply(DataStore &store, std::int64_t ticketId, const std::string &message);

// A small banner PNG for the seeded notices ("notice1", "notice2"), drawn on request so that
// demos need no network; nothing for other names.
std::optional<std::string> noticeImagePng(const std::string &name);

// Integer member of a record, or `fallback` when it is missing or not an integer.
std::int64_t intMember(const Json &record, const char *key, std::int64_t fallback = 0);

} // namespace mockpanel
