/*
 * Turns one accepted client connection into a relay to the destination it names. The first byte
 * picks SOCKS5 or HTTP, the handshake readers collect input in m_buffer until a message is
 * complete, and dial() opens the outgoing socket; bytes that arrived behind the handshake go into
 * m_forward and are sent first once it connects. m_stage decides what a socket signal means, so it
 * is changed before calls that may raise signals themselves. Both sockets are children of the
 * session, which deletes itself when both are disconnected or the deadline runs out.
 */
#include "proxy_session.h"

#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QtEndian>

#include <initializer_list>

namespace standin {

namespace {

// An unfinished request head may grow to this size. onClientReadable() reads at most one byte
// more, 65537 in all, and that extra byte is what shows readHttpHead() that the limit is passed.
constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qint64 kChunk = 64 * 1024;
// Reading stops while the other side has this much queued, so a fast sender cannot fill memory.
constexpr qint64 kHighWater = 4 * kChunk;
constexpr int kGreetingTimeoutMs = 30'000;
constexpr int kDialTimeoutMs = 15'000;

constexpr char kSocksVersion = 0x05;
constexpr char kSocksNoAuth = 0x00;
constexpr char kSocksUserPass = 0x02;
constexpr char kSocksAuthVersion = 0x01;
constexpr char kSocksNoAcceptable = char(0xff);
constexpr char kSocksConnect = 0x01;
constexpr char kReplySucceeded = 0x00;
constexpr char kReplyFailure = 0x01;
constexpr char kReplyHostUnreachable = 0x04;
constexpr char kReplyRefused = 0x05;
constexpr char kReplyCommandNotSupported = 0x07;
constexpr char kReplyAddressNotSupported = 0x08;

// "host:port" or "[v6]:port"; the port defaults when absent.
bool splitAuthority(const QByteArray &authority, quint16 defaultPort, QString &host, quint16 &port)
{
    QByteArray hostPart = authority;
    QByteArray portPart;
    if (authority.startsWith('[')) {
        const auto close = authority.indexOf(']');
        if (close < 0)
            return false;
        // For [::1]:443 the closing bracket is at 4, so the host is ::1 and the rest is :443.
        hostPart = authority.mid(1, close - 1);
        const QByteArray rest = authority.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(':'))
                return false;
            portPart = rest.mid(1);
        }
    } else if (const auto colon = authority.lastIndexOf(':'); colon >= 0) {
        hostPart = authority.left(colon);
        portPart = authority.mid(colon + 1);
    }
    if (hostPart.isEmpty())
        return false;
    port = defaultPort;
    // An absent or empty port keeps the default. CONNECT passes 0 as the default, a value refused
    // below when it is written out, so the caller can tell that no port was named.
    if (!portPart.isEmpty()) {
        bool ok = false;
        const uint value = portPart.toUInt(&ok);
        if (!ok || value == 0 || value > 65535)
            return false;
        port = quint16(value);
    }
    host = QString::fromUtf8(hostPart);
    return true;
}

QByteArray bytes(std::initializer_list<char> values)
{
    return QByteArray(values.begin(), qsizetype(values.size()));
}

// Headers that concern the connection to this proxy and are not passed on: the credentials stay
// here, and readHttpHead() adds a Connection header of its own.
bool isHopByHop(const QByteArray &name)
{
    const QByteArray lower = name.trimmed().toLower();
    return lower == "proxy-connection" || lower == "proxy-authorization" || lower == "connection"
        || lower == "keep-alive";
}

} // namespace

ProxySession::ProxySession(
    QTcpSocket *client, TrafficTotals &totals, const InboundUsers &users, bool refusesPrivate, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_totals(totals)
    , m_users(users)
    , m_refusesPrivate(refusesPrivate)
{
    m_client->setParent(this);
    m_client->setReadBufferSize(kHighWater);
    connect(m_client, &QTcpSocket::readyRead, this, &ProxySession::onClientReadable);
    connect(m_client, &QTcpSocket::disconnected, this, [this] { onClosed(m_client); });
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        m_stage = Stage::Closing;
        m_client->abort();
        if (m_upstream)
            m_upstream->abort();
        deleteLater();
    });
    m_deadline.start(kGreetingTimeoutMs);
    // Data may have arrived before readyRead was connected, and no further signal may come for it.
    if (m_client->bytesAvailable() > 0)
        onClientReadable();
}

void ProxySession::onClientReadable()
{
    switch (m_stage) {
    case Stage::Greeting:
        // The protocol is decided on the first byte: 0x05 means SOCKS5, and another value is read
        // as HTTP. peek() leaves the byte in the socket for the read below.
        if (m_buffer.isEmpty() && m_client->bytesAvailable() > 0 && !m_socks) {
            char first = 0;
            m_client->peek(&first, 1);
            m_socks = first == kSocksVersion;
        }
        m_buffer += m_client->read(kMaxHead + 1 - m_buffer.size());
        if (m_socks)
            readSocksGreeting();
        else
            readHttpHead();
        break;
    case Stage::SocksAuth:
        m_buffer += m_client->read(kMaxHead + 1 - m_buffer.size());
        readSocksAuth();
        break;
    case Stage::SocksRequest:
        m_buffer += m_client->read(kMaxHead + 1 - m_buffer.size());
        readSocksRequest();
        break;
    case Stage::Dialling:
        // Early data waits in the socket; the relay picks it up once the destination answers.
        break;
    case Stage::Relaying:
        pump(m_client, m_upstream, m_totals.up);
        break;
    case Stage::Closing:
        m_client->readAll();
        break;
    }
}

void ProxySession::readHttpHead()
{
    const auto end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_buffer.size() > kMaxHead)
            failHttp("HTTP/1.1 431 Request Header Fields Too Large");
        return;
    }
    const QByteArray head = m_buffer.left(end);
    const QByteArray rest = m_buffer.mid(end + 4);
    m_buffer.clear();

    QList<QByteArray> lines = head.split('\n');
    for (auto &line : lines)
        line = line.endsWith('\r') ? line.chopped(1) : line;
    const QList<QByteArray> requestLine = lines.takeFirst().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        failHttp("HTTP/1.1 400 Bad Request");
        return;
    }
    const QByteArray &method = requestLine[0];
    const QByteArray &target = requestLine[1];
    QString host;
    quint16 port = 0;

    if (!m_users.isEmpty()) {
        QByteArray authorization;
        for (const auto &line : lines) {
            const auto colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "proxy-authorization")
                authorization = line.mid(colon + 1).trimmed();
        }
        bool authorised = false;
        if (authorization.startsWith("Basic ")) {
            // The real core decodes with the URL-safe alphabet and splits at the first colon.
            const auto decoded = QByteArray::fromBase64Encoding(authorization.mid(6).trimmed(),
                QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
            // Ym9iOnB3 decodes to bob:pw with the colon at 3, giving bob and pw; later colons stay
            // in the password. Input that fails to decode or has no colon counts as wrong
            // credentials.
            const auto colon = decoded.decoded.indexOf(':');
            authorised
                = decoded && colon >= 0 && knownUser(decoded.decoded.left(colon), decoded.decoded.mid(colon + 1));
        }
        if (!authorised) {
            const QByteArray challenge = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                                         "Proxy-Authenticate: Basic realm=\"sing-box\" charset=\"UTF-8\"\r\n"
                                         "Content-Length: 0\r\n\r\n";
            if (authorization.isEmpty()) {
                // No credentials yet: the client may answer the challenge on this connection.
                m_client->write(challenge);
                // The stage stays Greeting and the deadline keeps running. Bytes already read are
                // parsed now, as no new readyRead may come for them.
                m_buffer = rest;
                if (!m_buffer.isEmpty())
                    readHttpHead();
                return;
            }
            m_stage = Stage::Closing;
            m_client->write(challenge);
            m_client->disconnectFromHost();
            finishIfDone();
            return;
        }
    }

    if (method == "CONNECT") {
        m_connectMethod = true;
        if (!splitAuthority(target, 0, host, port) || port == 0) {
            failHttp("HTTP/1.1 400 Bad Request");
            return;
        }
        m_forward = rest;
        dial(host, port);
        return;
    }

    // A plain request names its destination in an absolute URI; only http:// can be relayed as
    // it stands.
    static const QByteArray scheme = "http://";
    if (!target.toLower().startsWith(scheme)) {
        failHttp("HTTP/1.1 400 Bad Request");
        return;
    }
    // When example.com:8080/a?b follows the scheme, the slash is at 16, giving the authority
    // example.com:8080 and the path /a?b. With example.com?x=1 there is no slash, so the split is
    // at the question mark and the path becomes /?x=1.
    const QByteArray afterScheme = target.mid(scheme.size());
    const auto pathStart = afterScheme.indexOf('/') >= 0 ? afterScheme.indexOf('/') : afterScheme.indexOf('?');
    QByteArray authority = pathStart < 0 ? afterScheme : afterScheme.left(pathStart);
    QByteArray path = pathStart < 0 ? QByteArray("/") : afterScheme.mid(pathStart);
    if (path.startsWith('?'))
        path.prepend('/');
    if (const auto at = authority.lastIndexOf('@'); at >= 0)
        authority = authority.mid(at + 1);
    if (!splitAuthority(authority, 80, host, port)) {
        failHttp("HTTP/1.1 400 Bad Request");
        return;
    }

    // The destination closes after one answer, so the client never waits on a reused
    // connection whose next request would go to the wrong place.
    QByteArray rewritten = method + ' ' + path + ' ' + requestLine[2] + "\r\n";
    bool hasHost = false;
    for (const auto &line : lines) {
        const auto colon = line.indexOf(':');
        const QByteArray name = colon < 0 ? line : line.left(colon);
        if (isHopByHop(name))
            continue;
        hasHost = hasHost || name.trimmed().toLower() == "host";
        rewritten += line + "\r\n";
    }
    if (!hasHost)
        rewritten += "Host: " + authority + "\r\n";
    rewritten += "Connection: close\r\n\r\n";
    m_forward = rewritten + rest;
    dial(host, port);
}

// Expects the version, a method count and that many method bytes: 05 02 00 02 offers two methods
// and is complete at 4 bytes. The version was checked by the peek in onClientReadable(). An
// incomplete message stays in m_buffer until the next readyRead.
void ProxySession::readSocksGreeting()
{
    if (m_buffer.size() < 2)
        return;
    const int methods = quint8(m_buffer[1]);
    if (m_buffer.size() < 2 + methods)
        return;
    const QByteArray offered = m_buffer.mid(2, methods);
    m_buffer.remove(0, 2 + methods);
    if (!m_users.isEmpty()) {
        if (!offered.contains(kSocksUserPass)) {
            m_client->write(bytes({kSocksVersion, kSocksNoAcceptable}));
            m_stage = Stage::Closing;
            m_client->disconnectFromHost();
            return;
        }
        m_client->write(bytes({kSocksVersion, kSocksUserPass}));
        m_stage = Stage::SocksAuth;
        // The client may have sent its next message along with this one, so what is left in
        // m_buffer is tried at once.
        readSocksAuth();
        return;
    }
    if (!offered.contains(kSocksNoAuth)) {
        m_client->write(bytes({kSocksVersion, kSocksNoAcceptable}));
        m_stage = Stage::Closing;
        m_client->disconnectFromHost();
        return;
    }
    m_client->write(bytes({kSocksVersion, kSocksNoAuth}));
    m_stage = Stage::SocksRequest;
    readSocksRequest();
}

// RFC 1929: version 1, the user name and the password, each after its length byte.
void ProxySession::readSocksAuth()
{
    if (m_buffer.size() < 2)
        return;
    // Take 01 03 bob 02 pw: the name length is 3, so the password length is at index 5 and the
    // message is complete at 3 + 3 + 2 = 8 bytes. Each length is read only after the check that
    // its byte has arrived.
    const int userLength = quint8(m_buffer[1]);
    if (m_buffer.size() < 2 + userLength + 1)
        return;
    const int passwordLength = quint8(m_buffer[2 + userLength]);
    if (m_buffer.size() < 3 + userLength + passwordLength)
        return;
    const bool versionOk = m_buffer[0] == kSocksAuthVersion;
    const QByteArray username = m_buffer.mid(2, userLength);
    const QByteArray password = m_buffer.mid(3 + userLength, passwordLength);
    m_buffer.remove(0, 3 + userLength + passwordLength);
    if (!versionOk || !knownUser(username, password)) {
        m_client->write(bytes({kSocksAuthVersion, 0x01}));
        m_stage = Stage::Closing;
        m_client->disconnectFromHost();
        finishIfDone();
        return;
    }
    m_client->write(bytes({kSocksAuthVersion, 0x00}));
    m_stage = Stage::SocksRequest;
    readSocksRequest();
}

bool ProxySession::knownUser(const QByteArray &username, const QByteArray &password) const
{
    for (const auto &[name, secret] : m_users) {
        if (name == username && secret == password)
            return true;
    }
    return false;
}

// Reads version, command, a reserved byte and the address type, then the address and a two-byte
// port. Five bytes are the least that is awaited, since a host name has its length in the fifth.
void ProxySession::readSocksRequest()
{
    if (m_buffer.size() < 5)
        return;
    if (m_buffer[0] != kSocksVersion) {
        failSocks(kReplyFailure);
        return;
    }
    if (m_buffer[1] != kSocksConnect) {
        failSocks(kReplyCommandNotSupported);
        return;
    }
    const char type = m_buffer[3];
    QString host;
    qsizetype addressEnd = 0;
    if (type == 0x01) {
        addressEnd = 4 + 4;
        if (m_buffer.size() < addressEnd + 2)
            return;
        host = QHostAddress(qFromBigEndian<quint32>(m_buffer.constData() + 4)).toString();
    } else if (type == 0x04) {
        addressEnd = 4 + 16;
        if (m_buffer.size() < addressEnd + 2)
            return;
        host = QHostAddress(reinterpret_cast<const quint8 *>(m_buffer.constData() + 4)).toString();
    } else if (type == 0x03) {
        // With example.com the length is 11, the address ends at 16, and the request is complete
        // at 18 bytes.
        const int length = quint8(m_buffer[4]);
        addressEnd = 5 + length;
        if (m_buffer.size() < addressEnd + 2)
            return;
        host = QString::fromUtf8(m_buffer.mid(5, length));
        if (host.isEmpty()) {
            failSocks(kReplyHostUnreachable);
            return;
        }
    } else {
        failSocks(kReplyAddressNotSupported);
        return;
    }
    const quint16 port = qFromBigEndian<quint16>(m_buffer.constData() + addressEnd);
    m_forward = m_buffer.mid(addressEnd + 2);
    m_buffer.clear();
    dial(host, port);
}

// The real core's ip_is_private: loopback, private, link-local, multicast and unspecified.
static bool nonPublic(const QHostAddress &address)
{
    QHostAddress plain = address;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        plain = QHostAddress(v4);
    if (plain.isLoopback() || plain.isLinkLocal() || plain.isMulticast() || plain == QHostAddress(QHostAddress::AnyIPv4)
        || plain == QHostAddress(QHostAddress::AnyIPv6))
        return true;
    for (const char *subnet : {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "fc00::/7"}) {
        if (plain.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(subnet))))
            return true;
    }
    return false;
}

void ProxySession::dial(const QString &host, quint16 port)
{
    QHostAddress destination;
    if (m_refusesPrivate && destination.setAddress(host) && nonPublic(destination)) {
        // Rejected by the route: the real core has already answered the handshake by then
        // (HTTP CONNECT and SOCKS5 succeed, then the connection closes; plain HTTP gets 502).
        m_stage = Stage::Closing;
        if (m_socks)
            m_client->write(bytes({kSocksVersion, kReplySucceeded, 0x00, 0x01, 0, 0, 0, 0, 0, 0}));
        else if (m_connectMethod)
            m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        else
            m_client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        m_client->disconnectFromHost();
        finishIfDone();
        return;
    }
    m_stage = Stage::Dialling;
    // Replaces what is left of the greeting deadline, so dialling has its full 15 seconds however
    // long the handshake took.
    m_deadline.start(kDialTimeoutMs);
    m_upstream = new QTcpSocket(this);
    m_upstream->setReadBufferSize(kHighWater);
    // Without this the application-wide proxy setting would apply to the outgoing connection.
    m_upstream->setProxy(QNetworkProxy::NoProxy);
    connect(m_upstream, &QTcpSocket::connected, this, &ProxySession::onUpstreamConnected);
    // Errors are acted on here just while dialling; once the relay runs, a broken connection
    // arrives as disconnected and is handled in onClosed().
    connect(m_upstream, &QTcpSocket::errorOccurred, this, [this] {
        if (m_stage == Stage::Dialling)
            onUpstreamFailed();
    });
    connect(m_upstream, &QTcpSocket::readyRead, this, [this] {
        if (m_stage == Stage::Relaying)
            pump(m_upstream, m_client, m_totals.down);
    });
    connect(m_upstream, &QTcpSocket::disconnected, this, [this] { onClosed(m_upstream); });
    // Room in one queue restarts reading from the opposite side. pump() stops at the high-water
    // mark, and a socket whose data is already buffered may raise no further readyRead, so without
    // this the transfer could stall.
    connect(m_upstream, &QTcpSocket::bytesWritten, this, [this] {
        if (m_stage == Stage::Relaying)
            pump(m_client, m_upstream, m_totals.up);
    });
    connect(m_client, &QTcpSocket::bytesWritten, this, [this] {
        if (m_stage == Stage::Relaying)
            pump(m_upstream, m_client, m_totals.down);
    });
    QHostAddress literal;
    if (literal.setAddress(host))
        m_upstream->connectToHost(literal, port);
    else
        m_upstream->connectToHost(host, port);
}

void ProxySession::onUpstreamConnected()
{
    // The stage moves on when the client leaves or the deadline fires during the dial, and this
    // signal must then not start a relay.
    if (m_stage != Stage::Dialling)
        return;
    m_deadline.stop();
    // The reply names the local end of the outgoing connection: 4 bytes of header, 4 or 16 of
    // address and 2 of port, thus 10 bytes for IPv4 and 22 for IPv6. It is queued before
    // startRelay(), so it precedes the destination's data. A plain HTTP request gets no reply
    // here, since the destination's own answer serves.
    if (m_socks) {
        const QHostAddress bound = m_upstream->localAddress();
        QByteArray reply = bytes({kSocksVersion, kReplySucceeded, 0x00});
        bool isV4 = false;
        const quint32 v4 = bound.toIPv4Address(&isV4);
        if (isV4) {
            reply += char(0x01);
            char bytes[4];
            qToBigEndian(v4, bytes);
            reply += QByteArray(bytes, 4);
        } else {
            reply += char(0x04);
            const Q_IPV6ADDR v6 = bound.toIPv6Address();
            reply += QByteArray(reinterpret_cast<const char *>(v6.c), 16);
        }
        char portBytes[2];
        qToBigEndian(m_upstream->localPort(), portBytes);
        reply += QByteArray(portBytes, 2);
        m_client->write(reply);
    } else if (m_connectMethod) {
        m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
    }
    startRelay();
}

void ProxySession::onUpstreamFailed()
{
    const auto error = m_upstream->error();
    if (m_socks) {
        failSocks(error == QAbstractSocket::ConnectionRefusedError ? kReplyRefused : kReplyHostUnreachable);
    } else {
        failHttp(
            error == QAbstractSocket::SocketTimeoutError ? "HTTP/1.1 504 Gateway Timeout" : "HTTP/1.1 502 Bad Gateway");
    }
}

void ProxySession::startRelay()
{
    m_stage = Stage::Relaying;
    // Goes out before pump() reads more from the client, which keeps the bytes in order. For plain
    // HTTP this is the rewritten head, so the count covers what is sent and not what the client
    // wrote.
    if (!m_forward.isEmpty()) {
        m_totals.up += m_forward.size();
        m_upstream->write(m_forward);
        m_forward.clear();
    }
    // Data that arrived during the dial had its readyRead passed over, so both directions are run
    // once by hand.
    pump(m_client, m_upstream, m_totals.up);
    pump(m_upstream, m_client, m_totals.down);
    if (m_client->state() != QAbstractSocket::ConnectedState)
        onClosed(m_client);
}

// The queue is checked before each chunk, so this loop can take it past the mark by less than one
// chunk: at most 262143 + 65536 = 327679 bytes. What is not read fills the socket's limited read
// buffer, and TCP then slows the sender.
void ProxySession::pump(QTcpSocket *from, QTcpSocket *to, qint64 &counter)
{
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < kHighWater) {
        const QByteArray chunk = from->read(kChunk);
        if (chunk.isEmpty())
            break;
        to->write(chunk);
        counter += chunk.size();
    }
}

void ProxySession::onClosed(QTcpSocket *which)
{
    if (m_stage == Stage::Relaying) {
        // Whatever the closing side sent last still goes through before the other side closes.
        QTcpSocket *other = which == m_client ? m_upstream : m_client;
        qint64 &counter = which == m_client ? m_totals.up : m_totals.down;
        // The high-water mark is not applied here, because no later signal would bring the
        // remainder through.
        while (which->bytesAvailable() > 0) {
            const QByteArray chunk = which->read(kChunk);
            other->write(chunk);
            counter += chunk.size();
        }
        // Set before the disconnect, which can raise disconnected at once and lead back here; the
        // nested call must not take the relay branch again. Qt writes the other side's queue out
        // before it closes.
        m_stage = Stage::Closing;
        other->disconnectFromHost();
    } else if (which == m_client) {
        m_stage = Stage::Closing;
        if (m_upstream)
            m_upstream->abort();
    }
    finishIfDone();
}

// disconnectFromHost() closes after the queued answer is written, while a destination socket, with
// nothing left to deliver, is aborted.
void ProxySession::failHttp(const QByteArray &statusLine)
{
    m_stage = Stage::Closing;
    m_client->write(statusLine + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    m_client->disconnectFromHost();
    if (m_upstream)
        m_upstream->abort();
    finishIfDone();
}

void ProxySession::failSocks(char reply)
{
    m_stage = Stage::Closing;
    m_client->write(bytes({kSocksVersion, reply, 0x00, 0x01, 0, 0, 0, 0, 0, 0}));
    m_client->disconnectFromHost();
    if (m_upstream)
        m_upstream->abort();
    finishIfDone();
}

// Runs from socket signals, so the session is deleted through the event loop and not while one of
// its sockets is in the middle of a signal. A deadline that is already running is left as it is,
// so repeated calls do not extend it.
void ProxySession::finishIfDone()
{
    const bool clientDone = m_client->state() == QAbstractSocket::UnconnectedState;
    const bool upstreamDone = !m_upstream || m_upstream->state() == QAbstractSocket::UnconnectedState;
    if (clientDone && upstreamDone) {
        m_deadline.stop();
        deleteLater();
    } else if (m_stage == Stage::Closing && !m_deadline.isActive()) {
        // A peer that never acknowledges the close must not keep the session forever.
        m_deadline.start(kGreetingTimeoutMs);
    }
}

} // namespace standin
