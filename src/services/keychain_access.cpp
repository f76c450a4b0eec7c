#include "services/keychain_access.h"

#include <QTimer>

#ifdef Q_OS_LINUX
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#endif

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <chrono>
#include <memory>

namespace corvana {

namespace {

// A keychain daemon that never answers must not stall start-up.
constexpr std::chrono::seconds kKeychainWait{5};

struct LaterDeleter
{
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

template <typename JobT> using JobPtr = std::unique_ptr<JobT, LaterDeleter>;

template <typename JobT> JobPtr<JobT> makeJob(const QString &service, const QString &key)
{
    // Deleted later, never from inside its own finished() emission.
    JobPtr<JobT> job(new JobT(service));
    job->setAutoDelete(false);
    job->setKey(key);
    return job;
}

struct JobOutcome
{
    QKeychain::Error error = QKeychain::OtherError;
    bool timedOut = false;
};

// The job's error once it has finished, or that it did not answer in time.
QCoro::Task<JobOutcome> runJob(QKeychain::Job *job)
{
    // Started from the event loop so the finish cannot come before we listen for it.
    QTimer::singleShot(0, job, &QKeychain::Job::start);
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, kKeychainWait);
    co_return finished ? JobOutcome{job->error(), false} : JobOutcome{QKeychain::OtherError, true};
}

} // namespace

KeychainReply::Status keychainStatusFor(int qkeychainError, bool timedOut, bool serviceAbsent)
{
    if (timedOut)
        return KeychainReply::Failed;
    switch (QKeychain::Error(qkeychainError)) {
    case QKeychain::NoError:
        return KeychainReply::Ok;
    case QKeychain::EntryNotFound:
        return KeychainReply::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return KeychainReply::NoService;
    case QKeychain::OtherError:
        // The Linux backend says no more than this when there is no Secret Service on the
        // bus; whether there is one is asked of the bus itself.
        return serviceAbsent ? KeychainReply::NoService : KeychainReply::Failed;
    default:
        return KeychainReply::Failed;
    }
}

bool keychainServiceAbsent()
{
#ifdef Q_OS_LINUX
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return true;
    QDBusConnectionInterface *names = bus.interface();
    if (!names)
        return true;
    const QStringList services{QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd6"),
        QStringLiteral("org.kde.kwalletd5")};
    for (const QString &service : services) {
        if (names->isServiceRegistered(service).value())
            return false;
    }
    const QDBusReply<QStringList> activatable = names->call(QStringLiteral("ListActivatableNames"));
    if (!activatable.isValid())
        return false;
    for (const QString &service : services) {
        if (activatable.value().contains(service))
            return false;
    }
    return true;
#else
    return false;
#endif
}

QtKeychainAccess::QtKeychainAccess(QString service, QString key, std::function<bool()> serviceAbsent)
    : m_service(std::move(service))
    , m_key(std::move(key))
    , m_serviceAbsent(std::move(serviceAbsent))
{ }

KeychainReply QtKeychainAccess::replyFor(int error, bool timedOut, const QString &errorText) const
{
    const bool otherError = !timedOut && error == QKeychain::OtherError;
    KeychainReply reply;
    reply.status = keychainStatusFor(error, timedOut, otherError && m_serviceAbsent && m_serviceAbsent());
    if (reply.status == KeychainReply::Failed)
        reply.error = timedOut ? QStringLiteral("the keychain did not answer within %1 s").arg(kKeychainWait.count())
                               : errorText;
    else if (reply.status == KeychainReply::NoService)
        reply.error = errorText;
    return reply;
}

QCoro::Task<KeychainReply> QtKeychainAccess::read()
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, m_key);
    const JobOutcome outcome = co_await runJob(job.get());
    KeychainReply reply = replyFor(outcome.error, outcome.timedOut, job->errorString());
    if (reply.status == KeychainReply::Ok)
        reply.text = job->textData();
    co_return reply;
}

QCoro::Task<KeychainReply> QtKeychainAccess::write(QString text)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, m_key);
    job->setTextData(text);
    const JobOutcome outcome = co_await runJob(job.get());
    co_return replyFor(outcome.error, outcome.timedOut, job->errorString());
}

QCoro::Task<KeychainReply> QtKeychainAccess::remove()
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, m_key);
    const JobOutcome outcome = co_await runJob(job.get());
    co_return replyFor(outcome.error, outcome.timedOut, job->errorString());
}

} // namespace corvana
