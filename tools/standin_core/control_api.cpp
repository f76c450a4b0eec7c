/*
 * Serves an HTTP/1.x control interface over raw TCP sockets and pushes traffic figures to
 * WebSocket clients. Bytes arriving on a connection are parsed in onReadable, routed by handle and
 * answered through send, which also frees the connection for its next request. A connection's
 * entry in m_busy holds back further requests until the current answer is written, so answers keep
 * their order even when a latency test finishes much later. An upgrade request for /traffic leaves
 * this path and its socket passes to the WebSocket server. The traffic timer runs only between a
 * successful listen and close.
 */
#include "control_api.h"

#include "latency_probe.h"

#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>

namespace standin {

namespace {

// Bounds what is peeked while the blank line ending the head has not been found; beyond it the
// answer is 431.
constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qsizetype kMaxBody = 1024 * 1024;
// With one tick a second, the difference between two ticks can be read directly as a per-second
// rate.
constexpr int kTrafficIntervalMs = 1000;

// Builds the JSON object the error answers carry, for example {"message":"Unauthorized"}.
Json message(const char *text)
{
    Json json = Json::object();
    json["message"] = text;
    return json;
}

// Covers the statuses this code sends; a new one without a case still gives a well-formed status
// line, reading "Error".
const char *reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Error";
    }
}

// Compares without stopping at the first difference, so response times say nothing about
// how much of a guessed secret was right.
bool sameSecret(const QByteArray &given, const QByteArray &secret)
{
    // Equal sizes are also what keeps the loop below inside both arrays.
    if (given.size() != secret.size())
        return false;
    // An unequal pair of bytes leaves at least one bit set and OR never clears it: 'a' against 'b'
    // gives 3, so the result stays non-zero whatever follows.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return difference == 0;
}

std::optional<Json> parseBody(const QByteArray &body)
{
    // With exceptions turned off, malformed or empty text comes back as a discarded value instead
    // of throwing. Arrays and plain values are refused too, so callers can look up members
    // straight away.
    const Json json = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    return json;
}

bool isLoopback(const QString &listen)
{
    const QHostAddress address(listen);
    return address.isLoopback() || listen == QLatin1String("localhost");
}

} // namespace

// Keeps a reference to the caller's totals, not a copy, so they must outlive this object;
// publishTraffic reads their current values through it. Signals are wired here, but nothing is
// accepted until listen.
ControlApi::ControlApi(const CoreConfig &config, const Switches &switches, const TrafficTotals &totals, QObject *parent)
    : QObject(parent)
    , m_webSockets(QStringLiteral("corvana-standin-core"), QWebSocketServer::NonSecureMode)
    , m_totals(totals)
    , m_registry(config.outbounds)
    , m_secret(QByteArray::fromStdString(config.secret))
    , m_mode(QString::fromStdString(config.mode))
    , m_apiDelayMs(switches.apiDelayMs)
    , m_reportedDelayMs(switches.reportedDelayMs)
{
    for (const auto &mode : config.modeList)
        m_modeList << QString::fromStdString(mode);
    // Only the first mixed listener is reported by getConfigs. Without one the port stays 0 and
    // LAN access stays false.
    for (const auto &listener : config.listeners) {
        if (listener.type == "mixed") {
            m_mixedPort = quint16(listener.port);
            m_allowLan = !isLoopback(QString::fromStdString(listener.listen));
            break;
        }
    }
    connect(&m_server, &QTcpServer::newConnection, this, &ControlApi::onNewConnection);
    connect(&m_webSockets, &QWebSocketServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is drained. Clients
        // that disconnect by themselves are dropped from the list before deletion, which keeps
        // publishTraffic from writing to a dead pointer.
        while (QWebSocket *client = m_webSockets.nextPendingConnection()) {
            m_trafficClients << client;
            connect(client, &QWebSocket::disconnected, this, [this, client] {
                m_trafficClients.removeAll(client);
                client->deleteLater();
            });
        }
    });
    m_trafficTick.setInterval(kTrafficIntervalMs);
    connect(&m_trafficTick, &QTimer::timeout, this, &ControlApi::publishTraffic);
}

bool ControlApi::listen(const QHostAddress &address, quint16 port)
{
    // Many latency tests arrive at once when the client opens its node list.
    m_server.setListenBacklogSize(1024);
    if (!m_server.listen(address, port))
        return false;
    // Takes the present totals as the baseline, so the first tick does not report everything
    // counted before the start as one second's traffic.
    m_lastTotals = m_totals;
    m_trafficTick.start();
    return true;
}

void ControlApi::close()
{
    m_trafficTick.stop();
    m_server.close();
    for (QWebSocket *client : std::as_const(m_trafficClients)) {
        // Cutting the signals first stops the disconnected handler from removing entries from the
        // list while this loop walks it. That handler would also have scheduled the deletion, so
        // it is done here.
        client->disconnect(this);
        client->abort();
        client->deleteLater();
    }
    m_trafficClients.clear();
    m_webSockets.close();
    // An abort reports the disconnection at once, and that takes the socket out of m_busy:
    // walk a copy.
    const QList<QTcpSocket *> sockets = m_busy.keys();
    for (QTcpSocket *socket : sockets)
        socket->abort();
}

void ControlApi::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // The entry means the connection is open and idle. It must exist before any data is
        // handled, because onReadable treats an unknown socket as busy.
        m_busy.insert(socket, false);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_busy.remove(socket);
            socket->deleteLater();
        });
    }
}

void ControlApi::onReadable(QTcpSocket *socket)
{
    // The default of true makes sockets missing from m_busy count as busy: one already being
    // closed after its last answer may still deliver bytes, and these are ignored.
    if (m_busy.value(socket, true))
        return;
    const qint64 available = socket->bytesAvailable();
    // Peek first: a WebSocket upgrade is handed over with its handshake still unread.
    const QByteArray peeked = socket->peek(qMin<qint64>(available, kMaxHead + 4));
    const auto headEnd = peeked.indexOf("\r\n\r\n");
    // Until the head is complete nothing is consumed, so the next readyRead starts over from the
    // first byte.
    if (headEnd < 0) {
        if (available > kMaxHead)
            send(socket, {431, message("Request header too large")}, false);
        return;
    }

    // Splitting at the line feed leaves a carriage return on all but the last line, which is
    // stripped here. The request line is then taken off, leaving only headers.
    QList<QByteArray> lines = peeked.left(headEnd).split('\n');
    for (auto &line : lines)
        line = line.endsWith('\r') ? line.chopped(1) : line;
    const QList<QByteArray> requestLine = lines.takeFirst().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        socket->read(headEnd + 4);
        send(socket, {400, message("Body invalid")}, false);
        return;
    }

    Request request;
    request.method = requestLine[0];
    for (const auto &line : std::as_const(lines)) {
        const auto colon = line.indexOf(':');
        // Lines without a name before the colon are skipped. Names are lowered for lookup, and a
        // repeated header keeps its last value.
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    const QByteArray target = requestLine[1];
    const auto queryStart = target.indexOf('?');
    const QByteArray rawPath = queryStart < 0 ? target : target.left(queryStart);
    if (queryStart >= 0)
        request.query = QUrlQuery(QString::fromUtf8(target.mid(queryStart + 1)));
    // Decoding comes after the split, so an encoded slash stays inside a name:
    // /proxies/a%2Fb/delay gives "proxies", "a/b", "delay". The path "/" gives one empty segment,
    // which handle relies on.
    for (const auto &segment : rawPath.mid(rawPath.startsWith('/') ? 1 : 0).split('/'))
        request.segments << QUrl::fromPercentEncoding(segment);
    // HTTP/1.1 connections persist unless the client says close; for other 1.x versions it must
    // ask for keep-alive.
    const QByteArray connection = request.headers.value("connection").toLower();
    request.keepAlive
        = requestLine[2] == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");

    const bool upgrade = request.headers.value("upgrade").toLower() == "websocket";
    if (upgrade && request.segments == QStringList{QStringLiteral("traffic")} && request.method == "GET") {
        // The secret has to be checked before the handover, since an upgraded socket no longer
        // passes through handle. Upgrade requests for other paths or methods go on as ordinary
        // HTTP.
        if (authorized(request, true)) {
            upgradeToTraffic(socket);
            return;
        }
        socket->read(headEnd + 4);
        send(socket, {401, message("Unauthorized")}, false);
        return;
    }

    bool lengthOk = true;
    const qint64 length = request.headers.contains("content-length")
        ? request.headers.value("content-length").toLongLong(&lengthOk)
        : 0;
    // A body is delimited by Content-Length alone, and a missing one means no body. Chunked bodies
    // are refused, because their end could not be found and the remainder would be taken for the
    // next request.
    if (!lengthOk || length < 0 || request.headers.contains("transfer-encoding")) {
        socket->read(headEnd + 4);
        send(socket, {400, message("Body invalid")}, false);
        return;
    }
    if (length > kMaxBody) {
        socket->read(headEnd + 4);
        send(socket, {413, message("Body too large")}, false);
        return;
    }
    // The body is still arriving. The head stays unread and is parsed again on the next readyRead.
    if (available < headEnd + 4 + length)
        return;
    // Exactly one request is taken out; bytes of a following one remain in the socket until send
    // looks for them.
    socket->read(headEnd + 4);
    request.body = socket->read(length);

    // From here until send clears the flag, readyRead on this connection is ignored. The guarded
    // pointer matters because the peer may hang up, and the socket be deleted, during the
    // artificial delay or a latency test.
    m_busy[socket] = true;
    QPointer<QTcpSocket> guard(socket);
    if (m_apiDelayMs > 0)
        QTimer::singleShot(m_apiDelayMs, this, [this, guard, request] { handle(guard, request); });
    else
        handle(guard, request);
}

void ControlApi::upgradeToTraffic(QTcpSocket *socket)
{
    // Our handlers must go first: onReadable would otherwise compete for the handshake bytes, and
    // the disconnected handler would delete a socket that the WebSocket server is now using.
    socket->disconnect(this);
    m_busy.remove(socket);
    m_webSockets.handleConnection(socket);
}

bool ControlApi::authorized(const Request &request, bool webSocket) const
{
    // An empty secret turns the check off. On a WebSocket a token in the query decides alone, so a
    // wrong one is refused even beside a correct header.
    if (m_secret.isEmpty())
        return true;
    // Browsers cannot set headers on a WebSocket, hence the token in the query there.
    if (webSocket && request.query.hasQueryItem(QStringLiteral("token")))
        return sameSecret(request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toUtf8(), m_secret);
    const QByteArray header = request.headers.value("authorization");
    if (!header.startsWith("Bearer "))
        return false;
    return sameSecret(header.mid(7), m_secret);
}

void ControlApi::handle(QPointer<QTcpSocket> socket, const Request &request)
{
    if (!socket)
        return;
    const bool keepAlive = request.keepAlive;
    if (!authorized(request, false)) {
        send(socket, {401, message("Unauthorized")}, keepAlive);
        return;
    }
    const QStringList &path = request.segments;
    const QByteArray &method = request.method;
    const QString area = path.value(0);
    const Answer notFound{404, message("Resource not found")};
    const Answer notAllowed{405, message("Method not allowed")};

    // Branches are tried in order, and the list form of proxies comes before the named one:
    // "/proxies/" splits into "proxies" and an empty name and must give the full list.
    if (path.size() == 1 && area.isEmpty()) {
        Json hello = Json::object();
        hello["hello"] = "clash";
        send(socket, method == "GET" ? Answer{200, hello} : notAllowed, keepAlive);
    } else if (path.size() == 1 && area == QLatin1String("version")) {
        Json version = Json::object();
        version["version"] = "sing-box 1.12.0-standin";
        version["premium"] = true;
        version["meta"] = true;
        send(socket, method == "GET" ? Answer{200, version} : notAllowed, keepAlive);
    } else if (path.size() == 1 && area == QLatin1String("configs")) {
        if (method == "GET")
            send(socket, getConfigs(), keepAlive);
        else if (method == "PATCH")
            send(socket, patchConfigs(request), keepAlive);
        else if (method == "PUT")
            send(socket, {204, std::nullopt}, keepAlive); // reloading is not offered
        else
            send(socket, notAllowed, keepAlive);
    } else if (area == QLatin1String("proxies") && (path.size() == 1 || (path.size() == 2 && path[1].isEmpty()))) {
        send(socket, method == "GET" ? Answer{200, m_registry.allProxiesJson()} : notAllowed, keepAlive);
    } else if (area == QLatin1String("proxies") && path.size() == 2) {
        if (method == "GET")
            send(socket, getProxy(path[1]), keepAlive);
        else if (method == "PUT")
            send(socket, putProxy(path[1], request), keepAlive);
        else
            send(socket, notAllowed, keepAlive);
    } else if (area == QLatin1String("proxies") && path.size() == 3 && path[2] == QLatin1String("delay")) {
        if (method != "GET") {
            send(socket, notAllowed, keepAlive);
            return;
        }
        // The answer comes through the callback, possibly long after this method returns. It holds
        // the guarded socket pointer, so send drops the answer if the connection is gone by then.
        testDelay(path[1], request, [this, socket, keepAlive](Answer answer) { send(socket, answer, keepAlive); });
    } else if (area == QLatin1String("group") && path.size() == 1) {
        send(socket, method == "GET" ? Answer{200, m_registry.groupsJson()} : notAllowed, keepAlive);
    } else if (area == QLatin1String("group") && path.size() == 2) {
        send(socket, method == "GET" ? getGroup(path[1]) : notAllowed, keepAlive);
    } else {
        send(socket, notFound, keepAlive);
    }
}

void ControlApi::send(QPointer<QTcpSocket> socket, const Answer &answer, bool keepAlive)
{
    if (!socket)
        return;
    QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) + "\r\n";
    if (answer.body) {
        const QByteArray body = QByteArray::fromStdString(answer.body->dump());
        response += "Content-Type: application/json; charset=utf-8\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n";
        if (!keepAlive)
            response += "Connection: close\r\n";
        response += "\r\n" + body;
    } else {
        // Without a body no Content-Length is written, which is only valid for statuses such as
        // 204 that never have one. With another status, a client on a persistent connection would
        // wait for the end of the body.
        if (!keepAlive)
            response += "Connection: close\r\n";
        response += "\r\n";
    }
    socket->write(response);
    if (!keepAlive) {
        // Removing the entry first makes onReadable ignore whatever the peer still sends while the
        // written answer is flushed and the connection closes.
        m_busy.remove(socket);
        socket->disconnectFromHost();
        return;
    }
    // A connection the peer closed meanwhile is gone from m_busy and must stay gone.
    const auto entry = m_busy.find(socket);
    if (entry == m_busy.end())
        return;
    *entry = false;
    // A readyRead that came while the connection was busy was ignored and will not be repeated for
    // the same bytes, so a waiting request has to be picked up here. Going through the event loop
    // keeps a run of queued requests from nesting send and onReadable ever deeper.
    if (socket->bytesAvailable() > 0) {
        QTimer::singleShot(0, this, [this, guard = QPointer<QTcpSocket>(socket)] {
            if (guard)
                onReadable(guard);
        });
    }
}

ControlApi::Answer ControlApi::getConfigs() const
{
    Json json = Json::object();
    json["port"] = 0;
    json["socks-port"] = 0;
    json["redir-port"] = 0;
    json["tproxy-port"] = 0;
    json["mixed-port"] = m_mixedPort;
    json["allow-lan"] = m_allowLan;
    json["bind-address"] = "*";
    json["mode"] = m_mode.toStdString();
    Json modes = Json::array();
    for (const auto &mode : m_modeList)
        modes.push_back(mode.toStdString());
    json["mode-list"] = std::move(modes);
    json["log-level"] = "warn";
    json["ipv6"] = false;
    json["tun"] = nullptr;
    return {200, json};
}

ControlApi::Answer ControlApi::patchConfigs(const Request &request)
{
    const auto body = parseBody(request.body);
    if (!body)
        return {400, message("Body invalid")};
    // Only the mode can be changed; other members are accepted and ignored. The match ignores case
    // but stores the configured spelling, so "GLOBAL" selects a listed "global". An unlisted mode
    // leaves the current one in place and still gets 204.
    if (const auto it = body->find("mode"); it != body->end() && it->is_string()) {
        const QString wanted = QString::fromStdString(it->get<std::string>());
        for (const auto &mode : std::as_const(m_modeList)) {
            if (mode.compare(wanted, Qt::CaseInsensitive) == 0) {
                m_mode = mode;
                break;
            }
        }
    }
    return {204, std::nullopt};
}

ControlApi::Answer ControlApi::getProxy(const QString &name) const
{
    const auto *proxy = m_registry.find(name);
    if (!proxy)
        return {404, message("Resource not found")};
    return {200, m_registry.proxyJson(*proxy)};
}

ControlApi::Answer ControlApi::putProxy(const QString &name, const Request &request)
{
    const auto body = parseBody(request.body);
    // The presence test must come first: indexing a constant JSON object with a missing key is
    // undefined.
    if (!body || !body->contains("name") || !(*body)["name"].is_string())
        return {400, message("Body invalid")};
    switch (m_registry.select(name, QString::fromStdString((*body)["name"].get<std::string>()))) {
    case ProxyRegistry::Selection::Done:
        return {204, std::nullopt};
    case ProxyRegistry::Selection::UnknownGroup:
        return {404, message("Resource not found")};
    case ProxyRegistry::Selection::NotSelector:
        return {400, message("Must be a Selector")};
    case ProxyRegistry::Selection::NotMember:
        break;
    }
    return {400, message("Selector update error: not found")};
}

// Calls done at once for bad input, a fixed delay or a target that cannot be probed, otherwise
// when the probe reports. Callers must cope with both.
void ControlApi::testDelay(const QString &name, const Request &request, std::function<void(Answer)> done)
{
    const auto *proxy = m_registry.find(name);
    if (!proxy) {
        done({404, message("Resource not found")});
        return;
    }
    bool ok = false;
    const int timeoutMs = request.query.queryItemValue(QStringLiteral("timeout")).toInt(&ok);
    // The real core reads the time-out as a 16-bit number of milliseconds.
    if (!ok || timeoutMs <= 0 || timeoutMs > 32767) {
        done({400, message("Body invalid")});
        return;
    }
    // The tags are copied because finish may run much later and should not depend on pointers into
    // the registry.
    const QString tag = proxy->tag;
    const auto *target = m_registry.resolve(tag);
    const QString targetTag = target ? target->tag : QString();
    auto finish = [this, tag, targetTag, done](LatencyProbe::Outcome outcome, int delay, const QString &) {
        // The result is recorded under the requested tag and, if that resolved to a different
        // outbound, under that one as well. The comparison avoids recording twice for a plain
        // outbound.
        m_registry.recordDelay(tag, delay);
        if (!targetTag.isEmpty() && targetTag != tag)
            m_registry.recordDelay(targetTag, delay);
        if (outcome == LatencyProbe::Outcome::Connected) {
            Json json = Json::object();
            json["delay"] = delay;
            done({200, json});
        } else if (outcome == LatencyProbe::Outcome::TimedOut) {
            done({504, message("Timeout")});
        } else {
            done({503, message("An error occurred in the delay test")});
        }
    };

    // A configured delay replaces the measurement altogether, even for a target of type "block",
    // but only after the name and time-out have been checked.
    if (m_reportedDelayMs) {
        finish(LatencyProbe::Outcome::Connected, *m_reportedDelayMs, {});
        return;
    }
    if (!target || target->type == QLatin1String("block")) {
        finish(LatencyProbe::Outcome::Failed, 0, {});
        return;
    }
    QString host = target->server;
    quint16 port = target->port;
    if (target->type == QLatin1String("direct")) {
        // Leaving directly, the test reaches the test URL's own server.
        const QUrl url(request.query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded));
        host = url.host();
        // An explicit port in the URL wins; otherwise https gives 443 and anything else 80. A
        // missing or unusable URL leaves the host empty and ends as a failure below.
        port = quint16(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
    }
    if (host.isEmpty() || port == 0) {
        finish(LatencyProbe::Outcome::Failed, 0, {});
        return;
    }
    LatencyProbe::start(host, port, timeoutMs, this, finish);
}

ControlApi::Answer ControlApi::getGroup(const QString &name) const
{
    const auto *proxy = m_registry.find(name);
    if (!proxy || !m_registry.isGroup(*proxy))
        return {404, message("Resource not found")};
    return {200, m_registry.proxyJson(*proxy)};
}

void ControlApi::publishTraffic()
{
    const qint64 up = m_totals.up - m_lastTotals.up;
    const qint64 down = m_totals.down - m_lastTotals.down;
    // The baseline moves on even with nobody listening, so a new client sees only the latest
    // interval. Totals of 1000 and then 1500 are sent as 500.
    m_lastTotals = m_totals;
    if (m_trafficClients.isEmpty())
        return;
    Json json = Json::object();
    json["up"] = up;
    json["down"] = down;
    const QString text = QString::fromStdString(json.dump());
    for (QWebSocket *client : std::as_const(m_trafficClients))
        client->sendTextMessage(text);
}

} // namespace standin
