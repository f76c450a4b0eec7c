#include "records.h"
#include "route_table.h"

#include <algorithm>

namespace mockpanel {

namespace {

constexpr std::int64_t kPageSize = 5;

// Newest first, five a page ("?current=N", from 1), with the count of all notices as "total"
// beside "data". Hidden notices are sent too, flagged by "show" (1/0 on V2Board, true/false on
// XBoard): the client filters on it. Image paths starting with "/" point at the mock itself.
Reply noticeFetch(const ApiRequest &request, PanelContext &ctx)
{
    std::vector<const Json *> notices;
    for (const Json &notice : ctx.store.collection("notices")) {
        if (notice.is_object())
            notices.push_back(&notice);
    }
    std::stable_sort(notices.begin(), notices.end(),
        [](const Json *a, const Json *b) { return intMember(*a, "created_at") > intMember(*b, "created_at"); });

    std::int64_t page = std::atoll(request.trimmed("current").c_str());
    page = std::max<std::int64_t>(page, 1);
    Json list = Json::array();
    for (std::size_t i = std::size_t((page - 1) * kPageSize); i < notices.size() && i < std::size_t(page * kPageSize);
         ++i) {
        Json notice = *notices[i];
        const Json show = notice.value("show", Json());
        const bool shown = (show.is_number() && show.get<double>() != 0) || show == true;
        notice["show"] = ctx.dialect == Dialect::XBoard ? Json(shown) : Json(shown ? 1 : 0);
        if (notice.value("img_url", Json()).is_string() && notice["img_url"].get<std::string>().starts_with("/"))
            notice["img_url"] = ctx.origin + notice["img_url"].get<std::string>();
        list.push_back(std::move(notice));
    }
    return Reply::okWith(std::move(list), Json{{"total", notices.size()}});
}

} // namespace

void registerNoticeRoutes(RouteTable &table)
{
    table.get("user/notice/fetch", Access::User, noticeFetch);
}

} // namespace mockpanel
