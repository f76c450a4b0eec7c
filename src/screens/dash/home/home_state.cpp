// The home tab's main loop: subscription, core start, selector poll, latencies, exit
// location and the tray.
#include "screens/dash/home/home_page_state.h"

#include "base/app_logger.h"
#include "base/json_read.h"
#include "base/log_tags.h"
#include "base/preference_keys.h"
#include "base/preferences.h"
#include "base/translation.h"
#include "nodes/subscription.h"
#include "screens/dash/home/home_rules.h"
#include "services/panel_paths.h"
#include "services/request.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"
#include "services/traffic_monitor.h"
#include "services/tray_service.h"

#include <QCoro/QCoroTimer>
#include <qcoro/qcorotask.h>

namespace corvana {

namespace {

// The text of a member of a control-API answer (plain nlohmann JSON there).
QString controllerText(const nlohmann::json &value)
{
    // dump() would keep the quotes around a string, so strings are unwrapped first; a number such
    // as 5 becomes the text 5.
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

// Zero or less finishes without suspending. Code that wants to yield to the event loop therefore
// calls QCoro::sleepFor(0) directly instead of this helper.
QCoro::Task<> sleepMs(int ms)
{
    if (ms > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
}

} // namespace

HomePageState::HomePageState(SingboxService &service, Preferences &prefs, HomeBackend backend, TrayService *tray,
    HomeTimings timings, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_prefs(prefs)
    , m_backend(std::move(backend))
    , m_tray(tray)
    , m_timings(timings)
{
    m_noticeTimer.setInterval(m_timings.noticeIntervalMs);
    connect(&m_noticeTimer, &QTimer::timeout, this, &HomePageState::onNoticeTick);
    // These two values live in the service, so publish() has to be triggered from its signals for
    // the comparison to notice a change.
    connect(&m_service, &SingboxService::tunModeChanged, this, &HomePageState::publish);
    connect(&m_service, &SingboxService::leftOutNodesChanged, this, &HomePageState::publish);
    // A core that dies unasked is restarted by the service, or reported as lost; either way the
    // user hears of it and the card shows what is true now.
    connect(&m_service, &SingboxService::coreFailed, this, [this](const QString &text) {
        if (m_disposed)
            return;
        // Going to false also ends running selector polls and latency work, because epochAlive()
        // requires a running core. The proxy state is read again from the service before the tray
        // and the tab are told.
        setCoreRunning(false);
        m_systemProxyOn = m_service.systemProxyOn();
        syncTrayState();
        publish();
        emit showMessage(AppToast::Error, text);
    });
    connect(&m_service, &SingboxService::coreRecovered, this, [this] {
        if (m_disposed)
            return;
        m_systemProxyOn = m_service.systemProxyOn();
        syncTrayState();
        publish();
        emit showMessage(AppToast::Info, trKey(QStringLiteral(QT_TR_NOOP("singbox.core_restarted"))));
    });
    // Traffic rates are not part of the published snapshot; they have their own signal, so a rate
    // update does not run the whole comparison.
    connect(&m_service.trafficMonitor(), &TrafficMonitor::trafficChanged, this, [this] {
        m_uploadRate = m_service.trafficMonitor().up();
        m_downloadRate = m_service.trafficMonitor().down();
        emit trafficChanged();
    });
    // Takes the baseline that the first publish() compares with. Without it, that call would
    // compare against a default-constructed snapshot rather than the state the page really began
    // with.
    m_published = published();
}

HomePageState::~HomePageState()
{
    unbindTray();
}

bool HomePageState::tunOn() const
{
    return m_service.tunMode();
}

// Runs once; later calls return at the guard. The subscription fetch and the status check are
// started without being awaited, so they overlap, and either one may be the first to mark the core
// as running.
void HomePageState::start()
{
    if (m_started)
        return;
    m_started = true;
    // Shows the stored choice before the core has answered. fetchSelectorInfo() later replaces it
    // with the node the controller really uses.
    const QVariant saved = m_prefs.settings().value(pref_key::kSelectedNode);
    if (saved.isValid() && !saved.toString().isEmpty())
        m_selectedNode = saved.toString();
    loadNodeSort();
    fetchSubscribeTask();
    fetchNoticesTask();
    syncConnectionStatus();
    bindTray();
    publish();
}

// The object may live on after this, so destruction alone cannot stop pending work. Coroutines and
// timers test m_disposed when they resume and give up there.
void HomePageState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    unbindTray();
    m_noticeTimer.stop();
}

void HomePageState::bindTray()
{
    if (!m_tray)
        return;
    // The tray keeps these callbacks, so they hold a guarded pointer that turns null when the page
    // is destroyed, and each one tests it before touching a member.
    QPointer<HomePageState> self(this);
    m_tray->onSystemProxyChanged = [self](bool on) {
        if (!self || self->m_disposed)
            return;
        self->m_systemProxyOn = on;
        self->publish();
        // Switching the proxy can change the route of the traffic, so the exit location is looked
        // up again.
        self->fetchIpLocation();
    };
    // The requested value is ignored: the request flips whatever mode is current.
    m_tray->onTunToggleRequested = [self](bool) {
        if (self && !self->m_disposed)
            self->toggleTunModeTask();
    };
    m_tray->onNodeSwitched = [self](const QString &name) {
        if (!self || self->m_disposed)
            return;
        self->m_selectedNode = name;
        self->publish();
    };
}

void HomePageState::unbindTray()
{
    if (!m_tray)
        return;
    m_tray->onSystemProxyChanged = nullptr;
    m_tray->onTunToggleRequested = nullptr;
    m_tray->onNodeSwitched = nullptr;
}

void HomePageState::refresh()
{
    // What the cards count from the clock (days left, expired) is brought up to date.
    publish();
    // The throttle counts from the start of the last fetch, failed ones included. With
    // refreshAfterMs at 60000, a call after 59999 ms only republishes, while one after 60000 ms
    // fetches.
    const QDateTime current = now();
    if (m_lastFetchAt && m_lastFetchAt->msecsTo(current) < m_timings.refreshAfterMs)
        return;
    m_lastFetchAt = current;
    fetchSubscribeTask();
    fetchNoticesTask();
}

// Fetches at once, past the throttle in refresh(), with its own busy flag around the wait. The
// lambda takes the page as a parameter, not a capture: parameters are copied into the coroutine
// frame, whereas captures would vanish with the temporary lambda at the first suspension.
void HomePageState::alreadyPurchased()
{
    [](QPointer<HomePageState> self) -> QCoro::Task<> {
        self->m_refreshingSubscribe = true;
        self->publish();
        co_await self->fetchSubscribeTask();
        if (self && !self->m_disposed) {
            self->m_refreshingSubscribe = false;
            self->publish();
        }
    }(this);
}

// An unchanged value returns before publish(), so a caller that has altered other state as well
// must publish it itself.
void HomePageState::setCoreRunning(bool running)
{
    if (m_coreRunning == running)
        return;
    m_coreRunning = running;
    publish();
}

// Loads the subscription record, then its nodes, and starts or reloads the core if the nodes call
// for it. Each wait may outlast the page, so alive() is checked before members are written again.
// Errors fill the tab only while there is no earlier record; otherwise the old card stays and a
// message is emitted.
QCoro::Task<> HomePageState::fetchSubscribeTask()
{
    QPointer<HomePageState> self(this);
    auto alive = [&self] { return self && !self->m_disposed; };
    m_lastFetchAt = now();
    // Only a first load sets the loading state. Later fetches set the refreshing flag, which
    // leaves the existing card in place.
    if (!m_subscribe) {
        m_loading = true;
        m_error.reset();
    } else {
        m_refreshing = true;
    }
    publish();

    // Clears only the refreshing flag; m_loading is reset by the individual outcomes. Paths that
    // leave because the page is gone skip this.
    auto finish = [&] {
        if (alive()) {
            self->m_refreshing = false;
            self->publish();
        }
    };

    try {
        // The callable is copied into the coroutine frame so that it outlives the suspension even
        // if the page and its backend member do not.
        const auto panelData = m_backend.panelData;
        const nlohmann::ordered_json data = co_await panelData(panel_paths::kGetSubscribe);
        if (!alive())
            co_return;
        if (!data.is_object()) {
            if (alive() && !self->m_subscribe) {
                self->m_error = trKey(QStringLiteral(QT_TR_NOOP("singbox.parse_failed")));
                self->m_loading = false;
            } else if (alive()) {
                // The card keeps the last record; the user hears that it is not fresh.
                emit self->showMessage(AppToast::Error, trKey(QStringLiteral(QT_TR_NOOP("home.refresh_failed"))));
            }
            finish();
            co_return;
        }
        SubscribeData record = SubscribeData::fromJson(data);

        NodeList nodes;
        const QString link = record.subscribeUrl().trimmed();
        if (!link.isEmpty()) {
            try {
                const auto fetchNodes = m_backend.fetchNodes;
                nodes = co_await fetchNodes(
                    SingboxSubscription::withSuffix(link, m_backend.subscriptionSuffix), record.uuid());
            } catch (...) {
                appLogger().w(log_tag::kHome + QStringLiteral("parse subscription nodes failed: ")
                    + failureText(std::current_exception()));
                // A failed node download falls back to the last list. Its fingerprint then equals
                // m_nodesKey, so a running core is not reloaded merely because the link could not
                // be read.
                if (alive() && self->m_nodes)
                    nodes = *self->m_nodes;
            }
        }
        if (!alive())
            co_return;

        // Plan and token are read here because the record is moved from two lines further down.
        const bool hadPlan = record.planId().has_value();
        const QString token = record.token();
        m_subscribe = std::move(record);
        // The serial makes publish() emit subscribeChanged after every accepted record, even when
        // the resulting card is identical.
        ++m_subscribeSerial;
        m_loading = false;
        m_error.reset();
        // Set only for an account that has a plan; without one, an empty list is expected.
        m_noNodes = hadPlan && nodes.empty();
        publish();

        // Using the page as context cancels the timer on destruction. The token is captured by
        // value, so a later record does not change what this check receives.
        QTimer::singleShot(m_timings.updateCheckDelayMs, this, [this, token] {
            if (!m_disposed && m_updateCheck)
                m_updateCheck(token);
        });
        fetchIpLocation();

        if (hadPlan) {
            const QString key = home::nodesFingerprint(nodes);
            // The core is loaded when it is not running or the set of servers changed. A list that
            // merely arrives in another order has the same fingerprint and keeps existing
            // connections.
            if (!nodes.empty() && (!m_coreRunning || key != m_nodesKey)) {
                m_nodes = std::make_shared<const NodeList>(std::move(nodes));
                try {
                    co_await m_service.connectWithNodeList(m_nodes, m_service.tunMode(), false);
                    if (!alive())
                        co_return;
                    // Stored only after the connect succeeded. If a reload with new nodes fails,
                    // the old key stays and the next fetch tries again.
                    m_nodesKey = key;
                    setCoreRunning(true);
                    // The proxy is applied again after the core has loaded. A failure is
                    // swallowed, so the node poll below still starts.
                    if (m_systemProxyOn) {
                        try {
                            co_await m_service.setSystemProxy();
                        } catch (...) {
                        }
                        if (!alive())
                            co_return;
                    }
                    fetchSelectorInfo();
                    // The port is read when the timer fires, not when it is set, so the refresh
                    // uses the one valid at that moment.
                    QTimer::singleShot(m_timings.ruleSetRefreshDelayMs, this, [this] {
                        if (!m_disposed && m_backend.refreshRuleSets)
                            m_backend.refreshRuleSets(m_service.mixedPort());
                    });
                } catch (...) {
                    appLogger().w(log_tag::kHome + QStringLiteral("load core config failed: ")
                        + failureText(std::current_exception()));
                }
            }
        }
    } catch (...) {
        const auto error = std::current_exception();
        appLogger().e(log_tag::kHome + QStringLiteral("fetch subscribe info failed: ") + failureText(error));
        if (alive() && !self->m_subscribe) {
            self->m_error
                = extractErrorMessage(error, trKey(QStringLiteral(QT_TR_NOOP("home.fetch_subscribe_failed"))));
            self->m_loading = false;
        } else if (alive()) {
            emit self->showMessage(
                AppToast::Error, extractErrorMessage(error, trKey(QStringLiteral(QT_TR_NOOP("home.refresh_failed")))));
        }
    }
    finish();
}

// Adopts a core that is already running when the page starts. If none is running, the system proxy
// is cleared, since traffic sent to a port nobody listens on would fail; an error in clearing is
// ignored.
QCoro::Task<> HomePageState::syncConnectionStatus()
{
    QPointer<HomePageState> self(this);
    try {
        const bool running = co_await m_service.isRunning();
        if (!self || m_disposed)
            co_return;
        if (!running) {
            try {
                co_await m_service.clearSystemProxy();
            } catch (...) {
            }
            co_return;
        }
        setCoreRunning(true);
        syncTrayState();
        fetchSelectorInfo();
    } catch (...) {
        appLogger().e(
            log_tag::kHome + QStringLiteral("sync sing-box status failed: ") + failureText(std::current_exception()));
    }
}

// Tells resumed work whether its result still matters. The epoch rises with each selector poll:
// work begun under 3 stops once another poll has made it 4, and also when the core stops or the
// page is disposed.
bool HomePageState::epochAlive(const QPointer<HomePageState> &self, int epoch) const
{
    return self && !self->m_disposed && self->m_coreRunning && self->m_selectorEpoch == epoch;
}

// Polls the controller until it reports the selector group, then restores the saved node and mode,
// publishes the result and starts the latency read. Raising the epoch first retires any earlier
// poll, so two polls do not write the selection in turn.
QCoro::Task<> HomePageState::fetchSelectorInfo()
{
    QPointer<HomePageState> self(this);
    const int epoch = ++m_selectorEpoch;
    appLogger().d(log_tag::kSelectorInfo + QStringLiteral("start polling epoch=%1, mobile=false").arg(epoch));
    co_await sleepMs(m_timings.selectorFirstDelayMs);
    if (!epochAlive(self, epoch))
        co_return;

    SingboxClashApi &api = m_service.clashApi();
    for (int attempt = 0; attempt < m_timings.selectorMaxAttempts; ++attempt) {
        if (!epochAlive(self, epoch))
            co_return;
        // The first attempt has had its own delay above, so with 5 attempts the retry delay is
        // used at most 4 times.
        if (attempt > 0) {
            co_await sleepMs(m_timings.selectorRetryMs);
            if (!epochAlive(self, epoch))
                co_return;
        }
        try {
            // Attempts 0 to 2 go straight to the controller, which may still be starting. From
            // attempt 3 on, the service is asked first, so a stopped core ends the poll early. If
            // that question itself fails, running stays true and polling goes on.
            if (attempt >= 3) {
                bool running = true;
                try {
                    running = co_await m_service.isRunning();
                } catch (...) {
                }
                if (!self || m_disposed)
                    co_return;
                if (!running) {
                    appLogger().d(log_tag::kSelectorInfo + QStringLiteral("core stopped, abort polling"));
                    setCoreRunning(false);
                    co_return;
                }
            }
            const auto info = co_await api.fetchGroupInfo();
            if (!epochAlive(self, epoch))
                co_return;
            if (!info) {
                appLogger().d(log_tag::kSelectorInfo + QStringLiteral("attempt %1: group info is null").arg(attempt));
                continue;
            }
            QStringList all;
            const auto allIt = info->find("all");
            if (allIt != info->end() && allIt->is_array()) {
                for (const auto &member : *allIt)
                    all << controllerText(member);
            }
            const auto nowIt = info->find("now");
            // A missing or null member gives an empty name instead of the text null that dump()
            // would produce.
            QString current = nowIt != info->end() && !nowIt->is_null() ? controllerText(*nowIt) : QString();
            appLogger().d(log_tag::kSelectorInfo
                + QStringLiteral("attempt %1: now=\"%2\", nodes=%3, all=%4")
                      .arg(attempt)
                      .arg(current)
                      .arg(all.size())
                      .arg(allIt != info->end() ? clipForLog(QString::fromStdString(allIt->dump())) : QString()));

            const QVariant savedValue = m_prefs.settings().value(pref_key::kSelectedNode);
            const QString saved = savedValue.toString();
            // The saved node is restored only if the group still contains it; a choice that left
            // the subscription is skipped but stays stored.
            if (savedValue.isValid() && !saved.isEmpty() && saved != current && all.contains(saved)) {
                try {
                    co_await api.switchNode(saved);
                    if (!epochAlive(self, epoch))
                        co_return;
                    const auto latency = co_await api.measureNodeLatencyViaClashApi(saved, m_timings.savedNodeProbeMs);
                    if (!epochAlive(self, epoch))
                        co_return;
                    // No latency means the saved node does not answer. The selector goes back to
                    // the automatic group and the choice is forgotten, so the next start does not
                    // try the same node again.
                    if (!latency) {
                        appLogger().d(log_tag::kSelectorInfo
                            + QStringLiteral("saved node \"%1\" unreachable, fallback to auto").arg(saved));
                        co_await api.switchNode(kAutoGroup);
                        if (!epochAlive(self, epoch))
                            co_return;
                        current = kAutoGroup;
                        m_prefs.settings().remove(pref_key::kSelectedNode);
                        m_prefs.settings().sync();
                    } else {
                        current = saved;
                        appLogger().d(log_tag::kSelectorInfo
                            + QStringLiteral("restored saved node: %1 (%2ms)").arg(saved).arg(*latency));
                    }
                } catch (...) {
                }
            }

            // Restoring the mode is optional: a failure here is swallowed and the node list is
            // still published.
            const QString mode = m_prefs.settings().value(pref_key::kClashMode).toString();
            if (!mode.isEmpty()) {
                try {
                    co_await api.setClashMode(mode);
                    if (!epochAlive(self, epoch))
                        co_return;
                    appLogger().d(log_tag::kSelectorInfo + QStringLiteral("restored saved clash mode: ") + mode);
                } catch (...) {
                }
            }

            // The swallowed exceptions above can arrive after a suspension and skip the epoch
            // checks, so the page is tested once more before its members are written.
            if (!self || m_disposed)
                co_return;
            m_selectedNode = current;
            m_groupNodes = all;
            publish();
            syncTrayState();
            fetchIpLocation();
            // The same epoch is handed on, so a newer poll also stops the latency work of this
            // one.
            fetchCachedLatencies(all, epoch);
            co_return;
        } catch (...) {
            appLogger().d(log_tag::kSelectorInfo + QStringLiteral("attempt %1 failed: ").arg(attempt)
                + failureText(std::current_exception()));
        }
    }
    appLogger().w(log_tag::kSelectorInfo
        + QStringLiteral("max retries reached (%1), abort polling").arg(m_timings.selectorMaxAttempts));
}

// Fills the latency table from the controller's cached values, or by live measurement if there are
// none. The names are taken by value because the caller finishes, and its list is gone, while this
// still runs.
QCoro::Task<> HomePageState::fetchCachedLatencies(QStringList names, int epoch)
{
    QPointer<HomePageState> self(this);
    if (names.isEmpty() || !m_coreRunning)
        co_return;
    m_latencyLoading = true;
    publish();
    SingboxClashApi &api = m_service.clashApi();

    // One read: a core started moments ago has measured nothing yet, and a second read seconds
    // later only kept the bars empty that long.
    {
        if (m_timings.cachedLatencyDelayMs > 0)
            co_await sleepMs(m_timings.cachedLatencyDelayMs);
        if (!epochAlive(self, epoch))
            co_return;
        std::vector<QCoro::Task<std::optional<int>>> reads;
        reads.reserve(std::size_t(names.size()));
        for (qsizetype i = 0; i < names.size(); ++i) {
            // Requests are started in batches with a zero-length sleep between them, which lets
            // the event loop handle input and painting when the list is long.
            if (i > 0 && i % kLaunchBatch == 0) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                if (!epochAlive(self, epoch))
                    break;
            }
            reads.push_back(api.fetchNodeCachedLatency(names[i]));
        }
        QHash<QString, std::optional<int>> found;
        bool any = false;
        // The reads are already under way, so awaiting them in order takes about as long as the
        // slowest. The bound is reads.size(), because a break above leaves fewer reads than names.
        for (std::size_t i = 0; i < reads.size(); ++i) {
            const auto value = co_await std::move(reads[i]);
            found.insert(names[qsizetype(i)], value);
            any = any || value.has_value();
        }
        if (!epochAlive(self, epoch))
            co_return;
        // One cached value is enough to skip live measurement. The whole table is replaced, and
        // members without a value are stored as empty.
        if (any) {
            m_latencies = std::move(found);
            emit latenciesChanged();
            m_latencyLoading = false;
            publish();
            syncTrayState();
            co_return;
        }
    }
    if (!epochAlive(self, epoch))
        co_return;

    // Nothing cached: measure every member at once and show each result as it lands.
    auto measureOne = [](QPointer<HomePageState> self, int epoch, QString name, int timeoutMs) -> QCoro::Task<> {
        const auto latency = co_await self->m_service.clashApi().measureNodeLatencyViaClashApi(name, timeoutMs);
        if (!self->epochAlive(self, epoch))
            co_return;
        // An empty result is stored too, and m_timedOut is kept in step, so a node that answers
        // later loses its time-out mark.
        self->m_latencies.insert(name, latency);
        if (latency)
            self->m_timedOut.remove(name);
        else
            self->m_timedOut.insert(name);
        // Hundreds of answers land in one pass of the event loop (the time-outs all at once):
        // one state-wide notification after them, not one per answer, each re-evaluating
        // every binding of the tab.
        if (self->m_measureFlushPending)
            co_return;
        self->m_measureFlushPending = true;
        // The zero timer fires after the answers already queued. If 300 land together, the first
        // sets the flag, the other 299 return above, and the tab is notified once.
        QTimer::singleShot(0, self.data(), [self] {
            self->m_measureFlushPending = false;
            self->publish();
            emit self->latenciesChanged();
        });
    };
    std::vector<QCoro::Task<>> measures;
    measures.reserve(std::size_t(names.size()));
    const int timeoutMs = m_timings.measureTimeoutMs;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0 && i % kLaunchBatch == 0) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!epochAlive(self, epoch))
                break;
        }
        measures.push_back(measureOne(self, epoch, names[i], timeoutMs));
    }
    // The loading flag may fall only after the last answer. Measurements started before a break
    // are awaited here as well.
    for (auto &task : measures)
        co_await std::move(task);
    if (!epochAlive(self, epoch))
        co_return;
    m_latencyLoading = false;
    publish();
    syncTrayState();
}

// Looks up the location as the user's traffic would show it. With the core running and the proxy
// or TUN mode on, the request goes through the local mixed port; otherwise it is sent without a
// proxy address.
QCoro::Task<> HomePageState::fetchIpLocation()
{
    QPointer<HomePageState> self(this);
    if (!m_backend.lookupLocation)
        co_return;
    const auto lookup = m_backend.lookupLocation;
    std::optional<IpLocation> result;
    if (m_coreRunning && (m_systemProxyOn || m_service.tunMode()))
        result = co_await lookup(QStringLiteral("127.0.0.1"), m_service.mixedPort());
    else
        result = co_await lookup(std::nullopt, std::nullopt);
    if (!self || m_disposed)
        co_return;
    // A failed lookup keeps an earlier location; without one the map says it is unknown.
    m_locationFailed = !result;
    if (result)
        m_ipLocation = std::move(result);
    publish();
}

// The tray receives a full snapshot each time, so this must follow any change to the nodes, the
// selection, the core or the proxy that the menu should show.
void HomePageState::syncTrayState()
{
    if (m_tray)
        m_tray->updateState(m_groupNodes, m_coreRunning, m_selectedNode, m_systemProxyOn, m_service.tunMode());
}

ExitLocation HomePageState::location() const
{
    if (!m_ipLocation)
        return {};
    return {true, m_ipLocation->lat, m_ipLocation->lon, m_ipLocation->city, m_ipLocation->country};
}

// Collects the values that have change signals. A new property needs a field here and a comparison
// in publish(), or its bindings will not update.
HomePageState::Published HomePageState::published() const
{
    Published now;
    now.loading = m_loading;
    now.error = error();
    now.subscribeSerial = m_subscribeSerial;
    now.hasSubscribe = hasSubscribe();
    now.hasPlan = hasPlan();
    now.card = card();
    now.coreRunning = m_coreRunning;
    now.systemProxyOn = m_systemProxyOn;
    now.tunOn = tunOn();
    now.tunToggling = m_tunToggling;
    now.selectedNode = selectedNode();
    now.groupNodes = m_groupNodes;
    now.selectedLatency = selectedLatency();
    now.latencyLoading = m_latencyLoading;
    now.refreshing = m_refreshing;
    now.refreshingSubscribe = m_refreshingSubscribe;
    now.noNodes = m_noNodes;
    now.leftOutText = leftOutText();
    now.selectorText = selectorText();
    now.location = location();
    now.locationUnknown = locationUnknown();
    now.speedTesting = m_speedTesting;
    return now;
}

// Compares a fresh snapshot with the last one and emits only the signals whose values differ, so
// calling it too often costs time but causes no false notifications. The latency table is not
// included; code that changes it emits latenciesChanged itself.
void HomePageState::publish()
{
    const Published next = published();
    // The stored snapshot is replaced before the first signal. A slot that calls publish() again
    // then compares with the new state and does not repeat the same signals.
    const Published before = std::exchange(m_published, next);
    if (before.loading != next.loading)
        emit loadingChanged();
    if (before.error != next.error)
        emit errorChanged();
    if (before.subscribeSerial != next.subscribeSerial || before.hasSubscribe != next.hasSubscribe
        || before.hasPlan != next.hasPlan || before.card != next.card)
        emit subscribeChanged();
    if (before.coreRunning != next.coreRunning)
        emit coreRunningChanged();
    if (before.systemProxyOn != next.systemProxyOn)
        emit systemProxyOnChanged();
    if (before.tunOn != next.tunOn)
        emit tunOnChanged();
    if (before.tunToggling != next.tunToggling)
        emit tunTogglingChanged();
    if (before.selectedNode != next.selectedNode)
        emit selectedNodeChanged();
    if (before.groupNodes != next.groupNodes)
        emit groupNodesChanged();
    if (before.selectedLatency != next.selectedLatency)
        emit selectedLatencyChanged();
    if (before.latencyLoading != next.latencyLoading)
        emit latencyLoadingChanged();
    if (before.refreshing != next.refreshing)
        emit refreshingChanged();
    if (before.refreshingSubscribe != next.refreshingSubscribe)
        emit refreshingSubscribeChanged();
    if (before.noNodes != next.noNodes)
        emit noNodesChanged();
    if (before.leftOutText != next.leftOutText)
        emit leftOutTextChanged();
    if (before.selectorText != next.selectorText)
        emit selectorTextChanged();
    // Both values share one signal, because a failed lookup can alter the unknown state while the
    // location itself stays the same.
    if (before.location != next.location || before.locationUnknown != next.locationUnknown)
        emit locationChanged();
    if (before.speedTesting != next.speedTesting)
        emit speedTestingChanged();
}

// The paused flag is the inverse of visibility, so a repeated report of the same state returns
// early without touching the timer or emitting.
void HomePageState::setWindowVisible(bool visible)
{
    if (m_noticePaused == !visible)
        return;
    m_noticePaused = !visible;
    syncNoticeTimer();
    emit noticePausedChanged();
}

} // namespace corvana
