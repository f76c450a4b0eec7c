/*
 * Talks to the core's local control API over HTTP and one WebSocket. Calls that read go through
 * getJson, where a failed request or an unreadable answer becomes no value; calls that change
 * something go through sendJson, where a failure is thrown to the caller. Both build their request
 * in controllerRequest from an endpoint fetched at that moment. The traffic stream lives in
 * m_traffic, and replacing, losing or closing it runs through dropTrafficSocket, which detaches
 * the handlers first so that one socket announces its end at most once.
 */
#include "services/singbox/clash_api.h"

#include "base/app_logger.h"
#include "base/json_read.h"
#include "base/log_tags.h"
#include "services/singbox/controller_http.h"
#include "services/singbox/core_constants.h"

#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>
#include <QWebSocket>

#include <qcoro/qcorowebsocket.h>

#include <cmath>

namespace corvana {

namespace {

QByteArray selectorName()
{
    return QByteArray(core::kSelectorTag);
}

// Names are free text from the panel, so characters with a meaning in a URI are escaped too: "A/B
// 1" becomes "A%2FB%201" and stays one path segment.
QByteArray uriComponent(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

QString bodyText(const QByteArray &body)
{
    // A decoder object rather than QString::fromUtf8, which would put replacement characters in
    // place of bad bytes without telling. The exception ends in getJson's catch block and becomes
    // no value.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        throw ControllerHttpError(QStringLiteral("answer is not UTF-8 text"));
    return text;
}

// Reads a counter without ever failing: a missing member or one that is not a number gives 0, and
// a fraction is cut towards zero, so 12.9 gives 12. The finite check stands before the cast
// because converting an infinite or NaN double to an integer is undefined.
qint64 integerMember(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return 0;
    if (it->is_number_float()) {
        const double value = it->get<double>();
        return std::isfinite(value) ? qint64(std::trunc(value)) : 0;
    }
    return it->get<qint64>();
}

} // namespace

SingboxClashApi::SingboxClashApi(std::function<ControllerEndpoint()> endpoint, QObject *parent)
    : SingboxClashApi(std::move(endpoint), Timings{}, parent)
{ }

SingboxClashApi::SingboxClashApi(std::function<ControllerEndpoint()> endpoint, Timings timings, QObject *parent)
    : QObject(parent)
    , m_endpoint(std::move(endpoint))
    , m_timings(timings)
{ }

SingboxClashApi::~SingboxClashApi()
{
    if (m_traffic)
        m_traffic->abort();
    // abort can run the disconnected handler, which clears m_traffic through dropTrafficSocket, so
    // the pointer is read afresh here. Deleting null does nothing.
    delete m_traffic.data();
}

QByteArray SingboxClashApi::proxyPath(const QString &name)
{
    return "/proxies/" + uriComponent(name);
}

std::optional<std::pair<qint64, qint64>> SingboxClashApi::parseTraffic(const QByteArray &message)
{
    // The core's answers are read like any outside JSON: nothing nested past the limit.
    if (!json::nestingWithin(std::string_view(message.constData(), std::size_t(message.size()))))
        return std::nullopt;
    // The last argument turns parser exceptions off: broken text gives a discarded value, which
    // the object test below rejects. {"up":120,"down":4096} gives (120, 4096), and an object
    // without these members gives (0, 0).
    const nlohmann::json value
        = nlohmann::json::parse(message.constData(), message.constData() + message.size(), nullptr, false);
    if (!value.is_object())
        return std::nullopt;
    return std::pair{integerMember(value, "up"), integerMember(value, "down")};
}

namespace {

// Shared by reads and writes so that both address the core and authenticate in the same way. An
// empty secret means no Authorization header at all, matching a core started without one.
ControllerHttp::Request controllerRequest(
    const ControllerEndpoint &endpoint, QByteArray method, QByteArray target, int headTimeoutMs)
{
    ControllerHttp::Request request;
    const auto [host, port] = ControllerHttp::splitAddress(endpoint.address);
    request.method = std::move(method);
    request.host = host;
    request.port = port;
    request.target = std::move(target);
    request.headTimeoutMs = headTimeoutMs;
    if (!endpoint.secret.isEmpty())
        request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + endpoint.secret.toUtf8()});
    return request;
}

} // namespace

// The common path of the reading calls. Transport errors and a body that is not UTF-8 are logged
// and swallowed; text nested too deeply or not JSON gives no value without a log line. A literal
// JSON null counts as a value, which is why callers still test is_object.
QCoro::Task<std::optional<nlohmann::json>> SingboxClashApi::getJson(
    QByteArray target, QString failureContext, int headTimeoutMs)
{
    // Fetched once per call, so the address in the log is the one that was dialled even if the
    // endpoint changes during the await.
    const ControllerEndpoint endpoint = m_endpoint();
    const QString uri = QStringLiteral("http://") + endpoint.address + QString::fromUtf8(target);
    QString text;
    try {
        // A headTimeoutMs of 0, the default argument, selects the usual request limit.
        ControllerHttp::Request request = controllerRequest(
            endpoint, QByteArrayLiteral("GET"), target, headTimeoutMs > 0 ? headTimeoutMs : m_timings.requestMs);
        const ControllerResponse response = co_await ControllerHttp::send(std::move(request));
        text = bodyText(response.body);
    } catch (const std::exception &error) {
        const QString reason = QString::fromUtf8(error.what());
        appLogger().e(log_tag::kClashApi + QStringLiteral("GET ") + uri + QStringLiteral(" FAILED: ") + reason);
        appLogger().d(failureContext + QStringLiteral(" failed: ") + reason);
        co_return std::nullopt;
    }
    const std::string body = text.toStdString();
    if (!json::nestingWithin(body))
        co_return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded())
        co_return std::nullopt;
    co_return value;
}

// The common path of the changing calls: returns only after a 2xx answer and throws otherwise,
// whether the connection failed or the core said no.
QCoro::Task<> SingboxClashApi::sendJson(QByteArray method, QByteArray target, nlohmann::json body, bool logFailure)
{
    const ControllerEndpoint endpoint = m_endpoint();
    const QString uri = QStringLiteral("http://") + endpoint.address + QString::fromUtf8(target);
    // The method is copied, not moved, because the failure log below still names it.
    ControllerHttp::Request request = controllerRequest(endpoint, method, target, m_timings.requestMs);
    request.body = QByteArray::fromStdString(body.dump());
    request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    try {
        const ControllerResponse response = co_await ControllerHttp::send(std::move(request));
        // The core refuses an unknown member or mode with 4xx; reporting that as done would
        // leave the screen showing a choice the core never made.
        if (response.status < 200 || response.status > 299) {
            const std::string body = response.body.toStdString();
            // A body nested past the limit is replaced by a null value, so the object test fails
            // and the raw text is reported instead.
            const nlohmann::json answer
                = json::nestingWithin(body) ? nlohmann::json::parse(body, nullptr, false) : nlohmann::json();
            // Prefers the core's own "message" text; otherwise the first 200 characters of the
            // body, which keeps a long answer out of the log.
            const QString message = answer.is_object() && answer.contains("message") && answer["message"].is_string()
                ? QString::fromStdString(answer["message"].get<std::string>())
                : QString::fromUtf8(response.body).left(200);
            // Thrown inside the try block on purpose: a refused request and a broken connection
            // then share the logging and rethrow below.
            throw ControllerHttpError(QStringLiteral("HTTP %1: %2").arg(response.status).arg(message));
        }
    } catch (const std::exception &error) {
        if (logFailure)
            appLogger().e(log_tag::kClashApi + QString::fromUtf8(method) + QLatin1Char(' ') + uri
                + QStringLiteral(" FAILED: ") + QString::fromUtf8(error.what()));
        // A bare throw passes on the original exception object, so callers can still tell the
        // types apart.
        throw;
    }
}

QCoro::Task<> SingboxClashApi::switchNode(QString name)
{
    appLogger().d(log_tag::kSingboxClashApi + QStringLiteral("switchNode: \"") + name + QStringLiteral("\", clashApi=")
        + m_endpoint().address);
    nlohmann::json body = nlohmann::json::object();
    body["name"] = name.toStdString();
    co_await sendJson(QByteArrayLiteral("PUT"), proxyPath(QString::fromUtf8(selectorName())), std::move(body), true);
    appLogger().d(log_tag::kSingboxClashApi + QStringLiteral("switchNode completed"));
}

// The wait for the answer's head is the larger of the usual limit and the test's own time-out plus
// one second. With a requestMs of 3000, a timeoutMs of 5000 waits up to 6000 ms, while 1000 still
// waits 3000 ms.
QCoro::Task<std::optional<int>> SingboxClashApi::measureNodeLatencyViaClashApi(QString name, int timeoutMs)
{
    const QByteArray target = proxyPath(name) + "/delay?timeout=" + QByteArray::number(timeoutMs)
        + "&url=" + uriComponent(QString::fromLatin1(core::kConnectivityCheckUrl));
    // The core answers only when its own test is over, so the answer may take as long as the
    // test's time-out; the usual request limit would cut every slow node short.
    const int headTimeout = std::max(m_timings.requestMs, timeoutMs + 1000);
    const auto answer = co_await getJson(
        target, QStringLiteral("measureNodeLatencyViaClashApi(") + name + QLatin1Char(')'), headTimeout);
    if (!answer || !answer->is_object())
        co_return std::nullopt;
    const auto delay = answer->find("delay");
    if (delay == answer->end() || !delay->is_number_integer())
        co_return std::nullopt;
    co_return delay->get<int>();
}

QCoro::Task<std::optional<int>> SingboxClashApi::fetchNodeCachedLatency(QString name)
{
    const auto answer
        = co_await getJson(proxyPath(name), QStringLiteral("fetchNodeCachedLatency(") + name + QLatin1Char(')'));
    if (!answer || !answer->is_object())
        co_return std::nullopt;
    const auto history = answer->find("history");
    if (history == answer->end() || !history->is_array() || history->empty())
        co_return std::nullopt;
    // The last entry is taken as the latest test. If the history ends in delays 80 and 0, the
    // result is no value rather than the older 80, since a delay of 0 or less is not a success.
    const nlohmann::json &last = history->back();
    if (!last.is_object())
        co_return std::nullopt;
    const auto delay = last.find("delay");
    if (delay == last.end() || !delay->is_number_integer() || delay->get<long long>() <= 0)
        co_return std::nullopt;
    co_return delay->get<int>();
}

QCoro::Task<std::optional<nlohmann::json>> SingboxClashApi::fetchGroupInfo()
{
    const QString selector = QString::fromUtf8(selectorName());
    auto answer = co_await getJson(
        "/group/" + uriComponent(selector), QStringLiteral("fetchGroupInfo(") + selector + QLatin1Char(')'));
    if (!answer || !answer->is_object())
        co_return std::nullopt;
    co_return answer;
}

QCoro::Task<std::optional<nlohmann::json>> SingboxClashApi::fetchClashConfig()
{
    auto answer = co_await getJson(QByteArrayLiteral("/configs"), QStringLiteral("fetchClashConfig"));
    if (!answer || !answer->is_object())
        co_return std::nullopt;
    co_return answer;
}

// A failure is not logged here, only thrown, so reporting it is up to the caller.
QCoro::Task<> SingboxClashApi::setClashMode(QString mode)
{
    nlohmann::json body = nlohmann::json::object();
    body["mode"] = mode.toStdString();
    co_await sendJson(QByteArrayLiteral("PATCH"), QByteArrayLiteral("/configs"), std::move(body), false);
}

// The order matters. Handlers are detached before abort, whose disconnected signal would otherwise
// re-enter this method; m_traffic is cleared only if it still points at this socket; deleteLater
// is used because the call may come from one of the socket's own signals. trafficEnded is emitted
// last, when a receiver can already subscribe again.
void SingboxClashApi::dropTrafficSocket(QWebSocket *socket, bool announce)
{
    if (!socket)
        return;
    socket->disconnect(this);
    if (m_traffic == socket)
        m_traffic.clear();
    socket->abort();
    socket->deleteLater();
    if (announce)
        emit trafficEnded();
}

QCoro::Task<> SingboxClashApi::subscribeTraffic()
{
    dropTrafficSocket(m_traffic, true);

    const ControllerEndpoint endpoint = m_endpoint();
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setProxy(QNetworkProxy::NoProxy);
    // Stored before the await so that closeTraffic or another subscribeTraffic can find and drop a
    // socket that is still connecting.
    m_traffic = socket;
    QNetworkRequest request(QUrl(QStringLiteral("ws://") + endpoint.address + QStringLiteral("/traffic")));
    if (!endpoint.secret.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + endpoint.secret.toUtf8());

    // Tells after the await whether the socket still exists. It is tested before m_traffic because
    // the destructor deletes the socket: a null guard ends the coroutine without reading a member.
    QPointer<QWebSocket> guard(socket);
    const bool opened = co_await qCoro(socket).open(request, std::chrono::milliseconds(m_timings.trafficConnectMs));
    if (!guard || m_traffic != guard)
        co_return; // replaced or closed while connecting
    // A failed open with no specific socket error is logged as a time-out.
    if (!opened) {
        appLogger().d(log_tag::kClashApi + QStringLiteral("traffic ws error: ")
            + (socket->error() == QAbstractSocket::UnknownSocketError ? QStringLiteral("connection timed out")
                                                                      : socket->errorString()));
        dropTrafficSocket(socket, true);
        co_return;
    }
    // Handlers are attached only once the socket is open, so a failed connect is reported by the
    // branch above alone. Messages that parseTraffic cannot read are skipped and the stream goes
    // on.
    connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &message) {
        if (const auto pair = parseTraffic(message.toUtf8()))
            emit trafficReceived(pair->first, pair->second);
    });
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
        [this, socket](QAbstractSocket::SocketError) {
            appLogger().d(log_tag::kClashApi + QStringLiteral("traffic ws error: ") + socket->errorString());
            dropTrafficSocket(socket, true);
        });
    // An error and a disconnect can both follow one failure; whichever handler runs first detaches
    // the other.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { dropTrafficSocket(socket, true); });
}

// Closing on request emits no trafficEnded, unlike a replaced or failed stream.
void SingboxClashApi::closeTraffic()
{
    dropTrafficSocket(m_traffic, false);
}

} // namespace corvana
