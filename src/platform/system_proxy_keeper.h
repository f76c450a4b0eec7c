#pragma once

#include "base/serial_gate.h"
#include "platform/system_proxy.h"

#include <memory>
#include <optional>

namespace corvana {

// Keeps the user's own proxy setting safe around ours. Before pointing the system at the core
// it remembers what the user had (in memory, and in a file so that a crash can be undone at the
// next start; when the file cannot be stored, set() raises "singbox.system_proxy_not_saved"
// and leaves the desktop's setting alone);
// clearing gives that back, but only while the setting still points at our loopback address:
// a setting the user changed since, or one that never was ours, is left alone.
//
// Setting and clearing each read the desktop setting, then write it; they run one after
// another (the home switch, the tray and a core restart can all ask at once), or a clear could
// read the user's setting while a set is still writing ours, and forget what to give back.
class SystemProxyKeeper : public SystemProxy
{
public:
    // The core's mixed inbound always lies in this range (the port search starts at the first
    // and tries twenty), so a loopback proxy on one of these ports is a left-over of ours.
    static constexpr int kFirstOwnPort = 12450;
    static constexpr int kLastOwnPort = 12469;

    SystemProxyKeeper(std::unique_ptr<SystemProxy> backend, QString savedFile);

    QCoro::Task<> set(QString host, int port) override;
    // Restores the remembered setting (or a direct connection when none was remembered) when
    // the setting points at our address: the port set in this run, or before any set in this
    // run, one of our ports. Never raises.
    QCoro::Task<> clear() override;

    QCoro::Task<std::optional<ProxySnapshot>> read() override;
    QCoro::Task<bool> restore(ProxySnapshot saved, ProxySnapshot current) override;
    [[nodiscard]] std::optional<int> loopbackPort(const ProxySnapshot &setting) const override;

    [[nodiscard]] const QString &savedFile() const { return m_savedFile; }
    // The port this run pointed the setting at, while it is in effect.
    [[nodiscard]] std::optional<int> ownPort() const { return m_ownPort; }
    // A set or clear is writing the setting: a reading now may catch it half-written.
    [[nodiscard]] bool writing() const { return m_writing > 0; }
    // The remembered setting, when the file holds one.
    [[nodiscard]] std::optional<ProxySnapshot> loadSaved() const;

private:
    [[nodiscard]] bool isOurs(const ProxySnapshot &setting) const;
    bool save(const ProxySnapshot &setting) const;
    void forgetSaved();

    std::unique_ptr<SystemProxy> m_backend;
    QString m_savedFile;
    std::optional<int> m_ownPort; // the port this run pointed the setting at
    int m_writing = 0;
    // What the file holds, once this run stored it: clear() does not depend on the file alone.
    std::optional<ProxySnapshot> m_remembered;
    SerialGate m_gate;
};

} // namespace corvana
