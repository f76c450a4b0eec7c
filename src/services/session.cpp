#include "services/session.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "base/preference_keys.h"
#include "base/preferences.h"
#include "services/keychain_access.h"

#include <QFile>

namespace corvana {

QCoro::Task<std::optional<QString>> MemoryTokenStore::read()
{
    std::optional<QString> token = m_token;
    co_return token;
}

QCoro::Task<> MemoryTokenStore::write(QString token)
{
    m_token = std::move(token);
    co_return;
}

QCoro::Task<> MemoryTokenStore::remove()
{
    m_token.reset();
    co_return;
}

PreferenceTokenStore::PreferenceTokenStore(Preferences &prefs)
    : m_prefs(prefs)
{ }

void PreferenceTokenStore::restrictFile()
{
    const QString path = m_prefs.filePath();
    if (!QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QCoro::Task<std::optional<QString>> PreferenceTokenStore::read()
{
    const QVariant value = m_prefs.settings().value(pref_key::kAuthToken);
    if (!value.isValid())
        co_return std::nullopt;
    co_return value.toString();
}

QCoro::Task<> PreferenceTokenStore::write(QString token)
{
    // Restricted before the token is written (the rewrite keeps the mode) and after (a
    // freshly created file gets the default mode).
    restrictFile();
    m_prefs.settings().setValue(pref_key::kAuthToken, token);
    m_prefs.settings().sync();
    restrictFile();
    co_return;
}

QCoro::Task<> PreferenceTokenStore::remove()
{
    m_prefs.settings().remove(pref_key::kAuthToken);
    m_prefs.settings().sync();
    co_return;
}

KeychainTokenStore::KeychainTokenStore(
    Preferences &prefs, std::shared_ptr<KeychainAccess> keychain, std::function<void()> memoryOnlyNotice)
    : m_prefStore(prefs)
    , m_keychain(std::move(keychain))
    , m_memoryOnlyNotice(std::move(memoryOnlyNotice))
{ }

void KeychainTokenStore::keptInMemoryOnly(const QString &reason)
{
    if (m_toldMemoryOnly) {
        appLogger().d(log_tag::kSession + QStringLiteral("keychain write failed again: ") + reason);
        return;
    }
    m_toldMemoryOnly = true;
    appLogger().w(log_tag::kSession
        + QStringLiteral("keychain write failed, the token is kept in memory for this run only: ") + reason);
    if (m_memoryOnlyNotice)
        m_memoryOnlyNotice();
}

void KeychainTokenStore::useFileFromNowOn()
{
    if (!m_fallback)
        appLogger().w(log_tag::kSession + QStringLiteral("no keychain service, keeping the token in preferences"));
    m_fallback = true;
}

QCoro::Task<> KeychainTokenStore::dropPlainCopy()
{
    if (co_await m_prefStore.read())
        co_await m_prefStore.remove();
}

QCoro::Task<std::optional<QString>> KeychainTokenStore::read()
{
    if (m_fallback)
        co_return co_await m_prefStore.read();

    const KeychainReply reply = co_await m_keychain->read();
    switch (reply.status) {
    case KeychainReply::Ok:
        co_await dropPlainCopy();
        co_return reply.text;
    case KeychainReply::NotFound: {
        // A token an earlier run had to keep in the file moves into the keychain now.
        auto plain = co_await m_prefStore.read();
        if (plain && !plain->isEmpty()) {
            const KeychainReply moved = co_await m_keychain->write(*plain);
            if (moved.status == KeychainReply::Ok) {
                co_await m_prefStore.remove();
                appLogger().i(log_tag::kSession + QStringLiteral("token moved from preferences into the keychain"));
            } else {
                // Not removed: the file is its only copy for the next start.
                appLogger().w(log_tag::kSession + QStringLiteral("keychain write failed: ") + moved.error);
            }
        }
        co_return plain;
    }
    case KeychainReply::NoService:
        useFileFromNowOn();
        co_return co_await m_prefStore.read();
    case KeychainReply::Failed:
        break;
    }
    appLogger().w(log_tag::kSession + QStringLiteral("keychain read failed: ") + reply.error);
    // A locked keychain: a plain copy of an earlier run still signs the user in, and stays
    // where it is until the keychain can take it.
    co_return co_await m_prefStore.read();
}

QCoro::Task<> KeychainTokenStore::write(QString token)
{
    if (m_fallback) {
        co_await m_prefStore.write(std::move(token));
        co_return;
    }
    const KeychainReply reply = co_await m_keychain->write(token);
    switch (reply.status) {
    case KeychainReply::Ok:
    case KeychainReply::NotFound:
        co_await dropPlainCopy();
        co_return;
    case KeychainReply::NoService:
        useFileFromNowOn();
        co_await m_prefStore.write(std::move(token));
        co_return;
    case KeychainReply::Failed:
        break;
    }
    // Never into the file in the clear: the session holds the token for this run only. An
    // older plain copy would outlive it as a stale credential, so it goes too.
    keptInMemoryOnly(reply.error);
    co_await dropPlainCopy();
}

QCoro::Task<> KeychainTokenStore::remove()
{
    if (!m_fallback) {
        const KeychainReply reply = co_await m_keychain->remove();
        if (reply.status == KeychainReply::NoService)
            useFileFromNowOn();
        else if (reply.status == KeychainReply::Failed)
            appLogger().w(log_tag::kSession + QStringLiteral("keychain delete failed: ") + reply.error);
    }
    // Signing out clears every copy, wherever an earlier run kept it.
    co_await m_prefStore.remove();
}

Session::Session(std::shared_ptr<TokenStore> store)
    : m_store(std::move(store))
{ }

QCoro::Task<std::optional<QString>> Session::getAuthToken()
{
    if (!m_loaded) {
        auto stored = co_await m_store->read();
        // A save or clear that finished while the store was read wins over the stored value.
        if (!m_loaded) {
            m_loaded = true;
            m_token = stored && !stored->isEmpty() ? stored : std::nullopt;
        }
    }
    std::optional<QString> token = m_token;
    co_return token;
}

QCoro::Task<> Session::saveAuthToken(QString token)
{
    m_loaded = true;
    m_token = token;
    co_await m_store->write(std::move(token));
}

QCoro::Task<> Session::clearAuthToken()
{
    m_loaded = true;
    m_token.reset();
    co_await m_store->remove();
}

QCoro::Task<> Session::logout()
{
    co_await clearAuthToken();
}

} // namespace corvana
