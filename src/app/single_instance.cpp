#include "app/single_instance.h"

#include "base/app_logger.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace corvana {

namespace {

const QByteArray kActivate = QByteArrayLiteral("activate\n");
const QByteArray kAcknowledge = QByteArrayLiteral("ok\n");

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
    // The home folder tells users apart on every platform; hashed so the name stays short
    // and free of characters a pipe or socket name cannot hold.
    const QByteArray user = QDir::homePath().toUtf8() + '|' + qgetenv("USER") + qgetenv("USERNAME");
    const QByteArray digest = QCryptographicHash::hash(user, QCryptographicHash::Sha256).toHex().left(16);
    const QString app = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("corvana")
                                                                      : QCoreApplication::applicationName();
    return app.toLower().remove(QLatin1Char(' ')) + QStringLiteral("-instance-") + QString::fromLatin1(digest);
}

bool SingleInstance::claim(int timeoutMs)
{
    // Two launches at the same moment would both find nobody and both listen: the lock
    // file makes the look-and-listen one step.
    QLockFile lock(QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                       .filePath(m_name + QStringLiteral(".lock")));
    lock.setStaleLockTime(10000);
    const bool locked = lock.tryLock(timeoutMs);

    if (notifyRunning(timeoutMs))
        return false;
    // A socket file left by a client that crashed would make listen() fail on Unix.
    QLocalServer::removeServer(m_name);
    if (!m_server.listen(m_name)) {
        appLogger().w(QStringLiteral("[Startup] single-instance guard unavailable: ") + m_server.errorString());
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
    // Someone listens, so an instance runs, even if it is too busy to answer in time:
    // taking over its name would leave two clients fighting over one core.
    socket.write(kActivate);
    if (socket.waitForBytesWritten(timeoutMs)) {
        while (!socket.canReadLine() && socket.waitForReadyRead(timeoutMs)) {
        }
        if (!socket.canReadLine() || socket.readLine() != kAcknowledge)
            appLogger().w(
                QStringLiteral("[Startup] the running client did not confirm the request to show its window"));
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
