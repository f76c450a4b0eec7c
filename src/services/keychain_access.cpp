#include "services/keychain_access.h"

#include <QTimer>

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

// The job's error once it has finished; NoBackendAvailable when it did not answer in time.
QCoro::Task<QKeychain::Error> runJob(QKeychain::Job *job)
{
    // Started from the event loop so the finish cannot come before we listen for it.
    QTimer::singleShot(0, job, &QKeychain::Job::start);
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, kKeychainWait);
    co_return finished ? job->error() : QKeychain::NoBackendAvailable;
}

// Without a Secret Service on the session bus (headless machines, CI) the Linux backend
// reports only a generic error, so a generic error before the keychain ever worked counts as
// "no keychain"; after a success it is a real failure. A locked keyring answers AccessDenied.
KeychainReply replyFor(QKeychain::Error error, const QString &errorText, bool &worked)
{
    KeychainReply reply;
    switch (error) {
    case QKeychain::NoError:
        reply.status = KeychainReply::Ok;
        break;
    case QKeychain::EntryNotFound:
        reply.status = KeychainReply::NotFound;
        break;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        reply.status = KeychainReply::NoService;
        break;
    case QKeychain::OtherError:
        reply.status = worked ? KeychainReply::Failed : KeychainReply::NoService;
        break;
    default:
        reply.status = KeychainReply::Failed;
        break;
    }
    if (reply.status == KeychainReply::Ok || reply.status == KeychainReply::NotFound)
        worked = true;
    else
        reply.error = errorText;
    return reply;
}

} // namespace

QtKeychainAccess::QtKeychainAccess(QString service, QString key)
    : m_service(std::move(service))
    , m_key(std::move(key))
{ }

QCoro::Task<KeychainReply> QtKeychainAccess::read()
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, m_key);
    const auto error = co_await runJob(job.get());
    KeychainReply reply = replyFor(error, job->errorString(), m_worked);
    if (reply.status == KeychainReply::Ok)
        reply.text = job->textData();
    co_return reply;
}

QCoro::Task<KeychainReply> QtKeychainAccess::write(QString text)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, m_key);
    job->setTextData(text);
    const auto error = co_await runJob(job.get());
    co_return replyFor(error, job->errorString(), m_worked);
}

QCoro::Task<KeychainReply> QtKeychainAccess::remove()
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, m_key);
    const auto error = co_await runJob(job.get());
    co_return replyFor(error, job->errorString(), m_worked);
}

} // namespace corvana
