#pragma once

#include "services/keychain_access.h"

#include <QString>

#include <optional>

namespace corvana::test {

// A keychain that answers as scripted: "works", "locked" (exists but refuses), "none" (no
// service at all) or "slow" (no answer in time: refused like a locked one).
class ScriptedKeychain : public KeychainAccess
{
public:
    QString mode = QStringLiteral("works");
    std::optional<QString> entry;
    int reads = 0;
    int writes = 0;

    QCoro::Task<KeychainReply> read() override
    {
        ++reads;
        KeychainReply reply = refusal();
        if (mode == u"works") {
            reply.status = entry ? KeychainReply::Ok : KeychainReply::NotFound;
            reply.text = entry.value_or(QString());
        }
        co_return reply;
    }
    QCoro::Task<KeychainReply> write(QString text) override
    {
        ++writes;
        KeychainReply reply = refusal();
        if (mode == u"works") {
            entry = text;
            reply.status = KeychainReply::Ok;
        }
        co_return reply;
    }
    QCoro::Task<KeychainReply> remove() override
    {
        KeychainReply reply = refusal();
        if (mode == u"works") {
            reply.status = entry ? KeychainReply::Ok : KeychainReply::NotFound;
            entry.reset();
        }
        co_return reply;
    }

private:
    KeychainReply refusal() const
    {
        KeychainReply reply;
        reply.status = mode == u"none" ? KeychainReply::NoService : KeychainReply::Failed;
        reply.error = QStringLiteral("scripted refusal");
        return reply;
    }
};

} // namespace corvana::test
