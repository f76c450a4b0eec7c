#pragma once

#include <QLatin1StringView>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace corvana {

// The client's entries in the operating system's keychain, each named once. Installs find their
// entries by these names, so they stay as they are.
namespace keychain_entry {

// The service every entry of the client is filed under.
inline constexpr QLatin1StringView kService{"Corvana"};
// The panel session token.
inline constexpr QLatin1StringView kAuthToken{"auth_token"};
// The account other machines on the network use for the LAN inbound.
inline constexpr QLatin1StringView kLanProxyAccount{"lan_proxy_account"};

} // namespace keychain_entry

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

// How a QtKeychain answer reads. Only a definite absence is NoService: QtKeychain saying it has
// no backend, or its generic error while the session offers no keychain service at all
// (serviceAbsent). A keychain that did not answer in time (a locked keyring whose prompt is
// still open) or any other error is Failed, never a reason to write the token in the clear.
// qkeychainError is a QKeychain::Error.
KeychainReply::Status keychainStatusFor(int qkeychainError, bool timedOut, bool serviceAbsent);

// Whether this session has no keychain service QtKeychain could use: on Linux no session bus,
// or one on which neither the Secret Service nor KWallet is running or can be started.
// False elsewhere, where the platform's store is part of the system.
bool keychainServiceAbsent();

// The entry `key` (the session token unless named) of `service` through QtKeychain.
class QtKeychainAccess : public KeychainAccess
{
public:
    explicit QtKeychainAccess(QString service = keychain_entry::kService, QString key = keychain_entry::kAuthToken,
        std::function<bool()> serviceAbsent = keychainServiceAbsent);
    QCoro::Task<KeychainReply> read() override;
    QCoro::Task<KeychainReply> write(QString text) override;
    QCoro::Task<KeychainReply> remove() override;

private:
    KeychainReply replyFor(int error, bool timedOut, const QString &errorText) const;

    QString m_service;
    QString m_key;
    std::function<bool()> m_serviceAbsent;
};

} // namespace corvana
