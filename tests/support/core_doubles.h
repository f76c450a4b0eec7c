#pragma once

// Doubles shared by the tests that drive the core service: a system-proxy backend that only
// records what it was asked, core channels that count or script the starts, and a trojan node
// on 127.0.0.1 the stand-in core can dial.

#include "nodes/node_record.h"
#include "platform/core_channel.h"
#include "platform/system_proxy.h"

#include <QStringList>

#include <functional>
#include <map>
#include <optional>

namespace corvana::test {

class RecordingProxy : public SystemProxy
{
public:
    QStringList calls;
    // Makes the next set() fail the way a desktop that refuses the setting does.
    bool failSet = false;
    // The key the failing set() raises.
    QString failKey = QStringLiteral("singbox.system_proxy_failed");
    QCoro::Task<> set(QString host, int port) override
    {
        calls << QStringLiteral("set %1:%2").arg(host).arg(port);
        if (failSet)
            throw SystemProxyError(failKey);
        co_return;
    }
    QCoro::Task<> clear() override
    {
        calls << QStringLiteral("clear");
        co_return;
    }
    QCoro::Task<std::optional<ProxySnapshot>> read() override { co_return std::nullopt; }
    QCoro::Task<bool> restore(ProxySnapshot, ProxySnapshot) override { co_return false; }
    std::optional<int> loopbackPort(const ProxySnapshot &) const override { return std::nullopt; }
};

// Forwards to another channel (its exits and output included) and counts the starts; can run
// a hook before a start, or fail a start of a given number (1-based) without reaching the
// inner channel.
class CountingChannel : public CoreChannel
{
public:
    explicit CountingChannel(CoreChannel &inner)
        : m_inner(inner)
    {
        connect(&m_inner, &CoreChannel::coreExited, this, &CoreChannel::coreExited);
    }
    int starts = 0;
    std::function<void(int)> beforeStart;
    std::map<int, PlatformError> failures;

    QStringList recentOutput() const override { return m_inner.recentOutput(); }
    QCoro::Task<bool> start(QString binaryPath, QString configPath, bool tunMode) override
    {
        ++starts;
        if (beforeStart)
            beforeStart(starts);
        if (const auto it = failures.find(starts); it != failures.end())
            throw it->second;
        co_return co_await m_inner.start(binaryPath, configPath, tunMode);
    }
    QCoro::Task<> stop() override { co_await m_inner.stop(); }
    QCoro::Task<std::optional<bool>> isRunning() override { co_return co_await m_inner.isRunning(); }
    QCoro::Task<bool> installBinary(QString path) override { co_return co_await m_inner.installBinary(path); }
    QCoro::Task<QList<InstalledApp>> getInstalledApps() override { co_return co_await m_inner.getInstalledApps(); }

private:
    CoreChannel &m_inner;
};

// A channel whose answers the test writes: no process at all. It says a core runs from a
// successful start until the stop, or until the test says otherwise.
class ScriptedChannel : public CoreChannel
{
public:
    // Raised by the start of that number (1-based); other starts succeed.
    std::map<int, PlatformError> failures;
    int starts = 0;
    QList<bool> tunFlags;
    bool running = false;
    // What privateCoreDirectory() names for a TUN core; a system-proxy core has none.
    QString privateDir;

    QString privateCoreDirectory(bool tunMode) const override { return tunMode ? privateDir : QString(); }
    QCoro::Task<bool> start(QString, QString, bool tunMode) override
    {
        ++starts;
        tunFlags << tunMode;
        if (const auto it = failures.find(starts); it != failures.end())
            throw it->second;
        running = true;
        co_return true;
    }
    QCoro::Task<> stop() override
    {
        running = false;
        co_return;
    }
    QCoro::Task<std::optional<bool>> isRunning() override { co_return running; }
    QCoro::Task<bool> installBinary(QString) override { co_return true; }
    QCoro::Task<QList<InstalledApp>> getInstalledApps() override { co_return QList<InstalledApp>{}; }
};

inline NodeRecord trojanNode(const QString &name, quint16 port)
{
    NodeRecord record = NodeRecord::object();
    record["protocol"] = "trojan";
    record["name"] = name.toStdString();
    record["address"] = "127.0.0.1";
    record["port"] = port;
    NodeRecord raw = NodeRecord::object();
    raw["password"] = "secret-password";
    raw["sni"] = "example.com";
    raw["type"] = "tcp";
    record["rawConfig"] = raw;
    return record;
}

} // namespace corvana::test
