/*
 * Filters an array of notice objects by their "show" flag into trimmed title and content pairs,
 * keeping the order; anything but an array gives an empty list.
 */
#include "models/notices.h"

#include "base/json_read.h"

namespace corvana {

QList<Notice> visibleNotices(const nlohmann::ordered_json &data)
{
    QList<Notice> notices;
    if (!data.is_array())
        return notices;
    for (const auto &element : data) {
        if (!element.is_object() || !json::isTrueOrOne(json::member(element, "show")))
            continue;
        notices.append({json::qtext(element, "title").trimmed(), json::qtext(element, "content").trimmed()});
    }
    return notices;
}

} // namespace corvana
