#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvana {

class KeychainAccess;
class Preferences;

// Where the session token persists between runs.
class TokenStore
{
public:
    virtual ~TokenStore() = default;
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    virtual QCoro::Task<> write(QString token) = 0;
    virtual QCoro::Task<> remove() = 0;
};

// Nothing persists: the token lives as long as the process (the command-line tool, tests).
class MemoryTokenStore : public TokenStore
{
public:
    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString token) override;
    QCoro::Task<> remove() override;

private:
    std::optional<QString> m_token;
};

// The "auth_token" preference, in a file only its owner may read.
class PreferenceTokenStore : public TokenStore
{
public:
    explicit PreferenceTokenStore(Preferences &prefs);
    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString token) override;
    QCoro::Task<> remove() override;

private:
    void restrictFile();

    Preferences &m_prefs;
};

// The OS keychain. The preference file is used only when the platform has no keychain service
// at all; when a keychain exists but refuses (locked, prompt dismissed) the token stays in
// memory only and the user signs in again next start. A plain copy left in the file is moved
// into the keychain at the first read and removed once the keychain works.
//
// The first time a token stays in memory only, the log says so and memoryOnlyNotice runs (the
// application shows an info toast); once per run, however often the keychain refuses.
class KeychainTokenStore : public TokenStore
{
public:
    KeychainTokenStore(
        Preferences &prefs, std::shared_ptr<KeychainAccess> keychain, std::function<void()> memoryOnlyNotice = {});
    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString token) override;
    QCoro::Task<> remove() override;

    [[nodiscard]] bool usingFallback() const { return m_fallback; }

private:
    QCoro::Task<> dropPlainCopy();
    void useFileFromNowOn();
    void keptInMemoryOnly(const QString &reason);

    PreferenceTokenStore m_prefStore;
    std::shared_ptr<KeychainAccess> m_keychain;
    std::function<void()> m_memoryOnlyNotice;
    bool m_fallback = false;
    bool m_toldMemoryOnly = false;
};

// The signed-in state: the token held in memory (authoritative once read) and its store.
class Session
{
public:
    explicit Session(std::shared_ptr<TokenStore> store);

    // The held token; reads the store on the first call only.
    QCoro::Task<std::optional<QString>> getAuthToken();
    QCoro::Task<> saveAuthToken(QString token);
    QCoro::Task<> clearAuthToken();
    // Only forgets the token; the panel is not told.
    QCoro::Task<> logout();

    // The token in memory right now, without touching the store.
    [[nodiscard]] std::optional<QString> heldToken() const { return m_token; }

private:
    std::shared_ptr<TokenStore> m_store;
    std::optional<QString> m_token;
    bool m_loaded = false;
};

} // namespace corvana
