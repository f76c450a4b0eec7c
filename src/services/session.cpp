#include "services/session.h"

#include "base/preferences.h"
#include "base/app_logger.h"
#include "services/request.h"

#include <QFile>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <chrono>

namespace corvana {

namespace {

const QString kTokenKey = QStringLiteral("auth_token");
// A keychain daemon that never answers must not stall start-up.
constexpr std::chrono::seconds kKeychainWait{5};

struct LaterDeleter {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

template<typename JobT>
using JobPtr = std::unique_ptr<JobT, LaterDeleter>;

template<typename JobT>
JobPtr<JobT> makeJob(const QString &service)
{
    // Deleted later, never from inside its own finished() emission.
    JobPtr<JobT> job(new JobT(service));
    job->setAutoDelete(false);
    job->setKey(kTokenKey);
    return job;
}

// The job's error once it has finished; NoBackendAvailable when it did not answer in time.
QCoro::Task<QKeychain::Error> runJob(QKeychain::Job *job)
{
    // Started from the event loop so the finish cannot come before we listen for it.
    QTimer::singleShot(0, job, &QKeychain::Job::start);
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, kKeychainWait);
    co_return finished ? job->error() : QKeychain::NoBackendAvailable;
}

// Without a Secret Service on the session bus (headless machines, CI) the Linux backend
// reports only a generic error, so a generic error before the keychain ever worked also
// counts as "no keychain"; after a success it is a real failure and never a reason to
// write the token to a file.
bool keychainMissing(QKeychain::Error error, bool everWorked)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented
        || (error == QKeychain::OtherError && !everWorked);
}

std::shared_ptr<Session> &sessionSlot()
{
    static std::shared_ptr<Session> slot;
    return slot;
}

} // namespace

PreferenceTokenStore::PreferenceTokenStore(Preferences &prefs)
    : m_prefs(prefs)
{
}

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
    const QVariant value = m_prefs.settings().value(kTokenKey);
    if (!value.isValid())
        co_return std::nullopt;
    co_return value.toString();
}

QCoro::Task<> PreferenceTokenStore::write(QString token)
{
    // Restricted before the token is written (the rewrite keeps the mode) and after (a
    // freshly created file gets the default mode).
    restrictFile();
    m_prefs.settings().setValue(kTokenKey, token);
    m_prefs.settings().sync();
    restrictFile();
    co_return;
}

QCoro::Task<> PreferenceTokenStore::remove()
{
    m_prefs.settings().remove(kTokenKey);
    m_prefs.settings().sync();
    co_return;
}

KeychainTokenStore::KeychainTokenStore(Preferences &prefs, QString service)
    : m_prefStore(prefs)
    , m_service(std::move(service))
{
}

QCoro::Task<std::optional<QString>> KeychainTokenStore::read()
{
    if (!m_fallback) {
        auto job = makeJob<QKeychain::ReadPasswordJob>(m_service);
        const auto error = co_await runJob(job.get());
        if (error == QKeychain::NoError || error == QKeychain::EntryNotFound)
            m_worked = true;
        if (error == QKeychain::NoError)
            co_return job->textData();
        if (!keychainMissing(error, m_worked)) {
            if (error != QKeychain::EntryNotFound)
                appLogger().w(QStringLiteral("[Session] keychain read failed: %1").arg(job->errorString()));
            co_return std::nullopt;
        }
        appLogger().w(QStringLiteral("[Session] no keychain service, keeping the token in preferences"));
        m_fallback = true;
    }
    co_return co_await m_prefStore.read();
}

QCoro::Task<> KeychainTokenStore::write(QString token)
{
    if (!m_fallback) {
        auto job = makeJob<QKeychain::WritePasswordJob>(m_service);
        job->setTextData(token);
        const auto error = co_await runJob(job.get());
        if (error == QKeychain::NoError) {
            m_worked = true;
            co_return;
        }
        if (!keychainMissing(error, m_worked)) {
            appLogger().w(QStringLiteral("[Session] keychain write failed: %1").arg(job->errorString()));
            co_return;
        }
        appLogger().w(QStringLiteral("[Session] no keychain service, keeping the token in preferences"));
        m_fallback = true;
    }
    co_await m_prefStore.write(token);
}

QCoro::Task<> KeychainTokenStore::remove()
{
    if (!m_fallback) {
        auto job = makeJob<QKeychain::DeletePasswordJob>(m_service);
        const auto error = co_await runJob(job.get());
        if (!keychainMissing(error, m_worked)) {
            m_worked = m_worked || error == QKeychain::NoError || error == QKeychain::EntryNotFound;
            co_return;
        }
        m_fallback = true;
    }
    co_await m_prefStore.remove();
}

Session::Session(std::shared_ptr<TokenStore> store)
    : m_store(std::move(store))
{
}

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

QCoro::Task<bool> Session::checkLogin()
{
    const auto token = co_await getAuthToken();
    if (!token)
        co_return false;
    try {
        const ApiResponse response = co_await apiClient()->get(QStringLiteral("user/info"));
        co_return response.status >= 200 && response.status <= 299;
    } catch (const std::exception &error) {
        appLogger().i(QStringLiteral("[Session] login check failed: %1").arg(QString::fromUtf8(error.what())));
        co_return false;
    }
}

Session &session()
{
    auto &slot = sessionSlot();
    if (!slot)
        slot = std::make_shared<Session>(std::make_shared<KeychainTokenStore>(Preferences::instance()));
    return *slot;
}

void installSession(std::shared_ptr<Session> session)
{
    sessionSlot() = std::move(session);
}

} // namespace corvana
