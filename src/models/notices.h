#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

namespace corvana {

struct Notice
{
    QString title;
    QString content;
};

// The notices the home carousel shows, from the "notice/fetch" data: objects whose "show" is
// the number 1 or true, with trimmed texts, in the panel's order.
QList<Notice> visibleNotices(const nlohmann::ordered_json &data);

} // namespace corvana
