/*
 * Filters the panel's notices into a list of QVariant maps; data that is not an array gives an
 * empty list.
 */
#include "models/notices.h"

#include "base/json_read.h"

namespace corvana {

QVariantList visibleNotices(const nlohmann::ordered_json &data)
{
    QVariantList notices;
    if (!data.is_array())
        return notices;
    for (const auto &element : data) {
        // An unsuitable element is skipped alone, without losing the notices around it.
        if (!element.is_object() || !json::isTrueOrOne(json::member(element, "show")))
            continue;
        notices.append(QVariantMap{
            {QStringLiteral("title"), json::qtext(element, "title").trimmed()},
            {QStringLiteral("content"), json::qtext(element, "content").trimmed()},
        });
    }
    return notices;
}

} // namespace corvana
