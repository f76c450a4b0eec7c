/*
 * Backs the local proxy settings: the address to enter in other programs, LAN sharing with its
 * account, the number of enabled routing rules and the core's mode. load() reads the stored
 * values, refresh() asks the core for its mode, and setAllowLan() stores the switch and restarts
 * the core if it is running. The coroutines hold a QPointer to this object and check it after an
 * await before using members or emitting signals.
 */
#include "screens/dash/settings/proxy_settings_state.h"

#include "base/app_logger.h"
#include "base/json_read.h"
#include "base/log_tags.h"
#include "base/preference_keys.h"
#include "base/preferences.h"
#include "base/translation.h"
#include "services/singbox/clash_api.h"
#include "services/singbox/routing_rule.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QNetworkInterface>
#include <QPointer>

#include <algorithm>

namespace corvana {

ProxySettingsState::ProxySettingsState(
    SingboxService &service, Preferences &prefs, std::optional<QString> clashMode, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_prefs(prefs)
    , m_clashMode(std::move(clashMode))
{ }

QString ProxySettingsState::displayAddress() const
{
    // With LAN access on, the text is the machine's own address with the LAN port, or empty when
    // no address is known, which copyAddress() takes as nothing to copy. With it off, loopback and
    // the mixed port are shown.
    if (m_allowLan)
        return m_localAddress ? *m_localAddress + QLatin1Char(':') + QString::number(m_service.lanPort()) : QString();
    return QStringLiteral("127.0.0.1:") + QString::number(m_service.mixedPort());
}

std::optional<QString> ProxySettingsState::firstLocalAddress()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    // The first match in the order the system lists them wins. The interface must be up, running
    // and not loopback; IPv6, loopback, link-local and unspecified addresses are passed over.
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        if (!flags.testFlag(QNetworkInterface::IsRunning))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal()
                || ip == QHostAddress(QHostAddress::AnyIPv4))
                continue;
            return ip.toString();
        }
    }
    return std::nullopt;
}

void ProxySettingsState::load()
{
    m_allowLan = m_prefs.settings().value(pref_key::kAllowLan, false).toBool();
    m_localAddress = m_addressSource ? m_addressSource() : std::nullopt;
    emit addressChanged();
    reloadRuleCount();
    // The account is fetched only while sharing is on. The task is not waited for and announces
    // the account through addressChanged.
    if (m_allowLan)
        loadAccountTask();
}

QCoro::Task<> ProxySettingsState::loadAccountTask()
{
    // An account already held is kept. After a failure m_account stays empty, so a later call
    // tries again.
    if (!m_accountSource || m_account)
        co_return;
    const QPointer<ProxySettingsState> self(this);
    // Calling through a local copy keeps the callable alive even if this object is destroyed
    // during the await.
    const auto source = m_accountSource;
    try {
        const InboundUser account = co_await source();
        if (!self)
            co_return;
        m_account = account;
        emit addressChanged();
    } catch (const std::exception &error) {
        appLogger().w(
            log_tag::kSettings + QStringLiteral("LAN account not loaded: ") + QString::fromUtf8(error.what()));
    }
}

bool ProxySettingsState::copyLanUsername()
{
    if (lanUsername().isEmpty())
        return false;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(lanUsername());
    emit showMessage(AppToast::Success, trKey(QStringLiteral(QT_TR_NOOP("settings.lan_username_copied"))));
    return true;
}

bool ProxySettingsState::copyLanPassword()
{
    if (lanPassword().isEmpty())
        return false;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(lanPassword());
    emit showMessage(AppToast::Success, trKey(QStringLiteral(QT_TR_NOOP("settings.lan_password_copied"))));
    return true;
}

void ProxySettingsState::reloadRuleCount()
{
    const QList<RoutingRule> rules = RoutingRuleStore(m_prefs).load();
    // Disabled rules do not count: three stored rules with one switched off give 2.
    m_ruleCount = int(std::count_if(rules.begin(), rules.end(), [](const RoutingRule &r) { return r.enabled; }));
    emit ruleCountChanged();
}

void ProxySettingsState::refresh()
{
    if (!m_refreshing)
        refreshTask();
}

QCoro::Task<> ProxySettingsState::refreshTask()
{
    const QPointer<ProxySettingsState> self(this);
    // refresh() drops a request while this flag is set. It is cleared below even when the core did
    // not answer, because that error is only logged.
    m_refreshing = true;
    emit refreshingChanged();
    m_localAddress = m_addressSource ? m_addressSource() : std::nullopt;
    emit addressChanged();
    std::optional<nlohmann::ordered_json> core;
    try {
        core = co_await m_service.clashApi().fetchClashConfig();
    } catch (const std::exception &error) {
        appLogger().d(
            log_tag::kSettings + QStringLiteral("core configuration failed: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    // No answer, or one that is not an object, leaves the last known mode in place.
    if (core && core->is_object()) {
        m_clashMode = json::qtext(*core, "mode");
        emit modeChanged();
    }
    m_refreshing = false;
    emit refreshingChanged();
    emit reloadRequested();
}

void ProxySettingsState::setAllowLan(bool on)
{
    setAllowLanTask(on);
}

QCoro::Task<> ProxySettingsState::setAllowLanTask(bool on)
{
    const QPointer<ProxySettingsState> self(this);
    m_allowLan = on;
    emit addressChanged();
    // Stored and synced before the first await, so the choice is kept even if the restart fails or
    // this object goes away.
    m_prefs.settings().setValue(pref_key::kAllowLan, on);
    m_prefs.settings().sync();
    if (on)
        loadAccountTask();
    // A local reference, because restartCore() is called after an await, when this object and its
    // member may be gone.
    SingboxService &service = m_service;
    bool restarted = false;
    try {
        if (co_await service.isRunning())
            restarted = co_await service.restartCore();
    } catch (const std::exception &error) {
        appLogger().w(
            log_tag::kSettings + QStringLiteral("restart for LAN access failed: ") + QString::fromUtf8(error.what()));
    }
    // The message confirms a restart; when the core was not running, the switch changes without
    // one.
    if (self && restarted) {
        emit showMessage(AppToast::Success,
            on ? trKey(QStringLiteral(QT_TR_NOOP("settings.lan_enabled")))
               : trKey(QStringLiteral(QT_TR_NOOP("settings.lan_disabled"))));
    }
}

bool ProxySettingsState::copyAddress()
{
    // Copying needs a known mode, which comes from the constructor or from a refresh the core
    // answered.
    if (!m_clashMode || displayAddress().isEmpty())
        return false;
    const QString address = displayAddress();
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(address);
    emit showMessage(AppToast::Success, trKey(QStringLiteral(QT_TR_NOOP("settings.copied_addr"))).arg(address));
    return true;
}

} // namespace corvana
