#pragma once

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
    Q_PROPERTY(bool modeKnown READ modeKnown NOTIFY changed)
    Q_PROPERTY(bool allowLan READ allowLan NOTIFY changed)
    Q_PROPERTY(QString localAddress READ localAddressText NOTIFY changed)
    Q_PROPERTY(int ruleCount READ ruleCount NOTIFY changed)
    Q_PROPERTY(QString displayAddress READ displayAddress NOTIFY changed)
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
    // "127.0.0.1:port", or with LAN access the machine's address (else "0.0.0.0") and port.
    [[nodiscard]] QString displayAddress() const;

    // The first IPv4 or IPv6 address of an interface that is up, not loopback and not
    // link-local; none when the machine has no such address.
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

    QCoro::Task<> refreshTask();
    QCoro::Task<> setAllowLanTask(bool on);

    // Tests replace the machine's address.
    void setLocalAddressSource(std::function<std::optional<QString>()> source) { m_addressSource = std::move(source); }

signals:
    void changed();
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
    int m_ruleCount = 0;
    bool m_refreshing = false;
    std::function<std::optional<QString>()> m_addressSource = &ProxySettingsState::firstLocalAddress;
};

} // namespace corvana
