#pragma once

#include "models/user_info.h"
#include "screens/dash/settings/settings_rows.h"
#include "screens/panel_call_state.h"
#include "services/singbox/config_builder.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvana {

class Localization;
class PanelAccess;
class Preferences;
class ProxySettingsState;
class RoutingRulesState;
class AppPickerState;
class AppListService;
class SingboxService;
class SessionSettingsState;
class ThemePrefs;

// Which rows the settings tab shows, from the build configuration.
struct SettingsConfig
{
    QString backendType;
    bool showTrafficLog = false;
    bool showTicket = false;
    bool showDebugLog = false;
    bool liveChat = false;
    QString websiteUrl;

    static SettingsConfig fromBuild();
};

// What the settings tab needs beyond the panel, the core service and the preferences. Every
// member may be left empty (tests, the screenshot tool); the row then does nothing.
struct SettingsBackend
{
    // Opens an address in the system browser.
    // Opens an address in the browser; false when nothing on the desktop opened it.
    std::function<bool(const QUrl &)> openUrl;
    // The account the LAN inbound asks for, shown on the proxy settings page.
    std::function<QCoro::Task<InboundUser>()> lanAccount;
    // The manual update check; ends when its answer (toast or sheet) was given.
    std::function<QCoro::Task<>(QObject *screen)> checkForUpdate;
    // Forgets the live-chat visitor before the account is signed out.
    std::function<QCoro::Task<>()> resetChat;
    // The running application's version.
    QString appVersion;
    Localization *localization = nullptr;
    ThemePrefs *themePrefs = nullptr;
    AppListService *appList = nullptr;
    // Start at login, start hidden, keep the system proxy; lives as long as the client.
    SessionSettingsState *session = nullptr;
};

// The settings tab: the account (e-mail, balance, auto-renewal), the routing mode of the core,
// the website, update and password rows and the log-out sequence. Built with the dashboard
// and kept until log-out; QML only lays it out.
class SettingsPageState : public PanelCallState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the dashboard")
    Q_MOC_INCLUDE("services/localization.h")
    Q_MOC_INCLUDE("services/theme_prefs.h")
    Q_MOC_INCLUDE("screens/dash/settings/proxy_settings_state.h")
    Q_MOC_INCLUDE("screens/dash/settings/session_settings_state.h")
    Q_MOC_INCLUDE("screens/dash/settings/routing_rules_state.h")
    Q_MOC_INCLUDE("screens/dash/settings/app_picker_state.h")

    Q_PROPERTY(bool userLoading READ userLoading NOTIFY accountChanged)
    Q_PROPERTY(QString emailText READ emailText NOTIFY accountChanged)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY accountChanged)
    Q_PROPERTY(bool autoRenewalKnown READ autoRenewalKnown NOTIFY accountChanged)
    Q_PROPERTY(bool autoRenewal READ autoRenewal NOTIFY accountChanged)
    Q_PROPERTY(bool renewalUpdating READ renewalUpdating NOTIFY accountChanged)
    Q_PROPERTY(bool showReloadHint READ showReloadHint NOTIFY accountChanged)
    Q_PROPERTY(QString busyAction READ busyAction NOTIFY busyActionChanged)
    Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(QList<corvana::ModeOption> modeOptions READ modeOptions NOTIFY modeChanged)
    Q_PROPERTY(int modeIndex READ modeIndex NOTIFY modeChanged)
    Q_PROPERTY(bool modeKnown READ modeKnown NOTIFY modeChanged)
    Q_PROPERTY(bool modeSwitching READ modeSwitching NOTIFY modeChanged)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString footerText READ footerText CONSTANT)
    Q_PROPERTY(bool passwordSubmitting READ passwordSubmitting NOTIFY passwordSubmittingChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(bool showDeposit READ showDeposit CONSTANT)
    Q_PROPERTY(bool showRedeem READ showRedeem CONSTANT)
    Q_PROPERTY(bool showAutoRenewal READ showAutoRenewal CONSTANT)
    Q_PROPERTY(bool showTrafficLog READ showTrafficLog CONSTANT)
    Q_PROPERTY(bool showTickets READ showTickets CONSTANT)
    Q_PROPERTY(bool showSupport READ showSupport CONSTANT)
    Q_PROPERTY(bool showDebugLog READ showDebugLog NOTIFY debugUnlockedChanged)
    Q_PROPERTY(Localization *localization READ localization CONSTANT)
    Q_PROPERTY(ThemePrefs *themePrefs READ themePrefs CONSTANT)
    Q_PROPERTY(SessionSettingsState *session READ session CONSTANT)

public:
    // Taps on the version footer that reveal the debug-log row.
    static constexpr int kDebugUnlockTaps = 7;

    SettingsPageState(PanelAccess &panel, SingboxService &service, Preferences &prefs, SettingsBackend backend = {},
        SettingsConfig config = SettingsConfig::fromBuild(), QObject *parent = nullptr);
    ~SettingsPageState() override;

    [[nodiscard]] bool userLoading() const { return m_userLoading; }
    [[nodiscard]] const std::optional<QString> &email() const { return m_email; }
    [[nodiscard]] const std::optional<Fen> &balance() const { return m_balance; }
    [[nodiscard]] const std::optional<bool> &autoRenewalValue() const { return m_autoRenewal; }
    [[nodiscard]] QString emailText() const;
    [[nodiscard]] QString balanceText() const;
    [[nodiscard]] bool autoRenewalKnown() const { return m_autoRenewal.has_value(); }
    [[nodiscard]] bool autoRenewal() const { return m_autoRenewal.value_or(false); }
    [[nodiscard]] bool renewalUpdating() const { return m_renewalUpdating; }
    [[nodiscard]] bool showReloadHint() const { return !m_userLoading && (!m_email || !m_balance); }
    [[nodiscard]] QString busyAction() const { return m_busyAction; }
    [[nodiscard]] QString mode() const { return m_mode.value_or(QString()); }
    [[nodiscard]] bool modeKnown() const { return m_mode.has_value(); }
    [[nodiscard]] QStringList modeList() const;
    // One entry per offered mode: {name, key (translation key or ""), icon}.
    [[nodiscard]] QList<ModeOption> modeOptions() const;
    // The segment shown as selected: the first whose name matches the mode without regard
    // to case, else the first.
    [[nodiscard]] int modeIndex() const;
    [[nodiscard]] bool modeSwitching() const { return m_modeSwitching; }
    [[nodiscard]] QString appVersion() const { return m_backend.appVersion; }
    [[nodiscard]] QString footerText() const;
    [[nodiscard]] bool passwordSubmitting() const { return m_passwordSubmitting; }
    [[nodiscard]] bool refreshing() const { return m_refreshing; }
    [[nodiscard]] bool debugUnlocked() const { return m_debugUnlocked; }

    [[nodiscard]] bool showDeposit() const;
    [[nodiscard]] bool showRedeem() const;
    [[nodiscard]] bool showAutoRenewal() const { return showDeposit(); }
    [[nodiscard]] bool showTrafficLog() const { return m_config.showTrafficLog; }
    [[nodiscard]] bool showTickets() const { return m_config.showTicket; }
    [[nodiscard]] bool showSupport() const { return m_config.liveChat; }
    [[nodiscard]] bool showDebugLog() const { return m_config.showDebugLog || m_debugUnlocked; }
    [[nodiscard]] Localization *localization() const { return m_backend.localization; }
    [[nodiscard]] ThemePrefs *themePrefs() const { return m_backend.themePrefs; }
    [[nodiscard]] SessionSettingsState *session() const { return m_backend.session; }

    // Label key and icon of a routing mode; unknown modes have no key and a question mark.
    struct ModeInfo
    {
        QString key;
        QString icon;
    };
    static ModeInfo modeInfo(const QString &mode);

    // The page was created: account, version and routing mode load together.
    void start();

    QCoro::Task<> loadUserInfo();
    QCoro::Task<> loadClashMode();
    QCoro::Task<> setClashModeTask(QString mode);
    QCoro::Task<> setAutoRenewalTask(bool on);
    QCoro::Task<> openWebsiteTask();
    // Hands a web address to the browser; anything else is refused with a toast.
    void openWebPage(const QString &address);
    QCoro::Task<> changePasswordTask(QString oldPassword, QString newPassword, QString confirmation);
    QCoro::Task<> logoutTask();
    QCoro::Task<> refreshTask();

    // ---- What the views call ----------------------------------------------------------------
    // Pull to refresh: account and routing mode together; refreshFinished when both ended.
    Q_INVOKABLE void refresh();
    // The tab was entered or the proxy settings page asked for it.
    Q_INVOKABLE void reloadClashMode();
    Q_INVOKABLE void reloadUserInfo();
    Q_INVOKABLE void setClashMode(const QString &mode);
    // The switch sends the opposite of the value shown.
    Q_INVOKABLE void toggleAutoRenewal();
    Q_INVOKABLE void openWebsite();
    Q_INVOKABLE void checkForUpdate();
    Q_INVOKABLE void changePassword(
        const QString &oldPassword, const QString &newPassword, const QString &confirmation);
    Q_INVOKABLE void logout();
    // The panel ended the session: say so once and run the log-out.
    void endSession();
    Q_INVOKABLE void tapVersion();
    // The support row: the subscription record (when it loads) goes to the live chat.
    Q_INVOKABLE void openSupport();

    // Pages opened from this tab; each is owned by the page that shows it.
    Q_INVOKABLE corvana::ProxySettingsState *createProxySettings();
    Q_INVOKABLE corvana::RoutingRulesState *createRoutingRules();
    Q_INVOKABLE corvana::AppPickerState *createAppPicker(bool packageMode, const QStringList &initialNames);

signals:
    // The browser did not open this address; the view shows it to copy or scan.
    void showAddress(const QString &address);
    void accountChanged();
    void busyActionChanged();
    void modeChanged();
    void passwordSubmittingChanged();
    void refreshingChanged();
    void debugUnlockedChanged();
    void refreshFinished();
    // The password was changed; the sheet closes.
    void passwordChanged();
    // The log-out sequence ended: the token is gone, the sign-in screen follows.
    void loggedOut();
    // The live chat opens with this subscription record ("data" of user/getSubscribe), empty
    // when it could not be loaded.
    void chatRequested(const QJsonObject &subscribe);

private:
    void setBusyAction(const QString &action);
    void setModeState(std::optional<QString> mode, QStringList list);
    QCoro::Task<> openSupportTask();

    PanelAccess &m_panel;
    SingboxService &m_service;
    Preferences &m_prefs;
    SettingsBackend m_backend;
    SettingsConfig m_config;

    bool m_userLoading = true;
    std::optional<QString> m_email;
    std::optional<Fen> m_balance;
    std::optional<bool> m_autoRenewal;
    bool m_renewalUpdating = false;
    QString m_busyAction;
    std::optional<QString> m_mode;
    QStringList m_modeList;
    bool m_modeSwitching = false;
    bool m_passwordSubmitting = false;
    bool m_refreshing = false;
    bool m_loggingOut = false;
    int m_versionTaps = 0;
    bool m_debugUnlocked = false;
};

} // namespace corvana
