#pragma once

#include <QVariantList>

#include <nlohmann/json.hpp>

namespace corvana {

// The notices the home carousel shows, from the "notice/fetch" data: objects whose "show" is
// the number 1 or true, as {"title", "content"} maps with trimmed texts, in the panel's order.
QVariantList visibleNotices(const nlohmann::ordered_json &data);

} // namespace corvana
