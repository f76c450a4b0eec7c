#pragma once

#include "base/serial_gate.h"
#include "services/singbox/config_builder.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvana {

class KeychainAccess;
class Preferences;

// The account other machines give the LAN inbound: made once per install from the system's
// secure random source and kept in the OS keychain. Where the platform has no keychain
// service at all it is kept in the preference file (readable by the owner only), as the
// session token is; a keychain that refuses (locked, prompt dismissed, no answer) leaves a
// fresh account in memory for this run, and the log says so once.
class LanCredentialStore
{
public:
    LanCredentialStore(Preferences &prefs, std::shared_ptr<KeychainAccess> keychain);

    // The account; the first call of a run asks the keychain, later ones answer from memory.
    QCoro::Task<InboundUser> account();

    // A new account: "lan-" and 8 letters or digits, and a password of 24. Only letters and
    // digits, because the core reads HTTP credentials with the URL-safe Base64 alphabet, and
    // the Base64 of "name:password" made of them never holds '+' or '/'.
    [[nodiscard]] static InboundUser generate();
    // The keychain's and the file's form, {"username": …, "password": …}.
    [[nodiscard]] static QString toText(const InboundUser &user);
    [[nodiscard]] static std::optional<InboundUser> fromText(const QString &text);

private:
    QCoro::Task<InboundUser> load();
    std::optional<InboundUser> readFile() const;
    void writeFile(const InboundUser &user);
    void removeFile();

    Preferences &m_prefs;
    std::shared_ptr<KeychainAccess> m_keychain;
    std::optional<InboundUser> m_account;
    // The core and the settings page may both ask at start: one load, one account.
    SerialGate m_gate;
};

} // namespace corvana
