/*
 * Drives the settings tab: it loads the account and the routing mode, carries out the user's
 * actions and creates the state objects of the sub-pages. The invokable methods mostly just start
 * a coroutine; the coroutine sets a busy flag, waits for the panel or the core, then updates
 * members and emits the matching signal. The tab can be destroyed during such a wait, so members
 * are touched afterwards only once screenGone or a QPointer shows it still exists. The account,
 * the mode and the busy actions each have their own flag, so one does not block another.
 */
#include "screens/dash/settings/settings_page_state.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "base/platform_name.h"
#include "base/preference_keys.h"
#include "base/preferences.h"
#include "base/translation.h"
#include "config/build_config.h"
#include "screens/dash/settings/app_picker_state.h"
#include "screens/dash/settings/proxy_settings_state.h"
#include "screens/dash/settings/routing_rules_state.h"
#include "services/external_address.h"
#include "services/http_client.h"
#include "services/localization.h"
#include "services/panel_access.h"
#include "services/panel_paths.h"
#include "services/request.h"
#include "services/session.h"
#include "services/singbox/clash_api.h"
#include "services/singbox/singbox_service.h"
#include "services/theme_prefs.h"
#include "services/toast.h"

#include <QJsonDocument>
#include <QQmlEngine>
#include <QUrl>

namespace corvana {

namespace {

// Stands in for the core's own list while no core answers, so the mode selector has entries to
// show.
const QStringList kDefaultModes = {QStringLiteral("rule"), QStringLiteral("global")};

// The switch goes out as a number: on gives {"auto_renewal":1}, off gives {"auto_renewal":0}.
nlohmann::ordered_json renewalBody(bool on)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["auto_renewal"] = on ? 1 : 0;
    return body;
}

nlohmann::ordered_json passwordBody(const QString &oldPassword, const QString &newPassword)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["old_password"] = oldPassword.toStdString();
    body["new_password"] = newPassword.toStdString();
    return body;
}

// Whether a failed call was the panel refusing the session (not signed in).
bool sessionRefused(const std::exception_ptr &error)
{
    // True only for an answer that arrived with status 401 or 403. A timeout, a 500 or an error of
    // another type gives false, so a network fault is not taken for a lost session.
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &http) {
        return http.response() && (http.response()->status == 401 || http.response()->status == 403);
    } catch (...) {
        return false;
    }
}

} // namespace

SettingsConfig SettingsConfig::fromBuild()
{
    const BuildConfig &build = config();
    SettingsConfig c;
    c.backendType = build.value(QStringLiteral("backend_type"), QString());
    c.showTrafficLog = build.isTrue(QStringLiteral("show_traffic_log"));
    c.showTicket = build.isTrue(QStringLiteral("show_ticket"));
    c.showDebugLog = build.isTrue(QStringLiteral("show_debug_log"));
    // A missing crisp_id reads as an empty string, so live chat is offered only when the build
    // sets one.
    c.liveChat = !build.value(QStringLiteral("crisp_id"), QString()).isEmpty();
    c.websiteUrl = build.value(QStringLiteral("website_url"), QString());
    return c;
}

SettingsPageState::SettingsPageState(PanelAccess &panel, SingboxService &service, Preferences &prefs,
    SettingsBackend backend, SettingsConfig config, QObject *parent)
    : PanelCallState(&panel, parent)
    , m_panel(panel)
    , m_service(service)
    , m_prefs(prefs)
    , m_backend(std::move(backend))
    , m_config(std::move(config))
{ }

SettingsPageState::~SettingsPageState() = default;

// Three states: the loading text until the first answer, then the address, or a dash when no
// address could be read.
QString SettingsPageState::emailText() const
{
    if (m_userLoading)
        return trKey(QStringLiteral(QT_TR_NOOP("common.loading")));
    return m_email.value_or(QStringLiteral("—"));
}

QString SettingsPageState::balanceText() const
{
    if (m_userLoading)
        return trKey(QStringLiteral(QT_TR_NOOP("common.loading")));
    return m_balance ? formatBalance(*m_balance) : QStringLiteral("—");
}

QStringList SettingsPageState::modeList() const
{
    return m_modeList.isEmpty() ? kDefaultModes : m_modeList;
}

// Accepts the lower-case and the capitalised spelling, since the names may come from the core or
// from the defaults. The key is returned untranslated; an unknown mode gets an empty key and a
// neutral icon.
SettingsPageState::ModeInfo SettingsPageState::modeInfo(const QString &mode)
{
    if (mode == QLatin1String("rule") || mode == QLatin1String("Rule"))
        return {QStringLiteral(QT_TR_NOOP("settings.rule_mode")), QStringLiteral("alt_route")};
    if (mode == QLatin1String("global") || mode == QLatin1String("Global"))
        return {QStringLiteral(QT_TR_NOOP("settings.global_mode")), QStringLiteral("public")};
    return {QString(), QStringLiteral("help_outline")};
}

QList<ModeOption> SettingsPageState::modeOptions() const
{
    QList<ModeOption> options;
    for (const QString &name : modeList()) {
        const ModeInfo info = modeInfo(name);
        options.append({name, info.key, info.icon});
    }
    return options;
}

// Compares without regard to case: with the list {"Rule","Global"} and the mode "global" the
// result is 1. A mode not in the list gives 0, so the selector always has a valid position.
int SettingsPageState::modeIndex() const
{
    const QStringList list = modeList();
    const QString current = mode().toLower();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).toLower() == current)
            return i;
    }
    return 0;
}

QString SettingsPageState::footerText() const
{
    if (m_backend.appVersion.isEmpty())
        return QString();
    // The system the client runs on; the panel's user-agent keeps its own fixed form.
    return platformName() + QStringLiteral(" · v") + m_backend.appVersion;
}

bool SettingsPageState::showDeposit() const
{
    return m_config.backendType == QLatin1String("XiaoV2Board");
}

bool SettingsPageState::showRedeem() const
{
    return m_config.backendType == QLatin1String("XiaoV2Board") || m_config.backendType == QLatin1String("XBoard");
}

// One slot shared by the website and update actions: an empty string means idle, and each of them
// refuses to start while the other holds it.
void SettingsPageState::setBusyAction(const QString &action)
{
    if (m_busyAction == action)
        return;
    m_busyAction = action;
    emit busyActionChanged();
}

// Both members change before the one signal, so a reader never pairs the new mode with the old
// list.
void SettingsPageState::setModeState(std::optional<QString> mode, QStringList list)
{
    m_mode = std::move(mode);
    m_modeList = std::move(list);
    emit modeChanged();
}

// Neither task is awaited: the panel request and the core query run side by side, and each emits
// its own signal when done.
void SettingsPageState::start()
{
    loadUserInfo();
    loadClashMode();
}

// A failed call or an unreadable answer keeps the earlier values, so a refresh without network
// does not blank the account. The loading flag is dropped either way; otherwise the texts would
// stay at "loading" after a failure.
QCoro::Task<> SettingsPageState::loadUserInfo()
{
    const PanelOutcome outcome = co_await sendPanel(PanelCall::get(panel_paths::kUserInfo,
        log_tag::kSettings + QStringLiteral("user info failed: "), QT_TR_NOOP("common.load_failed"))
                                                        .loggedAs(LogLevel::Debug));
    if (outcome.screenGone)
        co_return;
    std::optional<UserInfo> info;
    if (outcome.ok()) {
        const std::optional<nlohmann::ordered_json> data = extractData(*outcome.response);
        // A null pointer tells fromPayload that the answer held no data.
        info = UserInfo::fromPayload(data ? &*data : nullptr);
    }
    if (info) {
        m_email = info->email;
        m_balance = info->balance;
        m_autoRenewal = info->autoRenewal;
    }
    m_userLoading = false;
    emit accountChanged();
}

// Asks a running core first, as its mode is the one in force. With no core, a failed call or an
// answer that is not an object, the stored preference is used, and "rule" if nothing is stored.
QCoro::Task<> SettingsPageState::loadClashMode()
{
    const QPointer<SettingsPageState> self(this);
    const QString stored = m_prefs.settings().value(pref_key::kClashMode).toString();
    std::optional<nlohmann::ordered_json> core;
    try {
        if (co_await m_service.isRunning()) {
            // Checked inside the try as well, because the next line reaches the core through a
            // member.
            if (!self)
                co_return;
            core = co_await m_service.clashApi().fetchClashConfig();
        }
    } catch (const std::exception &error) {
        appLogger().d(log_tag::kSettings + QStringLiteral("routing mode from the core failed: ")
            + QString::fromUtf8(error.what()));
        core.reset();
    }
    if (!self)
        co_return;
    if (core && core->is_object()) {
        QStringList list;
        if (const json::Value *modes = json::member(*core, "mode-list"); modes && modes->is_array()) {
            // An entry that is not a string is kept as its JSON text, for example 5 as "5", since
            // reading it as a string would throw.
            for (const auto &entry : *modes)
                list << (entry.is_string() ? QString::fromStdString(entry.get<std::string>())
                                           : QString::fromStdString(entry.dump()));
        } else {
            list = kDefaultModes;
        }
        setModeState(json::qtext(*core, "mode"), list);
    } else {
        setModeState(stored.isEmpty() ? QStringLiteral("rule") : stored, kDefaultModes);
    }
}

// Shows the new mode at once and takes it back on failure: going from "rule" to "global", m_mode
// is "global" during the wait and "rule" again if a step throws. The mode is taken by value
// because the coroutine needs it after the caller's string may be gone.
QCoro::Task<> SettingsPageState::setClashModeTask(QString newMode)
{
    if (m_modeSwitching || (m_mode && *m_mode == newMode))
        co_return;
    const QPointer<SettingsPageState> self(this);
    const std::optional<QString> oldMode = m_mode;
    m_mode = newMode;
    m_modeSwitching = true;
    emit modeChanged();
    bool failed = false;
    try {
        if (co_await m_service.isRunning()) {
            if (!self)
                co_return;
            co_await m_service.clashApi().setClashMode(newMode);
        }
        if (!self)
            co_return;
        // Written only after a running core has accepted the mode, so a refused mode is not
        // stored. Without a core this is the only step, and loadClashMode() reads the value back.
        m_prefs.settings().setValue(pref_key::kClashMode, newMode);
        // QSettings delays its writes; sync() forces this one out so that status() can report a
        // failed write, which then counts as a failed switch.
        m_prefs.settings().sync();
        if (m_prefs.settings().status() != QSettings::NoError)
            throw std::runtime_error("the preference file could not be written");
    } catch (const std::exception &error) {
        appLogger().w(
            log_tag::kSettings + QStringLiteral("routing mode change failed: ") + QString::fromUtf8(error.what()));
        failed = true;
    }
    if (!self)
        co_return;
    if (failed)
        m_mode = oldMode;
    // Cleared before the signal, so one modeChanged tells the page both the final mode and that
    // switching is over.
    m_modeSwitching = false;
    emit modeChanged();
}

// m_autoRenewal is not set from the argument: after a good update the account is loaded again, so
// the switch shows what the panel holds. The updating flag stays up until that load ends, which
// keeps a second toggle from starting on the old value.
QCoro::Task<> SettingsPageState::setAutoRenewalTask(bool on)
{
    if (m_renewalUpdating)
        co_return;
    const QPointer<SettingsPageState> self(this);
    m_renewalUpdating = true;
    emit accountChanged();
    const PanelOutcome outcome = co_await sendPanel(
        PanelCall::post(panel_paths::kUserUpdate, renewalBody(on), QString(), QT_TR_NOOP("common.submit_failed")));
    if (outcome.screenGone)
        co_return;
    if (outcome.ok())
        co_await loadUserInfo();
    else
        emit showMessage(AppToast::Error, outcome.error);
    // screenGone covered only the first call; the tab may also have gone while the account was
    // loading.
    if (!self)
        co_return;
    m_renewalUpdating = false;
    emit accountChanged();
}

void SettingsPageState::openWebPage(const QString &address)
{
    // The panel's quick-login answer is outside text: a file:, smb: or ms-msdt: address would
    // have the desktop run or open something local.
    if (!isWebAddress(address)) {
        appLogger().w(log_tag::kSettings + QStringLiteral("website address refused, not an http(s) URL"));
        emit showMessage(AppToast::Error, trKey(QStringLiteral(QT_TR_NOOP("settings.open_failed"))));
        return;
    }
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    // Without a browser the address is shown to copy or scan instead.
    if (m_backend.openUrl && !m_backend.openUrl(url))
        emit showAddress(url.toString());
}

// A website address from the build is opened directly, with no request and no busy state.
// Otherwise the panel is asked for a quick-login address, and the busy slot keeps repeated taps
// from sending more requests.
QCoro::Task<> SettingsPageState::openWebsiteTask()
{
    if (!m_config.websiteUrl.isEmpty()) {
        openWebPage(m_config.websiteUrl);
        co_return;
    }
    if (!m_busyAction.isEmpty())
        co_return;
    setBusyAction(QStringLiteral("website"));
    const PanelOutcome outcome = co_await sendPanel(PanelCall::post(panel_paths::kQuickLoginUrl, std::nullopt,
        QStringLiteral("Failed to fetch website URL: "), QT_TR_NOOP("settings.open_failed"))
                                                        .loggedAs(LogLevel::Debug));
    if (outcome.screenGone)
        co_return;
    if (outcome.ok()) {
        const std::optional<nlohmann::ordered_json> data = extractData(*outcome.response);
        if (data && data->is_string() && !data->get<std::string>().empty())
            openWebPage(QString::fromStdString(data->get<std::string>()));
    } else {
        emit showMessage(AppToast::Error, outcome.error);
    }
    setBusyAction(QString());
}

QCoro::Task<> SettingsPageState::changePasswordTask(QString oldPassword, QString newPassword, QString confirmation)
{
    if (m_passwordSubmitting)
        co_return;
    // Trimmed before the checks, so a password of blanks counts as empty and a stray space at the
    // end of the confirmation is no mismatch. The trimmed text is also what is sent.
    oldPassword = oldPassword.trimmed();
    newPassword = newPassword.trimmed();
    confirmation = confirmation.trimmed();
    if (oldPassword.isEmpty() || newPassword.isEmpty()) {
        emit showMessage(AppToast::Error, trKey(QStringLiteral(QT_TR_NOOP("settings.fill_password"))));
        co_return;
    }
    if (newPassword != confirmation) {
        emit showMessage(AppToast::Error, trKey(QStringLiteral(QT_TR_NOOP("settings.password_mismatch"))));
        co_return;
    }
    const QPointer<SettingsPageState> self(this);
    // Raised only after the checks, so their early returns need not lower it again.
    m_passwordSubmitting = true;
    emit passwordSubmittingChanged();
    const PanelOutcome outcome = co_await sendPanel(PanelCall::post(panel_paths::kChangePassword,
        passwordBody(oldPassword, newPassword), QString(), QT_TR_NOOP("settings.change_failed")));
    if (outcome.screenGone)
        co_return;
    // Lowered before the result is looked at, so the form is usable again after a failure as well
    // as a success.
    m_passwordSubmitting = false;
    emit passwordSubmittingChanged();
    if (!outcome.ok()) {
        emit showMessage(AppToast::Error, outcome.error);
        co_return;
    }
    emit passwordChanged();
    emit showMessage(AppToast::Success, trKey(QStringLiteral(QT_TR_NOOP("settings.password_changed"))));
    // Panels sign every session out with a new password. A dashboard whose every call is
    // refused helps nobody: when the panel no longer takes the token, sign out here too.
    const PanelOutcome check
        = co_await sendPanel(PanelCall::get(panel_paths::kUserInfo, QString(), QT_TR_NOOP("common.load_failed")));
    // The order matters: screenGone is ruled out first, so self is still valid for the log-out.
    // Any other failure of this probe leaves the user signed in, and it shows no toast.
    if (!check.screenGone && check.failure && sessionRefused(check.failure)) {
        appLogger().i(log_tag::kSettings + QStringLiteral("the panel ended the session after the password change"));
        co_await self->logoutTask();
    }
}

// Once begun, the log-out runs to its end even if the tab is destroyed on the way. For that the
// service, the panel and the chat callback are taken into locals before the first wait, and
// members are used again only after the check of self at the end.
QCoro::Task<> SettingsPageState::logoutTask()
{
    if (m_loggingOut)
        co_return;
    m_loggingOut = true;
    const QPointer<SettingsPageState> self(this);
    SingboxService &service = m_service;
    PanelAccess &panel = m_panel;
    const auto resetChat = m_backend.resetChat;
    try {
        // The system proxy is cleared before the core stops, so other programs are not left
        // pointing at a proxy that no longer answers. An error here is logged and the sign-out
        // still goes on.
        co_await service.clearSystemProxy();
        co_await service.stop();
    } catch (const std::exception &error) {
        appLogger().w(
            log_tag::kSettings + QStringLiteral("log-out could not stop the core: ") + QString::fromUtf8(error.what()));
    }
    if (resetChat) {
        // Has its own try, so a failing chat reset cannot keep the session from being ended.
        try {
            co_await resetChat();
        } catch (const std::exception &error) {
            appLogger().w(
                log_tag::kSettings + QStringLiteral("live chat reset failed: ") + QString::fromUtf8(error.what()));
        }
    }
    co_await panel.session().logout();
    appLogger().i(log_tag::kSettings + QStringLiteral("signed out"));
    if (self) {
        m_loggingOut = false;
        emit loggedOut();
    }
}

QCoro::Task<> SettingsPageState::refreshTask()
{
    const QPointer<SettingsPageState> self(this);
    m_refreshing = true;
    emit refreshingChanged();
    // Both tasks are started before either is awaited, so they overlap and the refresh takes about
    // as long as the slower one. They are locals of this coroutine, so the second wait needs no
    // member even if the tab has gone during the first.
    auto user = loadUserInfo();
    auto mode = loadClashMode();
    co_await user;
    co_await mode;
    if (!self)
        co_return;
    m_refreshing = false;
    emit refreshingChanged();
    emit refreshFinished();
}

// The subscription data is an extra for the chat: if the call fails or the data is not an object,
// chatRequested still goes out with an empty object, so support can be reached while the panel is
// not.
QCoro::Task<> SettingsPageState::openSupportTask()
{
    const PanelOutcome outcome = co_await sendPanel(PanelCall::get(panel_paths::kGetSubscribe,
        log_tag::kSettings + QStringLiteral("subscription for the live chat failed: "),
        QT_TR_NOOP("common.load_failed"))
                                                        .loggedAs(LogLevel::Debug));
    if (outcome.screenGone)
        co_return;
    QJsonObject subscribe;
    if (outcome.ok()) {
        // The two JSON libraries share no types, so the data crosses over as text: dumped by one
        // and parsed by the other.
        if (const std::optional<nlohmann::ordered_json> data = extractData(*outcome.response);
            data && data->is_object())
            subscribe = QJsonDocument::fromJson(QByteArray::fromStdString(data->dump())).object();
    }
    emit chatRequested(subscribe);
}

void SettingsPageState::refresh()
{
    // refreshTask() sets the flag before its first wait, so a second pull right after this one is
    // already ignored.
    if (!m_refreshing)
        refreshTask();
}

void SettingsPageState::reloadClashMode()
{
    loadClashMode();
}

void SettingsPageState::reloadUserInfo()
{
    loadUserInfo();
}

void SettingsPageState::setClashMode(const QString &mode)
{
    setClashModeTask(mode);
}

void SettingsPageState::toggleAutoRenewal()
{
    // While the account is not loaded there is no known value to reverse, so the toggle does
    // nothing.
    if (!m_autoRenewal || m_renewalUpdating)
        return;
    setAutoRenewalTask(!*m_autoRenewal);
}

void SettingsPageState::openWebsite()
{
    openWebsiteTask();
}

void SettingsPageState::checkForUpdate()
{
    if (!m_busyAction.isEmpty() || !m_backend.checkForUpdate)
        return;
    // The lambda captures nothing on purpose: a coroutine's parameters are copied into its frame,
    // while captures would die with the temporary lambda at the first wait. The copied callback
    // likewise stays alive if the tab is destroyed during the check.
    [](QPointer<SettingsPageState> self, std::function<QCoro::Task<>(QObject *)> check) -> QCoro::Task<> {
        self->setBusyAction(QStringLiteral("update"));
        try {
            co_await check(self.data());
        } catch (const std::exception &error) {
            appLogger().w(
                log_tag::kSettings + QStringLiteral("update check failed: ") + QString::fromUtf8(error.what()));
        }
        // Frees the busy slot after success and failure alike; otherwise the website and update
        // actions would stay blocked.
        if (self)
            self->setBusyAction(QString());
    }(this, m_backend.checkForUpdate);
}

void SettingsPageState::changePassword(
    const QString &oldPassword, const QString &newPassword, const QString &confirmation)
{
    changePasswordTask(oldPassword, newPassword, confirmation);
}

void SettingsPageState::endSession()
{
    // Several refused calls may report the same lost session; the guard lets only the first show
    // the notice while the log-out runs.
    if (m_loggingOut)
        return;
    appLogger().i(log_tag::kSettings + QStringLiteral("the panel ended the session; signing out"));
    emit showMessage(AppToast::Info, trKey(QStringLiteral(QT_TR_NOOP("auth.session_ended"))));
    logoutTask();
}

void SettingsPageState::logout()
{
    logoutTask();
}

void SettingsPageState::tapVersion()
{
    if (m_debugUnlocked)
        return;
    // Counts this tap first, so the tap that reaches the limit unlocks: with a limit of 3, taps
    // one and two return here and the third goes on. The time between taps plays no part.
    if (++m_versionTaps < kDebugUnlockTaps)
        return;
    m_debugUnlocked = true;
    emit debugUnlockedChanged();
    emit showMessage(AppToast::Info, trKey(QStringLiteral(QT_TR_NOOP("settings.debug_log_unlocked"))));
}

void SettingsPageState::openSupport()
{
    openSupportTask();
}

ProxySettingsState *SettingsPageState::createProxySettings()
{
    // Gets the mode as it is now, a copy that later switches on the tab do not update. The page
    // has no parent, since the QML engine is to own it.
    auto *page = new ProxySettingsState(m_service, m_prefs, m_mode);
    if (m_backend.lanAccount)
        page->setAccountSource(m_backend.lanAccount);
    // After its own refresh the page asks for the mode here, so the tab does not keep an older
    // one. Qt drops the connection when either object is destroyed.
    connect(page, &ProxySettingsState::reloadRequested, this, &SettingsPageState::reloadClashMode);
    QQmlEngine::setObjectOwnership(page, QQmlEngine::JavaScriptOwnership);
    return page;
}

RoutingRulesState *SettingsPageState::createRoutingRules()
{
    auto *page = new RoutingRulesState(m_service, m_prefs);
    // Hands the page to the QML garbage collector, so C++ code must neither delete it nor keep a
    // bare pointer to it.
    QQmlEngine::setObjectOwnership(page, QQmlEngine::JavaScriptOwnership);
    return page;
}

AppPickerState *SettingsPageState::createAppPicker(bool packageMode, const QStringList &initialNames)
{
    // The picker works from the backend's app list and the names already chosen; it has no link
    // back to this tab, so its result has to be collected by whoever asked for it.
    auto *picker = new AppPickerState(m_backend.appList, packageMode, initialNames);
    QQmlEngine::setObjectOwnership(picker, QQmlEngine::JavaScriptOwnership);
    return picker;
}

} // namespace corvana
