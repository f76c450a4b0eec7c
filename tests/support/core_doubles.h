#pragma once

// Doubles shared by the tests that drive the core service: a system-proxy backend that only
// records what it was asked, and a trojan node on 127.0.0.1 the stand-in core can dial.

#include "nodes/node_record.h"
#include "platform/system_proxy.h"

#include <QStringList>

#include <optional>

namespace corvana::test {

class RecordingProxy : public SystemProxy
{
public:
    QStringList calls;
    // Makes the next set() fail the way a desktop that refuses the setting does.
    bool failSet = false;
    QCoro::Task<> set(QString host, int port) override
    {
        calls << QStringLiteral("set %1:%2").arg(host).arg(port);
        if (failSet)
            throw SystemProxyError(QStringLiteral("singbox.system_proxy_failed"));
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
