#include "app/single_instance.h"

#include "base/app_logger.h"
#include "base/log_tags.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace corvana {

namespace {

const QByteArray kActivate = QByteArrayLiteral("activate\n");
const QByteArray kAcknowledge = QByteArrayLiteral("ok\n");

QString appName()
{
    const QString app = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("corvana")
                                                                      : QCoreApplication::applicationName();
    return app.toLower().remove(QLatin1Char(' '));
}

#ifndef Q_OS_WIN
// A folder only this user can enter: theirs, no link, no access for group or others.
bool isPrivateFolder(const QString &path)
{
    struct stat info
    {
    };
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// Where the instance socket lives: a name in the shared temp folder could be taken first by
// another user, whose listener would then turn every launch of ours away.
QString privateSocketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime))
        return runtime;
    const QString own = QDir::tempPath() + QStringLiteral("/") + appName() + u'-' + QString::number(::getuid());
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    if (isPrivateFolder(own))
        return own;
    // That name is someone else's: the application's own data folder is this user's.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(data);
    QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return data;
}
#endif

// Whether the process listening at the other end runs as this user; true where the platform
// cannot tell (the Windows pipe admits this user only).
bool peerIsThisUser(const QLocalSocket &socket)
{
#if defined(Q_OS_LINUX)
    struct ucred peer
    {
    };
    socklen_t size = sizeof peer;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == ::getuid();
#elif !defined(Q_OS_WIN)
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(int(socket.socketDescriptor()), &uid, &gid) == 0 && uid == ::getuid();
#else
    Q_UNUSED(socket);
    return true;
#endif
}

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject *parent)
    : QObject(parent)
    , m_name(std::move(serverName))
{
    // Only this user may reach the socket (on Windows the pipe is otherwise open to all).
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName()
{
#ifdef Q_OS_WIN
    // The home folder tells users apart; hashed so the name stays short and free of
    // characters a pipe name cannot hold.
    const QByteArray user = QDir::homePath().toUtf8() + '|' + qgetenv("USER") + qgetenv("USERNAME");
    const QByteArray digest = QCryptographicHash::hash(user, QCryptographicHash::Sha256).toHex().left(16);
    return appName() + QStringLiteral("-instance-") + QString::fromLatin1(digest);
#else
    return privateSocketFolder() + u'/' + appName() + QStringLiteral("-instance");
#endif
}

bool SingleInstance::claim(int timeoutMs)
{
    // Two launches at the same moment would both find nobody and both listen: the lock
    // file makes the look-and-listen one step.
    // Beside a socket given as a path (the private folder), else in the temp folder.
    QLockFile lock(QDir::isAbsolutePath(m_name) ? m_name + QStringLiteral(".lock")
                                                : QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                                                      .filePath(m_name + QStringLiteral(".lock")));
    lock.setStaleLockTime(10000);
    const bool locked = lock.tryLock(timeoutMs);

    if (notifyRunning(timeoutMs))
        return false;
    // A socket file left by a client that crashed would make listen() fail on Unix.
    QLocalServer::removeServer(m_name);
    if (!m_server.listen(m_name)) {
        appLogger().w(
            log_tag::kStartup + QStringLiteral("single-instance guard unavailable: ") + m_server.errorString());
    }
    if (locked)
        lock.unlock();
    return true;
}

bool SingleInstance::notifyRunning(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    if (!peerIsThisUser(socket)) {
        // Another user's listener under our name is no instance of ours and must not keep
        // the client from starting.
        appLogger().w(
            log_tag::kStartup + QStringLiteral("ignoring a single-instance socket another user listens on: ") + m_name);
        socket.abort();
        return false;
    }
    // Someone listens, so an instance runs, even if it is too busy to answer in time:
    // taking over its name would leave two clients fighting over one core.
    socket.write(kActivate);
    if (socket.waitForBytesWritten(timeoutMs)) {
        while (!socket.canReadLine() && socket.waitForReadyRead(timeoutMs)) {
        }
        if (!socket.canReadLine() || socket.readLine() != kAcknowledge)
            appLogger().w(log_tag::kStartup
                + QStringLiteral("the running client did not confirm the request to show its window"));
    }
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::onConnection()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Anything else on the socket is ignored: it is reachable by this user only, but
            // a request must still be the one thing it can be.
            while (socket->canReadLine()) {
                if (socket->readLine(64) == kActivate) {
                    socket->write(kAcknowledge);
                    socket->flush();
                    emit activationRequested();
                }
            }
            if (socket->bytesAvailable() > 64)
                socket->abort();
        });
    }
}

} // namespace corvana
