// The node selector: the selector card's text, the node sheet and its speed test.
#include "screens/dash/home/home_page_state.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "base/preference_keys.h"
#include "base/preferences.h"
#include "base/translation.h"
#include "services/singbox/singbox_service.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <chrono>

namespace corvana {

namespace {
// How long speed-test results gather before the home tab is told; the rows update at once.
constexpr int kLatencyBatchMs = 100;
} // namespace

void HomePageState::setNodeSort(int mode)
{
    const int before = m_nodeModel.sortMode();
    m_nodeModel.setSortMode(mode);
    if (m_nodeModel.sortMode() == before)
        return;
    m_prefs.settings().setValue(pref_key::kNodeSort, m_nodeModel.sortMode());
    m_prefs.settings().sync();
    emit nodeSortChanged();
}

void HomePageState::loadNodeSort()
{
    m_nodeModel.setSortMode(m_prefs.settings().value(pref_key::kNodeSort, int(NodeListModel::PanelOrder)).toInt());
}

// The order of the checks is the priority of the texts: a loaded subscription without a plan hides
// the core's state, and a core that is not running hides the node choice. While the core is down,
// loading outranks the lack of nodes.
QString HomePageState::selectorText() const
{
    if (m_subscribe && !m_subscribe->planId())
        return trKey(QStringLiteral(QT_TR_NOOP("home.no_subscription")));
    if (!m_coreRunning) {
        if (m_loading)
            return trKey(QStringLiteral(QT_TR_NOOP("home.starting")));
        if (m_noNodes)
            return trKey(QStringLiteral(QT_TR_NOOP("home.no_nodes")));
        return trKey(QStringLiteral(QT_TR_NOOP("home.preparing")));
    }
    if (m_groupNodes.isEmpty())
        return trKey(QStringLiteral(QT_TR_NOOP("home.fetching_nodes")));
    if (!m_selectedNode || m_selectedNode->isEmpty())
        return trKey(QStringLiteral(QT_TR_NOOP("home.auto_select")));
    return nodeLabel(*m_selectedNode);
}

QString HomePageState::leftOutText() const
{
    return m_service.leftOutSummary();
}

int HomePageState::selectedLatency() const
{
    return m_latencies.value(m_selectedNode.value_or(QString())).value_or(kNoLatency);
}

QCoro::Task<> HomePageState::onNodeSelected(QString name)
{
    QPointer<HomePageState> self(this);
    appLogger().d(log_tag::kNodeSelect
        + QStringLiteral("selected=\"%1\", coreRunning=%2")
              .arg(name, m_coreRunning ? QStringLiteral("true") : QStringLiteral("false")));
    m_selectedNode = name;
    m_nodeModel.setSelected(name);
    publish();
    m_prefs.settings().setValue(pref_key::kSelectedNode, name);
    m_prefs.settings().sync();
    if (m_coreRunning) {
        try {
            co_await m_service.clashApi().switchNode(name);
            appLogger().d(log_tag::kNodeSelect + QStringLiteral("switchNode succeeded"));
            if (self)
                fetchIpLocation();
        } catch (const std::exception &error) {
            appLogger().w(
                log_tag::kNodeSelect + QStringLiteral("switchNode failed: ") + QString::fromUtf8(error.what()));
        }
    }
    if (self)
        syncTrayState();
}

bool HomePageState::openNodeSheet()
{
    if (m_groupNodes.isEmpty())
        return false;
    m_nodeModel.reset(m_groupNodes, m_latencies, m_timedOut, m_selectedNode.value_or(QString()));
    m_sheetOpen = true;
    ++m_sheetGeneration;
    m_speedTesting = false;
    publish();
    return true;
}

void HomePageState::closeNodeSheet()
{
    m_sheetOpen = false;
    ++m_sheetGeneration;
    m_nodeModel.endTest();
    if (m_speedTesting) {
        m_speedTesting = false;
        publish();
    }
}

QCoro::Task<> HomePageState::speedTestTask()
{
    if (!m_sheetOpen || m_speedTesting)
        co_return;
    QPointer<HomePageState> self(this);
    const int sheet = m_sheetGeneration;
    m_speedTesting = true;
    m_nodeModel.beginTest();
    publish();

    auto measureOne = [](QPointer<HomePageState> self, int sheet, QString name, int timeoutMs) -> QCoro::Task<> {
        const auto latency = co_await self->m_service.clashApi().measureNodeLatencyViaClashApi(name, timeoutMs);
        if (!self || self->m_disposed || !self->m_sheetOpen || self->m_sheetGeneration != sheet)
            co_return;
        self->m_nodeModel.setTestResult(name, latency);
        if (self->m_latencyFlushPending)
            co_return;
        self->m_latencyFlushPending = true;
        QTimer::singleShot(kLatencyBatchMs, self.data(), [self] {
            self->m_latencyFlushPending = false;
            self->m_latencies = self->m_nodeModel.latencies();
            emit self->latenciesChanged();
            self->m_timedOut = self->m_nodeModel.timedOut();
            self->publish();
        });
    };
    const QStringList names = m_nodeModel.names();
    std::vector<QCoro::Task<>> tests;
    tests.reserve(std::size_t(names.size()));
    const int timeoutMs = m_timings.measureTimeoutMs;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // A thousand requests opened in one go would hold the window still; a short pause
        // every batch lets it draw between them.
        if (i > 0 && i % kLaunchBatch == 0) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!self || m_disposed || !m_sheetOpen || m_sheetGeneration != sheet)
                break;
        }
        tests.push_back(measureOne(self, sheet, names[i], timeoutMs));
    }
    for (auto &task : tests)
        co_await std::move(task);
    if (self && !m_disposed && m_sheetOpen && m_sheetGeneration == sheet) {
        m_latencies = m_nodeModel.latencies();
        emit latenciesChanged();
        m_timedOut = m_nodeModel.timedOut();
        m_nodeModel.endTest();
        m_speedTesting = false;
        publish();
    }
}

} // namespace corvana
