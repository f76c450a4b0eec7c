#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace corvana {

// A text that cannot be read as a message of CryptoHelper under the given passphrase: not
// Base64, too short, or rejected by the cipher (wrong passphrase or damaged data).
class CryptoFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Password-based AES for payloads that a service hides from casual inspection: endpoint
// lists, panel traffic, the update document and the core's configuration file.
//
// One message is standard Base64 of salt (16) ‖ IV (16) ‖ AES-256-CBC ciphertext with PKCS#7
// padding; the key is PBKDF2-HMAC-SHA256 of the passphrase's UTF-8 bytes over the message's
// salt, 10000 iterations, 32 bytes. Salt and IV are fresh for every message, so nothing is
// cached and every call pays for one key derivation.
namespace CryptoHelper {

// Throws std::runtime_error only when the random generator or the cipher itself fails.
QString encrypt(const QString &plaintext, const QString &passphrase);

// Throws CryptoFormatError when the text is not Base64, is too short, or fails the padding
// check. A wrong passphrase that happens to leave valid padding yields unreadable text
// instead; callers parse the result and reject it there.
QString decrypt(const QString &text, const QString &passphrase);

// The text unchanged when the passphrase is empty (encryption switched off) or when it does
// not decrypt, so plain and encrypted sources can be mixed freely.
QString decryptOrPassthrough(const QString &text, const QString &passphrase) noexcept;

// The 32-byte key for one salt.
QByteArray deriveKey(const QString &passphrase, const QByteArray &salt);

} // namespace CryptoHelper
} // namespace corvana
