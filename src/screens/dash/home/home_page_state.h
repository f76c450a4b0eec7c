#pragma once

#include "models/subscribe_data.h"
#include "nodes/node_record.h"
#include "screens/dash/home/home_records.h"
#include "screens/dash/home/node_list_model.h"
#include "screens/dash/purchase/billing_views.h"
#include "services/ip_location_service.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace corvana {

class Preferences;
class SingboxService;
class TrayService;

// Every wait of the home tab, so tests run the same flow with shrunk times.
struct HomeTimings
{
    // The core counts as running once its control API answers, so the group is asked at once.
    int selectorFirstDelayMs = 0;
    int selectorRetryMs = 2000;
    int selectorMaxAttempts = 15;
    int savedNodeProbeMs = 3000;
    // Before the one read of the core's cached latencies; measuring starts at once without any.
    int cachedLatencyDelayMs = 0;
    int measureTimeoutMs = 5000;
    int updateCheckDelayMs = 2000;
    int ruleSetRefreshDelayMs = 5000;
    qint64 refreshAfterMs = 5 * 60 * 1000;
    int noticeIntervalMs = 4000;
    int noticeResumeDelayMs = 3000;
};

// What the home tab asks of the rest of the client besides the core service. The
// application fills these from the panel access, node acquisition, exit-location lookup,
// update checker and rule-set files; tests fill them from the mock panel and local servers.
struct HomeBackend
{
    // The "data" of a panel GET, or null when the answer has none; raises on failure.
    std::function<QCoro::Task<nlohmann::ordered_json>(QString path)> panelData;
    std::function<QCoro::Task<NodeList>(QString link, QString uuid)> fetchNodes;
    // Exit location through host:port, or direct when either is missing; never raises.
    std::function<QCoro::Task<std::optional<IpLocation>>(std::optional<QString> host, std::optional<int> port)>
        lookupLocation;
    std::function<QCoro::Task<>(int mixedPort)> refreshRuleSets;
    // The build setting "sub_suffix".
    QString subscriptionSuffix;
};

// The home tab: loads the subscription, starts the core with the user's nodes, follows the
// core's selector group and latencies, switches the system proxy and TUN mode, finds the exit
// location, rotates the notices and keeps the tray in step. QML only shows it.
class HomePageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the application")

    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool hasSubscribe READ hasSubscribe NOTIFY subscribeChanged)
    Q_PROPERTY(bool hasPlan READ hasPlan NOTIFY subscribeChanged)
    Q_PROPERTY(corvana::HomeCard card READ card NOTIFY subscribeChanged)
    Q_PROPERTY(bool coreRunning READ coreRunning NOTIFY coreRunningChanged)
    Q_PROPERTY(bool systemProxyOn READ systemProxyOn NOTIFY systemProxyOnChanged)
    Q_PROPERTY(bool tunOn READ tunOn NOTIFY tunOnChanged)
    Q_PROPERTY(bool tunToggling READ tunToggling NOTIFY tunTogglingChanged)
    Q_PROPERTY(QString selectedNode READ selectedNode NOTIFY selectedNodeChanged)
    Q_PROPERTY(QStringList groupNodes READ groupNodes NOTIFY groupNodesChanged)
    // Milliseconds, kNoLatency while the selected node has no reading (untested or timed out).
    Q_PROPERTY(int selectedLatency READ selectedLatency NOTIFY selectedLatencyChanged)
    Q_PROPERTY(bool latencyLoading READ latencyLoading NOTIFY latencyLoadingChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(bool refreshingSubscribe READ refreshingSubscribe NOTIFY refreshingSubscribeChanged)
    Q_PROPERTY(bool noNodes READ noNodes NOTIFY noNodesChanged)
    // "N nodes left out: reason; reason" for the nodes the core would have refused, or "".
    Q_PROPERTY(QString leftOutText READ leftOutText NOTIFY leftOutTextChanged)
    Q_PROPERTY(QString selectorText READ selectorText NOTIFY selectorTextChanged)
    Q_PROPERTY(QList<corvana::HomeNotice> notices READ notices NOTIFY noticesChanged)
    // Apart from the list: a page turn or a pause must not hand the carousel its list again,
    // which would rebuild every page and dot.
    Q_PROPERTY(int noticeIndex READ noticeIndex WRITE setNoticeIndex NOTIFY noticeIndexChanged)
    Q_PROPERTY(bool noticePaused READ noticePaused NOTIFY noticePausedChanged)
    Q_PROPERTY(corvana::ExitLocation location READ location NOTIFY locationChanged)
    Q_PROPERTY(bool locationUnknown READ locationUnknown NOTIFY locationChanged)
    Q_PROPERTY(NodeListModel *nodeModel READ nodeModel CONSTANT)
    Q_PROPERTY(bool speedTesting READ speedTesting NOTIFY speedTestingChanged)
    // How the node sheet orders its rows (a NodeListModel::SortMode), kept as a preference.
    Q_PROPERTY(int nodeSort READ nodeSort WRITE setNodeSort NOTIFY nodeSortChanged)
    Q_PROPERTY(qint64 uploadRate READ uploadRate NOTIFY trafficChanged)
    Q_PROPERTY(qint64 downloadRate READ downloadRate NOTIFY trafficChanged)
    Q_PROPERTY(QString uploadRateText READ uploadRateText NOTIFY trafficChanged)
    Q_PROPERTY(QString downloadRateText READ downloadRateText NOTIFY trafficChanged)

public:
    static inline const QString kAutoGroup = QStringLiteral("自动选择（推荐）");
    // The selected latency without a reading.
    static constexpr int kNoLatency = -1;

    HomePageState(SingboxService &service, Preferences &prefs, HomeBackend backend, TrayService *tray = nullptr,
        HomeTimings timings = {}, QObject *parent = nullptr);
    ~HomePageState() override;

    // ---- State ------------------------------------------------------------------------------
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] QString error() const { return m_error.value_or(QString()); }
    [[nodiscard]] bool hasSubscribe() const { return m_subscribe.has_value(); }
    [[nodiscard]] bool hasPlan() const { return m_subscribe && m_subscribe->planId().has_value(); }
    [[nodiscard]] const std::optional<SubscribeData> &subscribe() const { return m_subscribe; }
    // Everything the subscription cards show, computed from the record and the clock.
    [[nodiscard]] HomeCard card() const;
    [[nodiscard]] bool coreRunning() const { return m_coreRunning; }
    [[nodiscard]] bool systemProxyOn() const { return m_systemProxyOn; }
    [[nodiscard]] bool tunOn() const;
    [[nodiscard]] bool tunToggling() const { return m_tunToggling; }
    [[nodiscard]] QString selectedNode() const { return m_selectedNode.value_or(QString()); }
    [[nodiscard]] QStringList groupNodes() const { return m_groupNodes; }
    [[nodiscard]] const QHash<QString, std::optional<int>> &latencies() const { return m_latencies; }
    [[nodiscard]] int selectedLatency() const;
    [[nodiscard]] bool latencyLoading() const { return m_latencyLoading; }
    [[nodiscard]] bool refreshing() const { return m_refreshing; }
    [[nodiscard]] bool refreshingSubscribe() const { return m_refreshingSubscribe; }
    [[nodiscard]] bool noNodes() const { return m_noNodes; }
    [[nodiscard]] QString leftOutText() const;
    [[nodiscard]] QString selectorText() const;
    [[nodiscard]] const QList<HomeNotice> &notices() const { return m_notices; }
    [[nodiscard]] int noticeIndex() const { return m_noticeIndex; }
    void setNoticeIndex(int index);
    [[nodiscard]] bool noticePaused() const { return m_noticePaused; }
    // Whether the auto-advance timer is running (it stops while paused or with one notice).
    [[nodiscard]] bool noticeTimerRunning() const { return m_noticeTimer.isActive(); }
    [[nodiscard]] ExitLocation location() const;
    // The last exit-location lookup failed and no earlier one succeeded.
    [[nodiscard]] bool locationUnknown() const { return m_locationFailed && !m_ipLocation; }
    [[nodiscard]] NodeListModel *nodeModel() { return &m_nodeModel; }
    [[nodiscard]] bool speedTesting() const { return m_speedTesting; }
    [[nodiscard]] int nodeSort() const { return m_nodeModel.sortMode(); }
    void setNodeSort(int mode);
    // Members whose last speed test got no answer in time.
    [[nodiscard]] const QSet<QString> &timedOut() const { return m_timedOut; }
    [[nodiscard]] qint64 uploadRate() const { return m_uploadRate; }
    [[nodiscard]] qint64 downloadRate() const { return m_downloadRate; }
    [[nodiscard]] QString uploadRateText() const;
    [[nodiscard]] QString downloadRateText() const;
    [[nodiscard]] const QString &nodesKey() const { return m_nodesKey; }
    [[nodiscard]] int selectorEpoch() const { return m_selectorEpoch; }
    [[nodiscard]] const std::optional<IpLocation> &ipLocation() const { return m_ipLocation; }

    // ---- Start and end of the tab -----------------------------------------------------------
    // Reads the saved node, starts the subscription and notice loads and the status sync, and
    // takes the tray's callback slots.
    void start();
    // Gives the tray slots back and stops the timers; the core keeps running.
    void dispose();

    // ---- Operations the views call --------------------------------------------------------------
    // The dashboard made the tab visible: reload when the last load is five minutes old.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void resumeCarousel();
    Q_INVOKABLE void pauseNoticeTimer();
    Q_INVOKABLE void resumeNoticeTimer();
    Q_INVOKABLE void reload() { fetchSubscribeTask(); }
    Q_INVOKABLE void alreadyPurchased();
    Q_INVOKABLE void toggleHttpProxy() { toggleHttpProxyTask(); }
    Q_INVOKABLE void toggleTunMode() { toggleTunModeTask(); }
    Q_INVOKABLE void selectNode(const QString &name) { onNodeSelected(name); }
    // Looks the exit location up again, so its place names follow a newly chosen language.
    void relookupLocation() { fetchIpLocation(); }
    // The node sheet opened: the model takes copies of the group and its latencies.
    Q_INVOKABLE bool openNodeSheet();
    Q_INVOKABLE void closeNodeSheet();
    Q_INVOKABLE void speedTestAll() { speedTestTask(); }
    // The arrangement and scale for the tab's size (0 portrait, 1 landscape tablet, 2 landscape phone).
    Q_INVOKABLE int layoutFor(qreal width, qreal height) const;
    Q_INVOKABLE qreal scaleFor(qreal width, qreal height) const;
    // The window was hidden or shown again.
    Q_INVOKABLE void setWindowVisible(bool visible);
    // The language changed: the texts made here are announced again where they read otherwise.
    void retranslate() { publish(); }

    // The coroutines behind the operations, awaited directly by tests.
    QCoro::Task<> fetchSubscribeTask();
    QCoro::Task<> fetchNoticesTask();
    QCoro::Task<> syncConnectionStatus();
    QCoro::Task<> fetchSelectorInfo();
    QCoro::Task<> fetchCachedLatencies(QStringList names, int epoch);
    QCoro::Task<> onNodeSelected(QString name);
    QCoro::Task<> toggleTunModeTask();
    QCoro::Task<> toggleHttpProxyTask();
    QCoro::Task<> fetchIpLocation();
    QCoro::Task<> speedTestTask();

    // ---- Offers of the subscription card ----------------------------------------------------
    // The renewal the card's renew button opens: period key and price, or none.
    [[nodiscard]] std::optional<std::pair<QString, long long>> renewalOffer() const;
    Q_INVOKABLE void renewPlan();
    Q_INVOKABLE void resetTraffic();

    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // The automatic update check, run once the first subscription has loaded.
    void setUpdateCheck(std::function<void(const QString &token)> check) { m_updateCheck = std::move(check); }

signals:
    void loadingChanged();
    void errorChanged();
    // The subscription was read again, or what its cards show moved on with the clock.
    void subscribeChanged();
    void coreRunningChanged();
    void systemProxyOnChanged();
    void tunOnChanged();
    void tunTogglingChanged();
    void selectedNodeChanged();
    void groupNodesChanged();
    void selectedLatencyChanged();
    void latencyLoadingChanged();
    void refreshingChanged();
    void refreshingSubscribeChanged();
    void noNodesChanged();
    void leftOutTextChanged();
    void selectorTextChanged();
    void locationChanged();
    void speedTestingChanged();
    // The latencies() of the group's members moved (for C++ watchers; the sheet has its model).
    void latenciesChanged();
    void noticesChanged();
    void noticeIndexChanged();
    void noticePausedChanged();
    void trafficChanged();
    void nodeSortChanged();
    // Intents the view turns into a toast (an AppToast::Kind and a text ready to show).
    void showMessage(int kind, const QString &text);
    // The view advances the carousel to this page (400 ms ease-in-out).
    void noticeAdvanceRequested(int page);
    // The view opens the plan shop's buy sheet for this plan, price and period key.
    void buySheetRequested(
        const corvana::ShopPlan &plan, long long price, const QString &periodKey, bool showResetPrice);

private:
    // How many control-API calls are opened before the window gets a turn to draw: a
    // thousand opened in one go hold it still for most of a second.
    static constexpr qsizetype kLaunchBatch = 50;

    // What the view's properties showed when last announced.
    struct Published
    {
        bool loading = true;
        QString error;
        qint64 subscribeSerial = 0;
        bool hasSubscribe = false;
        bool hasPlan = false;
        HomeCard card;
        bool coreRunning = false;
        bool systemProxyOn = false;
        bool tunOn = false;
        bool tunToggling = false;
        QString selectedNode;
        QStringList groupNodes;
        int selectedLatency = kNoLatency;
        bool latencyLoading = false;
        bool refreshing = false;
        bool refreshingSubscribe = false;
        bool noNodes = false;
        QString leftOutText;
        QString selectorText;
        ExitLocation location;
        bool locationUnknown = false;
        bool speedTesting = false;
    };

    [[nodiscard]] Published published() const;
    // Announces each property whose value moved since the last call, and only those, so the
    // view re-reads what changed and nothing else.
    void publish();
    bool epochAlive(const QPointer<HomePageState> &self, int epoch) const;
    void loadNodeSort();
    // The one text a failed TUN switch shows; restored: the core runs again as before.
    static QString tunFailureMessage(const std::exception_ptr &failure, bool restored);
    void syncTrayState();
    void bindTray();
    void unbindTray();
    void setCoreRunning(bool running);
    void onNoticeTick();
    void syncNoticeTimer();
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

    SingboxService &m_service;
    Preferences &m_prefs;
    HomeBackend m_backend;
    QPointer<TrayService> m_tray;
    HomeTimings m_timings;
    std::function<QDateTime()> m_clock;
    std::function<void(const QString &token)> m_updateCheck;

    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<SubscribeData> m_subscribe;
    // Counts the subscription records read, so a record read again is announced even when
    // the cards show the same.
    qint64 m_subscribeSerial = 0;
    QString m_nodesKey;
    // The records the core runs on, shared with the service rather than copied.
    std::shared_ptr<const NodeList> m_nodes;
    bool m_noNodes = false;
    QList<HomeNotice> m_notices;
    int m_noticeIndex = 0;
    QTimer m_noticeTimer;
    bool m_noticePaused = false;
    std::optional<QString> m_selectedNode;
    QStringList m_groupNodes;
    QHash<QString, std::optional<int>> m_latencies;
    QSet<QString> m_timedOut;
    bool m_coreRunning = false;
    bool m_latencyLoading = false;
    bool m_refreshingSubscribe = false;
    bool m_refreshing = false;
    int m_selectorEpoch = 0;
    std::optional<QDateTime> m_lastFetchAt;
    bool m_tunToggling = false;
    std::optional<IpLocation> m_ipLocation;
    bool m_locationFailed = false;
    bool m_systemProxyOn = false;
    bool m_started = false;
    bool m_disposed = false;
    NodeListModel m_nodeModel;
    bool m_sheetOpen = false;
    int m_sheetGeneration = 0;
    bool m_speedTesting = false;
    // Speed-test results reach the sheet's rows one by one; the home tab's own properties are
    // brought up to date once per batch.
    bool m_latencyFlushPending = false;
    // The same for the results of the home tab's own first measurement of every node.
    bool m_measureFlushPending = false;
    qint64 m_uploadRate = 0;
    qint64 m_downloadRate = 0;
    Published m_published;
};

} // namespace corvana
