#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace corvana {

// What the operating system's keychain answered for one entry.
struct KeychainReply
{
    enum Status {
        Ok,
        // The keychain works but holds no such entry.
        NotFound,
        // The platform has no keychain service at all.
        NoService,
        // A keychain exists but refused: locked, the unlock prompt dismissed, access denied.
        Failed,
    };
    Status status = Failed;
    // The stored text, for a read that found one.
    QString text;
    // The keychain's own description of a failure, for the log; never holds the secret.
    QString error;
};

// One named secret in the OS keychain. Injectable so the token store can be tried against
// "no service", "locked" and "works" without a real keychain.
class KeychainAccess
{
public:
    virtual ~KeychainAccess() = default;
    virtual QCoro::Task<KeychainReply> read() = 0;
    virtual QCoro::Task<KeychainReply> write(QString text) = 0;
    virtual QCoro::Task<KeychainReply> remove() = 0;
};

// The entry `key` ("auth_token" unless named) of `service` through QtKeychain.
class QtKeychainAccess : public KeychainAccess
{
public:
    explicit QtKeychainAccess(QString service = QStringLiteral("Corvana"), QString key = QStringLiteral("auth_token"));
    QCoro::Task<KeychainReply> read() override;
    QCoro::Task<KeychainReply> write(QString text) override;
    QCoro::Task<KeychainReply> remove() override;

private:
    QString m_service;
    QString m_key;
    // Set by the first answer that shows a working keychain.
    bool m_worked = false;
};

} // namespace corvana
