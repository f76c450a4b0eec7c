// The notice carousel: loading, the four-second advance and its pauses.
#include "screens/dash/home/home_page_state.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "models/notices.h"
#include "screens/dash/home/home_rules.h"
#include "services/panel_paths.h"

#include <QTimer>

namespace corvana {

QCoro::Task<> HomePageState::fetchNoticesTask()
{
    QPointer<HomePageState> self(this);
    try {
        const auto panelData = m_backend.panelData;
        const nlohmann::ordered_json data = co_await panelData(panel_paths::kNoticeFetch);
        if (!self || m_disposed || !data.is_array())
            co_return;
        QList<HomeNotice> notices;
        for (Notice &notice : visibleNotices(data))
            notices.append({std::move(notice.title), std::move(notice.content)});
        m_notices = std::move(notices);
        const bool indexReset = m_noticeIndex >= m_notices.size() && m_noticeIndex != 0;
        if (m_noticeIndex >= m_notices.size())
            m_noticeIndex = 0;
        // A new list starts its four seconds afresh.
        m_noticeTimer.stop();
        syncNoticeTimer();
        emit noticesChanged();
        if (indexReset)
            emit noticeIndexChanged();
    } catch (const std::exception &error) {
        appLogger().d(log_tag::kHome + QStringLiteral("fetch notices failed: ") + QString::fromUtf8(error.what()));
    }
}

void HomePageState::onNoticeTick()
{
    if (m_disposed || m_noticePaused || m_notices.isEmpty())
        return;
    // Only asks the view to advance; the index itself changes in setNoticeIndex. With 3 notices,
    // index 2 requests 0.
    emit noticeAdvanceRequested(int((m_noticeIndex + 1) % m_notices.size()));
}

void HomePageState::setNoticeIndex(int index)
{
    if (index == m_noticeIndex || index < 0)
        return;
    m_noticeIndex = index;
    emit noticeIndexChanged();
}

void HomePageState::pauseNoticeTimer()
{
    if (m_noticePaused)
        return;
    m_noticePaused = true;
    syncNoticeTimer();
    emit noticePausedChanged();
}

void HomePageState::resumeNoticeTimer()
{
    // A resume scheduled before a later pause still clears the flag when its time is up.
    QTimer::singleShot(m_timings.noticeResumeDelayMs, this, [this] {
        if (m_disposed || !m_noticePaused)
            return;
        m_noticePaused = false;
        syncNoticeTimer();
        emit noticePausedChanged();
    });
}

void HomePageState::resumeCarousel()
{
    if (!m_noticePaused)
        return;
    m_noticePaused = false;
    syncNoticeTimer();
    emit noticePausedChanged();
}

void HomePageState::syncNoticeTimer()
{
    // The timer runs only while a tick could turn a page: with two notices or more, on a tab
    // that is shown and not paused. A paused carousel has no timer waking the process every
    // four seconds; resumed, it turns its page four seconds later.
    const bool wanted = !m_disposed && m_notices.size() > 1 && !m_noticePaused;
    if (!wanted)
        m_noticeTimer.stop();
    else if (!m_noticeTimer.isActive())
        m_noticeTimer.start();
}

} // namespace corvana
