#include "services/crypto_helper.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>
#include <string>

namespace corvana {
namespace {

constexpr int kSaltSize = 16;
constexpr int kIvSize = 16;
constexpr int kBlockSize = 16;
constexpr int kKeySize = 32;
constexpr int kIterations = 10000;
// Salt, IV and at least one byte of ciphertext; anything shorter cannot be a message.
constexpr qsizetype kMinMessageSize = kSaltSize + kIvSize + 1;

struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Keys and passwords should not linger in freed heap memory.
struct Wiped
{
    QByteArray bytes;
    ~Wiped()
    {
        if (!bytes.isEmpty())
            OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size()));
    }
};

const unsigned char *uchars(const QByteArray &bytes)
{
    return reinterpret_cast<const unsigned char *>(bytes.constData());
}

unsigned char *uchars(QByteArray &bytes)
{
    return reinterpret_cast<unsigned char *>(bytes.data());
}

// The reason of the most recent OpenSSL failure on this thread ("bad decrypt", "wrong final
// block length"), leaving the thread's error queue empty for whoever calls OpenSSL next.
std::string takeOpenSslError()
{
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0)
        return "unknown error";
    if (const char *reason = ERR_reason_error_string(code))
        return reason;
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(uchars(bytes), count) != 1)
        throw std::runtime_error("secure random generator failed: " + takeOpenSslError());
    return bytes;
}

CipherCtx newCipherCtx()
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw std::runtime_error("cannot allocate cipher context: " + takeOpenSslError());
    return ctx;
}

QByteArray aesEncrypt(const QByteArray &plain, const QByteArray &key, const QByteArray &iv)
{
    if (plain.size() > INT_MAX - kBlockSize)
        throw std::runtime_error("plaintext too large to encrypt");
    const CipherCtx ctx = newCipherCtx();
    // PKCS#7 always adds 1..16 bytes, a whole block when the plaintext fills whole blocks.
    QByteArray out(plain.size() + kBlockSize, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, uchars(key), uchars(iv)) != 1
        || EVP_EncryptUpdate(ctx.get(), uchars(out), &written, uchars(plain), int(plain.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), uchars(out) + written, &finalWritten) != 1)
        throw std::runtime_error("encryption failed: " + takeOpenSslError());
    out.truncate(written + finalWritten);
    return out;
}

QByteArray aesDecrypt(const QByteArray &cipher, const QByteArray &key, const QByteArray &iv)
{
    if (cipher.size() > INT_MAX - kBlockSize)
        throw CryptoFormatError("密文数据太长");
    const CipherCtx ctx = newCipherCtx();
    QByteArray out(cipher.size() + kBlockSize, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, uchars(key), uchars(iv)) != 1
        || EVP_DecryptUpdate(ctx.get(), uchars(out), &written, uchars(cipher), int(cipher.size())) != 1
        || EVP_DecryptFinal_ex(ctx.get(), uchars(out) + written, &finalWritten) != 1) {
        OPENSSL_cleanse(out.data(), std::size_t(out.size()));
        throw CryptoFormatError("解密失败（密码错误或数据损坏）: " + takeOpenSslError());
    }
    out.truncate(written + finalWritten);
    return out;
}

} // namespace

namespace CryptoHelper {

QByteArray deriveKey(const QString &passphrase, const QByteArray &salt)
{
    const Wiped password{passphrase.toUtf8()};
    QByteArray key(kKeySize, Qt::Uninitialized);
    if (password.bytes.size() > INT_MAX || salt.size() > INT_MAX)
        throw std::runtime_error("key derivation input too large");
    ERR_clear_error();
    if (PKCS5_PBKDF2_HMAC(password.bytes.constData(), int(password.bytes.size()), uchars(salt), int(salt.size()),
            kIterations, EVP_sha256(), kKeySize, uchars(key))
        != 1)
        throw std::runtime_error("key derivation failed: " + takeOpenSslError());
    return key;
}

QString encrypt(const QString &plaintext, const QString &passphrase)
{
    ERR_clear_error();
    const QByteArray salt = randomBytes(kSaltSize);
    const QByteArray iv = randomBytes(kIvSize);
    const Wiped key{deriveKey(passphrase, salt)};
    const QByteArray cipher = aesEncrypt(plaintext.toUtf8(), key.bytes, iv);
    return QString::fromLatin1((salt + iv + cipher).toBase64());
}

QString decrypt(const QString &text, const QString &passphrase)
{
    // toLatin1() maps characters it cannot hold to '?', which the strict decoder rejects like
    // any other character outside the alphabet.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw CryptoFormatError("密文不是有效的 Base64 数据");
    const QByteArray &message = *decoded;
    if (message.size() < kMinMessageSize)
        throw CryptoFormatError("密文数据太短");

    ERR_clear_error();
    const QByteArray salt = message.left(kSaltSize);
    const QByteArray iv = message.mid(kSaltSize, kIvSize);
    const Wiped key{deriveKey(passphrase, salt)};
    const QByteArray plain = aesDecrypt(message.mid(kSaltSize + kIvSize), key.bytes, iv);
    // Malformed sequences become U+FFFD instead of failing: a wrong passphrase that slips
    // past the padding check is left for the caller's parser to reject.
    return QString::fromUtf8(plain);
}

QString decryptOrPassthrough(const QString &text, const QString &passphrase) noexcept
{
    if (passphrase.isEmpty())
        return text;
    try {
        return decrypt(text, passphrase);
    } catch (...) {
        return text;
    }
}

} // namespace CryptoHelper
} // namespace corvana
