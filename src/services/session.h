#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvana {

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

// The OS keychain; falls back to the preference store for good once the platform reports
// that it has no keychain service.
class KeychainTokenStore : public TokenStore
{
public:
    explicit KeychainTokenStore(Preferences &prefs, QString service = QStringLiteral("Corvana"));
    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString token) override;
    QCoro::Task<> remove() override;

    [[nodiscard]] bool usingFallback() const { return m_fallback; }

private:
    PreferenceTokenStore m_prefStore;
    QString m_service;
    bool m_fallback = false;
    bool m_worked = false;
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
    // Whether the panel still accepts the token (GET "user/info" answers 2xx).
    QCoro::Task<bool> checkLogin();

    // The token in memory right now, without touching the store.
    [[nodiscard]] std::optional<QString> heldToken() const { return m_token; }

private:
    std::shared_ptr<TokenStore> m_store;
    std::optional<QString> m_token;
    bool m_loaded = false;
};

// The process-wide session, backed by the keychain store unless one was installed.
Session &session();
void installSession(std::shared_ptr<Session> session);

} // namespace corvana
