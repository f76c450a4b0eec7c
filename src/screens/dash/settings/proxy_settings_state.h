#pragma once

#include "services/singbox/config_builder.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvana {

class Preferences;
class SingboxService;

// The advanced proxy settings page: the address the local proxy listens on, LAN access and
// the way to the routing rules.
class ProxySettingsState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the settings tab")
    Q_PROPERTY(bool modeKnown READ modeKnown NOTIFY modeChanged)
    // How other programs reach the proxy: the LAN switch, the address and the LAN account.
    Q_PROPERTY(bool allowLan READ allowLan NOTIFY addressChanged)
    Q_PROPERTY(QString localAddress READ localAddressText NOTIFY addressChanged)
    Q_PROPERTY(int ruleCount READ ruleCount NOTIFY ruleCountChanged)
    Q_PROPERTY(QString displayAddress READ displayAddress NOTIFY addressChanged)
    // False while LAN access is on and the machine has no network address to show.
    Q_PROPERTY(bool addressKnown READ addressKnown NOTIFY addressChanged)
    // The account other machines give (LAN access on); empty until it is loaded.
    Q_PROPERTY(QString lanUsername READ lanUsername NOTIFY addressChanged)
    Q_PROPERTY(QString lanPassword READ lanPassword NOTIFY addressChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
public:
    ProxySettingsState(
        SingboxService &service, Preferences &prefs, std::optional<QString> clashMode, QObject *parent = nullptr);

    [[nodiscard]] bool modeKnown() const { return m_clashMode.has_value(); }
    [[nodiscard]] const std::optional<QString> &clashMode() const { return m_clashMode; }
    [[nodiscard]] bool allowLan() const { return m_allowLan; }
    [[nodiscard]] const std::optional<QString> &localAddress() const { return m_localAddress; }
    [[nodiscard]] QString localAddressText() const { return m_localAddress.value_or(QString()); }
    [[nodiscard]] int ruleCount() const { return m_ruleCount; }
    [[nodiscard]] bool refreshing() const { return m_refreshing; }
    // "127.0.0.1:port", or with LAN access the machine's network address and the LAN port
    // (empty when the machine has none: "0.0.0.0" is no address another machine can use).
    [[nodiscard]] QString displayAddress() const;
    [[nodiscard]] bool addressKnown() const { return !m_allowLan || m_localAddress.has_value(); }
    [[nodiscard]] QString lanUsername() const { return m_allowLan && m_account ? m_account->username : QString(); }
    [[nodiscard]] QString lanPassword() const { return m_allowLan && m_account ? m_account->password : QString(); }

    // The first IPv4 address of an interface that is up, not loopback, link-local or
    // unspecified (the LAN inbound listens on IPv4); none when the machine has no such address.
    static std::optional<QString> firstLocalAddress();

    // Loads the switch, the address and the rule count.
    Q_INVOKABLE void load();
    // The page is shown again (back from the rules): the rule count may have changed.
    Q_INVOKABLE void reloadRuleCount();
    // Pull to refresh: the address again and the routing mode from the core; the settings
    // tab reloads its mode afterwards.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void setAllowLan(bool on);
    // Copies the shown address while the routing mode is known; false otherwise.
    Q_INVOKABLE bool copyAddress();
    // Copy the LAN account's user name or password; false while there is none to copy.
    Q_INVOKABLE bool copyLanUsername();
    Q_INVOKABLE bool copyLanPassword();

    QCoro::Task<> refreshTask();
    QCoro::Task<> setAllowLanTask(bool on);
    QCoro::Task<> loadAccountTask();

    // Tests replace the machine's address.
    void setLocalAddressSource(std::function<std::optional<QString>()> source) { m_addressSource = std::move(source); }
    // Where the LAN account comes from (the install's keychain entry).
    void setAccountSource(std::function<QCoro::Task<InboundUser>()> source) { m_accountSource = std::move(source); }

signals:
    void modeChanged();
    void addressChanged();
    void ruleCountChanged();
    void refreshingChanged();
    void reloadRequested();
    // kind is an AppToast::Kind.
    void showMessage(int kind, const QString &text);

private:
    SingboxService &m_service;
    Preferences &m_prefs;
    std::optional<QString> m_clashMode;
    bool m_allowLan = false;
    std::optional<QString> m_localAddress;
    std::optional<InboundUser> m_account;
    std::function<QCoro::Task<InboundUser>()> m_accountSource;
    int m_ruleCount = 0;
    bool m_refreshing = false;
    std::function<std::optional<QString>()> m_addressSource = &ProxySettingsState::firstLocalAddress;
};

} // namespace corvana
