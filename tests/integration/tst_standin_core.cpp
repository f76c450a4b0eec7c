// The stand-in proxy core as the client meets it: a separate process spoken to over real
// sockets on 127.0.0.1. Every destination the tests reach through it is local as well.

#include "support/free_ports.h"
#include "support/local_http_server.h"
#include "support/process_teardown.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebSocket>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using Json = nlohmann::ordered_json;
using corvana::test::LocalHttpServer;

namespace {

const QString kCore = QStringLiteral(CORVANA_STANDIN_CORE);
const QString kData = QStringLiteral(CORVANA_SOURCE_DIR "/tests/data/standin/");
// Tag of the selector that is outbound 0 in the fixture; proxiesAndGroups compares its member list
// against that index. Sent in a URL it has to pass through encoded() first.
const QString kSelector = QStringLiteral("节点选择");

// The result of one finished command. When the process does not start, overruns its time limit or
// crashes, exitCode stays -1 and both texts stay empty, so a comparison with 0 or 1 fails in those
// cases as well.
struct RunResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs one command to its end and collects its output. It blocks without turning the event loop,
// so servers living in this process cannot answer while it waits; use RunningCore where the core
// has to talk to them. An accepted `run` does not end by itself, so it would use up the 30 seconds
// and come back as -1.
RunResult runCore(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(kCore, args);
    RunResult result;
    // The order of the checks matters: the exit status means something only once the process has
    // finished. After a timeout the early return destroys the QProcess, which kills the child, so
    // no core is left behind.
    if (!process.waitForStarted(10000) || !process.waitForFinished(30000)
        || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Trims the text before splitting, so a final newline does not yield an empty last line: "a\nFATAL
// b\n" gives "FATAL b". Empty output still splits into one empty element, so last() has something
// to return and the result is an empty string.
QString lastLine(const QByteArray &text)
{
    const QList<QByteArray> lines = text.trimmed().split('\n');
    return QString::fromUtf8(lines.last().trimmed());
}

// A loopback port whose accept queue is full: connection attempts get no answer at all, the way
// a dead server looks from outside.
class Blackhole
{
public:
    // Leaves m_full false when a socket call fails or the queue never fills. A constructor has no
    // result to return, so the caller has to check ready() before it uses the port.
    Blackhole()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // The zeroed address asks the system for a free port, and getsockname then writes the
        // chosen one back into the same structure. The backlog of 0 keeps the accept queue as
        // short as the system allows, so a few connections are enough to fill it.
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_listener, 0) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // Fill the queue until a connection attempt stays unanswered.
        for (int i = 0; i < 16; ++i) {
            // Non-blocking, so connect returns at once and the poll below decides the outcome. A
            // blocking connect to a full queue would hang the constructor for the system's own
            // connect timeout.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr *>(&address), length);
            // A pending connect becomes writable once it succeeds or fails. A poll result of 0
            // therefore means 300 ms went by with no answer, which is the state wanted; that
            // socket is closed and the loop ends. An attempt that was answered is kept as a filler
            // and the next one is tried, up to 16.
            pollfd wait{fd, POLLOUT, 0};
            if (::poll(&wait, 1, 300) == 0) {
                ::close(fd);
                m_full = true;
                return;
            }
            m_fillers.push_back(fd);
        }
    }
    // Runs on the failed paths too: the filler list may be empty, and the listener is closed only
    // if its descriptor is valid.
    ~Blackhole()
    {
        for (int fd : m_fillers)
            ::close(fd);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    // The port can be set while the queue is not full, so a nonzero port() is no substitute for
    // this check.
    [[nodiscard]] bool ready() const { return m_full; }
    [[nodiscard]] quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    bool m_full = false;
    std::vector<int> m_fillers;
};

struct HttpAnswer
{
    int status = 0;
    QByteArray head;
    QByteArray body;
    // Parses without exceptions: an empty or malformed body gives a discarded value instead of
    // throwing, and the caller's checks on the content decide the test.
    [[nodiscard]] Json json() const { return Json::parse(body.toStdString(), nullptr, false); }
};

// Reads one HTTP answer from `socket` (its Content-Length, or up to the close), letting the
// event loop run meanwhile so in-process servers keep answering.
HttpAnswer readAnswer(QTcpSocket &socket, QByteArray buffer = {}, int timeoutMs = 10000)
{
    // The `buffer` argument can carry bytes already taken off the socket; parsing treats them as
    // the start of the answer. On a timeout before the blank line the result keeps status 0, which
    // no caller expects.
    HttpAnswer answer;
    qsizetype headEnd = -1;
    // -1 means no length is known, which is different from a length of 0: the first waits for the
    // close, the second ends the answer right after the blank line.
    qint64 length = -1;
    // Called again and again by qWaitFor, so it appends what has arrived and parses the head only
    // once, on the pass where the blank line first shows up. The later passes just compare sizes.
    auto complete = [&] {
        buffer += socket.readAll();
        if (headEnd < 0) {
            headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return false;
            answer.head = buffer.left(headEnd);
            // In "HTTP/1.1 200 OK" the version and the space take 9 characters, so the three from
            // index 9 on are the status. Anything that is not a number there turns into 0.
            answer.status = answer.head.mid(9, 3).toInt();
            // Splitting at the line feed leaves a carriage return at the end of each line but the
            // last; trimmed() removes it before the number is read. The name is compared in lower
            // case because header names ignore case, and its 15 characters include the colon.
            for (const auto &line : answer.head.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // A 204 has no body by definition and may come without a Content-Length. Without this
            // line such an answer would be complete only once the peer closed the connection.
            if (answer.status == 204)
                length = 0;
        }
        // The 4 is the blank line's "\r\n\r\n", which headEnd points at. With a head of 100 bytes
        // and a length of 20, the answer is complete at 124 bytes.
        if (length >= 0)
            return buffer.size() >= headEnd + 4 + length;
        // Without a length the close is the only end marker. The readAll at the top of the lambda
        // has already run in this pass, so the data that came with the close is in the buffer.
        return socket.state() == QAbstractSocket::UnconnectedState;
    };
    // A partial answer keeps what arrived and fails the caller's checks.
    [[maybe_unused]] const bool done = QTest::qWaitFor(complete, timeoutMs);
    // With a known length, bytes beyond it are cut off; without one, whatever follows the blank
    // line is the body. If no head arrived, the body stays empty as well.
    if (headEnd >= 0)
        answer.body = length >= 0 ? buffer.mid(headEnd + 4, length) : buffer.mid(headEnd + 4);
    return answer;
}

// Reads the answer to a CONNECT: a tunnel's 2xx answer has no body and the connection stays
// open, so it ends at its blank line (what follows belongs to the tunnel and is kept in body).
HttpAnswer readConnectAnswer(QTcpSocket &socket)
{
    // The callers look at the status and then go on with readAnswer or readExactly on the same
    // socket. That works because the local destinations say nothing until a request is sent, so no
    // tunnel bytes are expected in `body` at this point.
    HttpAnswer answer;
    QByteArray buffer;
    qsizetype headEnd = -1;
    [[maybe_unused]] const bool complete = QTest::qWaitFor(
        [&] {
            buffer += socket.readAll();
            headEnd = buffer.indexOf("\r\n\r\n");
            // A close ends the wait too, so a core that hangs up without answering fails the test
            // right away instead of after ten seconds.
            return headEnd >= 0 || socket.state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    if (headEnd < 0)
        return answer;
    answer.head = buffer.left(headEnd);
    answer.status = answer.head.mid(9, 3).toInt();
    answer.body = buffer.mid(headEnd + 4);
    return answer;
}

// A socket that asked a loopback port in the ephemeral range while nothing listened there
// can end up connected to itself (TCP simultaneous open) and would then hold the very port
// the core is about to bind.
bool connectedToItself(const QTcpSocket &socket)
{
    return socket.state() == QAbstractSocket::ConnectedState && socket.localPort() == socket.peerPort()
        && socket.localAddress() == socket.peerAddress();
}

// Keeps any application or system proxy out of the way, then retries until the connection stands
// or ten seconds are over. Both the test's own proxy clients and the control API calls go through
// here, so a slow listener does not fail them at once.
bool connectTo(QTcpSocket &socket, const QHostAddress &address, quint16 port)
{
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(address, port);
    // A refused attempt is tried again until the deadline; the last error stays on the socket
    // for the failure message.
    return QTest::qWaitFor(
        [&] {
            // abort() puts the socket back into the unconnected state immediately, so the check
            // just below starts a new attempt in the same pass and the port it was holding is
            // released.
            if (connectedToItself(socket))
                socket.abort();
            if (socket.state() == QAbstractSocket::UnconnectedState)
                socket.connectToHost(address, port);
            return socket.state() == QAbstractSocket::ConnectedState && !connectedToItself(socket);
        },
        10000);
}

// Reads exactly `count` bytes.
QByteArray readExactly(QTcpSocket &socket, qsizetype count)
{
    // Returns fewer bytes than asked when five seconds pass without them, so the caller's
    // comparison fails on the short value.
    QByteArray data;
    [[maybe_unused]] const bool complete = QTest::qWaitFor(
        [&] {
            // Asks only for what is still missing, so bytes after the wanted ones stay in the
            // socket for the next read. The SOCKS5 steps depend on this, because the reply and the
            // first tunnel bytes share one stream.
            data += socket.read(count - data.size());
            return data.size() == count;
        },
        5000);
    return data;
}

// One configuration on disk: the client's document with local rule sets compiled beside it.
class Workspace
{
public:
    // Compiles the rule sets with the core itself, then loads the fixture. If the fixture cannot
    // be read, the text is empty and Json::parse throws, so the test stops here rather than
    // running with an empty document.
    Workspace()
    {
        for (const auto name : {"geoip-cn", "geosite-cn"}) {
            const QString out = path(QString::fromLatin1(name) + QStringLiteral(".srs"));
            // An explicit output path puts the binary in the temporary directory; by default it
            // would land beside the source, which here is the shared test data.
            runCore({QStringLiteral("rule-set"), QStringLiteral("compile"), QStringLiteral("--output"), out,
                kData + QString::fromLatin1(name) + QStringLiteral(".json")});
        }
        QFile fixture(kData + QStringLiteral("client_document.json"));
        fixture.open(QIODevice::ReadOnly);
        // The fixture cannot know the temporary directory, so it carries a marker that is replaced
        // in the raw text, before parsing. Paths built on the marker then point at the files
        // compiled above.
        const QByteArray text = fixture.readAll().replace("@DATA_DIR@", m_dir.path().toUtf8());
        m_document = Json::parse(text.toStdString());
    }

    [[nodiscard]] QString path(const QString &name) const { return m_dir.filePath(name); }
    [[nodiscard]] QString configPath() const { return path(QStringLiteral("config.json")); }
    [[nodiscard]] QString dir() const { return m_dir.path(); }
    // Handed out for editing. Changes stay in memory until write() is called.
    Json &document() { return m_document; }

    // Points the mixed inbound and the controller at free loopback ports.
    void useFreePorts(const QString &secret = QString())
    {
        // Both from one held run, so the two can never come out as the same port.
        const int first = corvana::test::freePortRun(2);
        // The run is two neighbouring ports: if it starts at 40000, the inbound gets 40000 and the
        // controller 40001. The members keep the numbers so that tests and RunningCore know where
        // to connect.
        mixedPort = quint16(first);
        controllerPort = quint16(first + 1);
        // Addresses the mixed inbound by position, so this relies on it being the first one. The
        // "tun mode" patch inserts another inbound in front of it and would break that if the two
        // were combined.
        m_document["inbounds"][0]["listen_port"] = mixedPort;
        auto &clashApi = m_document["experimental"]["clash_api"];
        clashApi["external_controller"] = "127.0.0.1:" + std::to_string(controllerPort);
        // Without a secret the member is not written at all; an empty string is not stored in its
        // place.
        if (!secret.isEmpty())
            clashApi["secret"] = secret.toStdString();
    }

    // Redirects a node to an address the test controls. A tag that matches no outbound changes
    // nothing and reports nothing, so a mistyped tag leaves the fixture's own server in place.
    void setNode(const std::string &tag, const std::string &server, quint16 port)
    {
        for (auto &outbound : m_document["outbounds"]) {
            if (outbound["tag"] == tag) {
                outbound["server"] = server;
                outbound["server_port"] = port;
            }
        }
    }

    // Has to run before the core starts and again after any later edit that should count. A raw
    // text replaces the document completely, which is how the tests get malformed JSON onto the
    // disk.
    void write(const QByteArray &raw = {}) const
    {
        QFile file(configPath());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // Tests for null and not for empty: the default argument is null and selects the document,
        // while an empty but non-null array would be written as an empty file.
        file.write(raw.isNull() ? QByteArray::fromStdString(m_document.dump(2)) : raw);
    }

    // Puts the switches next to config.json. No command line in these tests names this file, so
    // both its name and its place in the configuration's directory are part of what the core has
    // to agree on.
    void writeSwitches(const Json &switches) const
    {
        QFile file(path(QStringLiteral("standin-switches.json")));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QByteArray::fromStdString(switches.dump()));
    }

    // Both are 0 until useFreePorts() runs. RunningCore copies the controller port when it starts,
    // so the ports have to be settled by then.
    quint16 mixedPort = 0;
    quint16 controllerPort = 0;

private:
    // Deletes the directory with everything in it on destruction. Tests declare the workspace
    // before the core, and since locals are destroyed in reverse order, the core is stopped while
    // its files still exist.
    QTemporaryDir m_dir;
    Json m_document;
};

// One `run` of the stand-in, stopped with SIGTERM when it goes out of scope.
class RunningCore
{
public:
    // Returns true only when the controller accepts a connection and the process is still alive.
    // The caller must have written the configuration already, with a controller port from
    // useFreePorts().
    bool start(const Workspace &workspace, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        m_port = workspace.controllerPort;
        m_process.setProcessEnvironment(env);
        m_process.start(kCore, {QStringLiteral("run"), QStringLiteral("-c"), workspace.configPath()});
        if (!m_process.waitForStarted(10000))
            return false;
        // Ready once the controller accepts connections. The probe comes from 127.0.0.2: from
        // 127.0.0.1 the system may hand it the controller's own port as its source while the
        // core is not listening yet, and the core's listen then fails on a port in use.
        const bool ready = QTest::qWaitFor(
                               [&] {
                                   // Returning true for a dead process only ends the wait early.
                                   // The state check after the wait then turns the result into a
                                   // failure, so a core that exits at once is reported without
                                   // using up the ten seconds.
                                   if (m_process.state() != QProcess::Running)
                                       return true;
                                   // A new socket for each attempt, since a failed one would need
                                   // resetting, and its destructor closes the connection that
                                   // succeeded. No request is sent on it.
                                   QTcpSocket probe;
                                   probe.setProxy(QNetworkProxy::NoProxy);
                                   if (!probe.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0))
                                       return false;
                                   probe.connectToHost(QHostAddress::LocalHost, m_port);
                                   return probe.waitForConnected(200);
                               },
                               10000)
            && m_process.state() == QProcess::Running;
        // The core's own error text goes into the test log here, because the caller sees nothing
        // but a false result.
        if (!ready)
            qWarning().noquote() << "the stand-in core did not come up:" << m_process.readAllStandardError();
        return ready;
    }

    ~RunningCore() { corvana::test::stopProcess(m_process); }

    // One control-API exchange on a fresh connection.
    HttpAnswer api(
        const QByteArray &method, const QString &path, const QByteArray &body = {}, const QByteArray &secret = {})
    {
        // An exchange that cannot connect returns a default answer with status 0, so the caller's
        // status check fails. Every call opens its own connection, so one answer cannot run into
        // the next.
        QTcpSocket socket;
        if (!connectTo(socket, QHostAddress::LocalHost, m_port))
            return {};
        // The path may carry a query. Names inside it must already be percent-encoded by
        // encoded(), because a raw slash or question mark in a tag would change how the URL is
        // split.
        QByteArray request = method + ' ' + QUrl(path).toEncoded() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        // An empty secret sends no Authorization header at all, which is a different case from
        // sending a wrong one; secretGuardsEveryCall uses both.
        if (!secret.isEmpty())
            request += "Authorization: Bearer " + secret + "\r\n";
        if (!body.isEmpty())
            request += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        // Asking for the close gives readAnswer an end marker even for an answer without a
        // Content-Length.
        request += "Connection: close\r\n\r\n" + body;
        socket.write(request);
        return readAnswer(socket);
    }

    QProcess &process() { return m_process; }
    [[nodiscard]] quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// Encodes the UTF-8 bytes of a tag so that it fits into a single path segment: "US Shadowsocks"
// becomes "US%20Shadowsocks". The result is plain ASCII, so the conversion from Latin-1 loses
// nothing.
QString encoded(const QString &name)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

} // namespace

// QTest calls the private slots in the order of their declaration. A slot ending in _data fills
// the table for the slot of the same name, which then runs once per row. The tests that need a
// live core start one inside the test function, so each row gets a new process and no row sees a
// mode or selection left by another.
class TestStandinCore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void checkAcceptsClientDocuments_data();
    void checkAcceptsClientDocuments();
    void checkRejects_data();
    void checkRejects();
    void checkWithoutFile();
    void versionNamesStandIn();
    void ruleSetCompile_data();
    void ruleSetCompile();

    void mixedInboundCarriesTraffic_data();
    void mixedInboundCarriesTraffic();
    void mixedInboundRelaysLargeBodies();
    void inboundUsersAreAsked_data();
    void inboundUsersAreAsked();
    void mixedInboundReportsUnreachableDestinations_data();
    void mixedInboundReportsUnreachableDestinations();

    void proxiesAndGroups();
    void switchSelector_data();
    void switchSelector();
    void delayTests_data();
    void delayTests();
    void configsModes();
    void secretGuardsEveryCall();
    void trafficStreamReportsCarriedBytes();
    void concurrentDelayTestsAnsweredInParallel();
    void sigtermStopsPromptly();

    // Each switch works set either way: in the environment or in the side file.
    void exitAfterStartSwitch_data() { switchForms(); }
    void exitAfterStartSwitch();
    void exitAfterSecondsSwitch_data() { switchForms(); }
    void exitAfterSecondsSwitch();
    void checkFailureSwitch_data() { switchForms(); }
    void checkFailureSwitch();
    void apiDelaySwitch_data() { switchForms(); }
    void apiDelaySwitch();
    void reportedDelaySwitch_data() { switchForms(); }
    void reportedDelaySwitch();

private:
    // Shared by the switch tests as their table: each of them runs twice, and switchOn() turns the
    // flag into an environment variable or a side file.
    static void switchForms()
    {
        QTest::addColumn<bool>("sideFile");
        QTest::addRow("environment") << false;
        QTest::addRow("side file") << true;
    }

    // One server for the whole test class. Its request list grows from test to test, so tests
    // compare against a count taken beforehand and never against an absolute number.
    std::unique_ptr<LocalHttpServer> m_web;
};

void TestStandinCore::initTestCase()
{
    // A failure in initTestCase makes QTest skip the remaining tests, so a missing binary gives
    // one clear message with its path instead of a failure in each test.
    QVERIFY2(QFile::exists(kCore), qPrintable(kCore));
    // The concurrency test opens a thousand sockets at once.
    rlimit limit{};
    // A process may raise its soft limit up to its hard limit without extra rights. Child
    // processes inherit the limit, so the core started later has room for its side of the thousand
    // connections too.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    m_web = std::make_unique<LocalHttpServer>();
    QVERIFY(m_web->start());
    m_web->respond(QStringLiteral("/hello"), 200, "hello through the core", "text/plain");
    // Answers 201 with a fixed text, so the POST rows can tell this path from /hello by status as
    // well as by body. The sent body is checked through lastRequest(), not through the answer.
    m_web->respond(QStringLiteral("/echo"), 201, "created", "text/plain");
}

void TestStandinCore::checkAcceptsClientDocuments_data()
{
    // Each row is a JSON Patch on the client document. An "add" with a number inserts before that
    // index and "-" appends. In the "tun mode" row three rules are inserted at index 0 one after
    // another, so they end up in reverse: sniff first, then hijack-dns, then the address range,
    // ahead of the fixture's rules.
    QTest::addColumn<QByteArray>("patch");
    // An empty patch leaves the document as it is, so this row checks the fixture itself. When it
    // fails, failures in the other rows may have the same cause.
    QTest::addRow("client document") << QByteArray("[]");
    // The enhanced-mode document: fake-IP DNS, the TUN inbound and the rules it brings.
    QTest::addRow("tun mode") << QByteArray(R"([
        {"op":"add","path":"/dns/servers/-","value":{"type":"fakeip","tag":"dns-fakeip","inet4_range":"198.18.0.0/15"}},
        {"op":"add","path":"/dns/rules/-","value":{"query_type":["A"],"server":"dns-fakeip"}},
        {"op":"add","path":"/inbounds/0","value":{"type":"tun","tag":"tun-in","address":["172.19.0.1/30"],
            "auto_route":true,"mtu":1500,"strict_route":false,"stack":"mixed","sniff":false,
            "sniff_override_destination":false}},
        {"op":"add","path":"/route/auto_detect_interface","value":true},
        {"op":"add","path":"/route/rules/0","value":{"ip_cidr":["198.18.0.0/15"],"outbound":"节点选择"}},
        {"op":"add","path":"/route/rules/0","value":{"protocol":"dns","action":"hijack-dns"}},
        {"op":"add","path":"/route/rules/0","value":{"action":"sniff"}}])");
    QTest::addRow("secret and lan") << QByteArray(R"([
        {"op":"add","path":"/experimental/clash_api/secret","value":"s3cret"},
        {"op":"replace","path":"/inbounds/0/listen","value":"0.0.0.0"}])");
    // Options the client does not write today but the real core takes.
    QTest::addRow("other real-core options") << QByteArray(R"([
        {"op":"add","path":"/outbounds/7/multiplex","value":{"enabled":true,"protocol":"h2mux","max_streams":8}},
        {"op":"add","path":"/outbounds/8/connect_timeout","value":"5s"},
        {"op":"add","path":"/outbounds/-","value":{"type":"wireguard","tag":"wg","server":"wg.example.net",
            "server_port":51820,"local_address":["10.0.0.2/32"],"private_key":"k","peer_public_key":"p","mtu":1280}},
        {"op":"add","path":"/outbounds/-","value":{"type":"vless","tag":"grpc","server":"g.example.net",
            "server_port":443,"uuid":"u","transport":{"type":"http","host":["a.example.net"],"path":"/"}}},
        {"op":"add","path":"/dns/servers/-","value":{"tag":"legacy","address":"tls://1.1.1.1"}},
        {"op":"add","path":"/route/rules/-","value":{"type":"logical","mode":"or","rules":[{"rule_set":"geoip-cn"},
            {"port":[80,443]}],"outbound":"direct"}},
        {"op":"add","path":"/log/timestamp","value":true}])");
}

void TestStandinCore::checkAcceptsClientDocuments()
{
    QFETCH(QByteArray, patch);
    Workspace workspace;
    // patch() returns a changed copy, which is assigned back. It throws when an operation refers
    // to a place the document does not have, so a fixture that changed shape shows up here rather
    // than as a strange answer from the core.
    workspace.document() = workspace.document().patch(Json::parse(patch.toStdString()));
    workspace.write();
    const auto result = runCore({QStringLiteral("check"), QStringLiteral("-c"), workspace.configPath()});
    // Comparing the error text first puts the core's complaint into the failure message; the exit
    // code alone would only say that something was wrong. It also requires an accepted document to
    // produce no warnings.
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
}

void TestStandinCore::checkRejects_data()
{
    QTest::addColumn<QByteArray>("patch");
    // Null in the patch rows. checkRejects() uses exactly that to tell the two kinds of row apart,
    // so a raw document must never be passed as a null array.
    QTest::addColumn<QByteArray>("raw"); // a whole document instead of a patch
    QTest::addColumn<QString>("expected"); // %1: the configuration path, %2: its directory

    const QByteArray none;
    // Adds a patch row and puts the common "FATAL[0000] " prefix in front, so the rows below carry
    // only the text that differs. The placeholders in `expected` are left for checkRejects(),
    // since the workspace does not exist yet.
    auto reject = [&](const char *name, const char *patch, const QString &expected) {
        QTest::addRow("%s", name) << QByteArray(patch) << none << (QStringLiteral("FATAL[0000] ") + expected);
    };
    auto unknown = [&](const char *name, const char *patch, const char *where, const char *field) {
        // The first argument is "%1" itself, which keeps the placeholder alive for checkRejects().
        // This needs the form of arg() that takes all values in one pass; chained calls would
        // replace the reinserted "%1" with the next value. The "log" row becomes: decode config at
        // %1: log.color: json: unknown field "color".
        reject(name, patch,
            QStringLiteral("decode config at %1: %2: json: unknown field \"%3\"")
                .arg(QStringLiteral("%1"), QString::fromUtf8(where), QString::fromUtf8(field)));
    };

    // The closing brace follows the comma on the third line of the text, hence row 3, column 1.
    QTest::addRow("trailing comma") << none << QByteArray("{\n  \"log\": {\"level\": \"warn\"},\n}\n")
                                    << QStringLiteral(
                                           "FATAL[0000] decode config at %1: row 3, column 1: invalid character '}'");
    QTest::addRow("cut short") << none << QByteArray("{\"log\": {")
                               << QStringLiteral("FATAL[0000] decode config at %1: unexpected end of JSON input");
    QTest::addRow("not an object") << none << QByteArray("[]")
                                   << QStringLiteral("FATAL[0000] decode config at %1: json: cannot unmarshal array "
                                                     "into Go value of type option.Options");

    // The numbers in these paths are positions in client_document.json, and the expected messages
    // repeat them. Adding or moving an outbound, inbound, rule or rule set in the fixture shifts
    // the rows that point behind it.
    unknown("top level", R"([{"op":"add","path":"/providers","value":[]}])", "providers", "providers");
    unknown("log", R"([{"op":"add","path":"/log/color","value":true}])", "log.color", "color");
    unknown("ntp", R"([{"op":"add","path":"/ntp/servers","value":[]}])", "ntp.servers", "servers");
    unknown("cache file", R"([{"op":"add","path":"/experimental/cache_file/file","value":"x"}])",
        "experimental.cache_file.file", "file");
    unknown("clash api", R"([{"op":"add","path":"/experimental/clash_api/token","value":"x"}])",
        "experimental.clash_api.token", "token");
    unknown("experimental", R"([{"op":"add","path":"/experimental/clash","value":{}}])", "experimental.clash", "clash");
    // A legacy member on a server written in the typed form.
    unknown("dns server", R"([{"op":"add","path":"/dns/servers/0/address_resolver","value":"x"}])",
        "dns.servers[0].address_resolver", "address_resolver");
    unknown("dns rule", R"([{"op":"add","path":"/dns/rules/0/outbound_tag","value":"x"}])", "dns.rules[0].outbound_tag",
        "outbound_tag");
    unknown("dns", R"([{"op":"add","path":"/dns/hosts","value":{}}])", "dns.hosts", "hosts");
    unknown("mixed inbound", R"([{"op":"add","path":"/inbounds/0/auto_route","value":true}])", "inbounds[0].auto_route",
        "auto_route");
    unknown("selector", R"([{"op":"add","path":"/outbounds/0/filter","value":"HK"}])", "outbounds[0].filter", "filter");
    unknown("urltest", R"([{"op":"add","path":"/outbounds/1/lazy","value":true}])", "outbounds[1].lazy", "lazy");
    unknown("reality", R"([{"op":"add","path":"/outbounds/7/tls/reality/private_key","value":"x"}])",
        "outbounds[7].tls.reality.private_key", "private_key");
    unknown(
        "utls", R"([{"op":"add","path":"/outbounds/7/tls/utls/fp","value":"x"}])", "outbounds[7].tls.utls.fp", "fp");
    unknown("tls", R"([{"op":"add","path":"/outbounds/9/tls/sni","value":"x"}])", "outbounds[9].tls.sni", "sni");
    unknown("ws transport", R"([{"op":"add","path":"/outbounds/8/transport/host","value":"x"}])",
        "outbounds[8].transport.host", "host");
    unknown("grpc transport", R"([{"op":"add","path":"/outbounds/9/transport/path","value":"x"}])",
        "outbounds[9].transport.path", "path");
    unknown("hysteria2 obfs", R"([{"op":"add","path":"/outbounds/11/obfs/mode","value":"x"}])",
        "outbounds[11].obfs.mode", "mode");
    // Valid on one protocol, unknown on another.
    unknown("member of another type", R"([{"op":"add","path":"/outbounds/10/uuid","value":"x"}])", "outbounds[10].uuid",
        "uuid");
    unknown("anytls", R"([{"op":"add","path":"/outbounds/12/flow","value":"x"}])", "outbounds[12].flow", "flow");
    unknown("route", R"([{"op":"add","path":"/route/default_outbound","value":"direct"}])", "route.default_outbound",
        "default_outbound");
    unknown("route rule", R"([{"op":"add","path":"/route/rules/1/outbound_tag","value":"x"}])",
        "route.rules[1].outbound_tag", "outbound_tag");
    unknown("local rule set", R"([{"op":"add","path":"/route/rule_set/0/url","value":"http://x"}])",
        "route.rule_set[0].url", "url");

    // The expected texts also show at which stage a fault is found: shape and types while
    // decoding, an object's own options while creating the service, and references between objects
    // while starting it.
    reject("unknown outbound type", R"([{"op":"replace","path":"/outbounds/13/type","value":"freedom"}])",
        QStringLiteral("decode config at %1: outbounds[13]: unknown outbound type: freedom"));
    reject("port as text", R"([{"op":"replace","path":"/inbounds/0/listen_port","value":"7890"}])",
        QStringLiteral("decode config at %1: inbounds[0].listen_port: json: cannot unmarshal string into Go value "
                       "of type uint16"));
    reject("duplicate tag", R"([{"op":"replace","path":"/outbounds/13/tag","value":"US Shadowsocks"}])",
        QStringLiteral("decode config at %1: duplicate outbound/endpoint tag: US Shadowsocks"));
    // This message names the group by its tag, not by its position, because the reference is
    // looked up after all outbounds are known.
    reject("group member missing", R"([{"op":"replace","path":"/outbounds/2/outbounds/1","value":"HK-03"}])",
        QStringLiteral("start service: dependency[HK-03] not found for outbound[香港优选]"));
    reject("empty group", R"([{"op":"replace","path":"/outbounds/1/outbounds","value":[]}])",
        QStringLiteral("create service: initialize outbound[1]: missing tags"));
    reject("detour missing", R"([{"op":"add","path":"/outbounds/10/detour","value":"relay"}])",
        QStringLiteral("start service: dependency[relay] not found for outbound[US Shadowsocks]"));
    reject("domain resolver missing",
        R"([{"op":"replace","path":"/outbounds/7/domain_resolver","value":"dns-remote"}])",
        QStringLiteral("start service: initialize outbound[香港 01 Reality]: dns server not found: dns-remote"));
    reject("route final missing", R"([{"op":"replace","path":"/route/final","value":"proxy"}])",
        QStringLiteral("start service: initialize router: default outbound not found: proxy"));
    reject("route rule outbound missing", R"([{"op":"replace","path":"/route/rules/1/outbound","value":"proxy"}])",
        QStringLiteral("start service: initialize router: route rule[1]: outbound not found: proxy"));
    reject("route rule set missing", R"([{"op":"replace","path":"/route/rules/5/rule_set","value":"geosite-us"}])",
        QStringLiteral("start service: initialize router: route rule[5]: rule-set not found: geosite-us"));
    reject("dns server missing", R"([{"op":"replace","path":"/dns/rules/0/server","value":"dns-remote"}])",
        QStringLiteral("start service: initialize dns router: dns rule[0]: server not found: dns-remote"));
    reject("dns rule set missing", R"([{"op":"replace","path":"/dns/rules/0/rule_set","value":"geosite-us"}])",
        QStringLiteral("start service: initialize dns router: dns rule[0]: rule-set not found: geosite-us"));
    reject("dns final missing", R"([{"op":"replace","path":"/dns/final","value":"dns-remote"}])",
        QStringLiteral("start service: initialize dns router: default server not found: dns-remote"));
    // @DIR@ is filled in before the patch is parsed and %2 in the expected text afterwards, both
    // with the same directory, so the path in the message has to match the one that was
    // configured.
    reject("rule set file missing", R"([{"op":"replace","path":"/route/rule_set/0/path","value":"@DIR@/gone.srs"}])",
        QStringLiteral("start service: initialize rule-set[geoip-cn]: open %2/gone.srs: no such file or directory"));
    // Uses the configuration file as the rule set: it is sure to exist, so the failure comes from
    // its content and not from a missing file as in the row above.
    reject("rule set file not binary",
        R"([{"op":"replace","path":"/route/rule_set/1/path","value":"@DIR@/config.json"}])",
        QStringLiteral("start service: initialize rule-set[geosite-cn]: read rule-set %2/config.json: invalid "
                       "sing-box rule-set file"));
    reject("mixed without port", R"([{"op":"remove","path":"/inbounds/0/listen_port"}])",
        QStringLiteral("start service: start inbound/mixed[mixed-in]: missing listen_port"));

    // What the outbound constructors refuse, as the real core words it.
    auto create = [&](const char *name, const char *patch, int outbound, const char *reason) {
        // Chained arg() calls are fine here, because the first value is a number and brings no new
        // placeholder. Outbound 7 gives "create service: initialize outbound[7]: " followed by the
        // reason.
        reject(name, patch,
            QStringLiteral("create service: initialize outbound[%1]: %2").arg(outbound).arg(QString::fromUtf8(reason)));
    };
    create("reality without uTLS", R"([{"op":"replace","path":"/outbounds/7/tls/utls/enabled","value":false}])", 7,
        "uTLS is required by reality client");
    create("reality without a utls member", R"([{"op":"remove","path":"/outbounds/7/tls/utls"}])", 7,
        "uTLS is required by reality client");
    create("unknown fingerprint",
        R"([{"op":"replace","path":"/outbounds/7/tls/utls/fingerprint","value":"chrome120"}])", 7,
        "unknown uTLS fingerprint: chrome120");
    create("fingerprint on plain TLS",
        R"([{"op":"replace","path":"/outbounds/12/tls/utls","value":{"enabled":true,"fingerprint":"Chrome"}}])", 12,
        "unknown uTLS fingerprint: Chrome");
    // The key is 43 characters of unpadded base64, which hold 32 bytes. The padding sign comes
    // after them at index 43, counted from 0, and that is the byte the message names.
    create("public key padded",
        R"([{"op":"replace","path":"/outbounds/7/tls/reality/public_key",
            "value":"Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw="}])",
        7, "decode public_key: illegal base64 data at input byte 43");
    // The URL-safe alphabet has "-" and "_" where the standard one has "+" and "/". The plus sign
    // stands at index 18 of this value, so decoding stops there.
    create("public key in the standard alphabet",
        R"([{"op":"replace","path":"/outbounds/7/tls/reality/public_key",
            "value":"Z84J2IelR9ch3k8Vtl+hhs5ycBUlXA7wHBWcBrjqnAw"}])",
        7, "decode public_key: illegal base64 data at input byte 18");
    // These 28 characters decode without an error, but to 21 bytes instead of 32. The complaint is
    // therefore about the key and not about its encoding.
    create("public key too short",
        R"([{"op":"replace","path":"/outbounds/7/tls/reality/public_key","value":"Z84J2IelR9ch3k8VtlVhhs5ycBUl"}])", 7,
        "invalid public_key");
    create("public key missing", R"([{"op":"remove","path":"/outbounds/7/tls/reality/public_key"}])", 7,
        "invalid public_key");
    create("short id not hex", R"([{"op":"replace","path":"/outbounds/7/tls/reality/short_id","value":"6bz8"}])", 7,
        "decode short_id: encoding/hex: invalid byte: U+007A 'z'");
    create("short id of odd length", R"([{"op":"replace","path":"/outbounds/7/tls/reality/short_id","value":"6ba"}])",
        7, "decode short_id: encoding/hex: odd length hex string");
    // 18 hex digits are 9 bytes, one more than the limit. The digits are valid and even in number,
    // so neither of the two decoding errors above applies.
    create("short id longer than 8 bytes",
        R"([{"op":"replace","path":"/outbounds/7/tls/reality/short_id","value":"6ba85179e30d4fc2aa"}])", 7,
        "invalid short_id");
    create("obfs without password", R"([{"op":"replace","path":"/outbounds/11/obfs/password","value":""}])", 11,
        "missing obfs password");
    create("obfs of another type", R"([{"op":"replace","path":"/outbounds/11/obfs/type","value":"gost"}])", 11,
        "unknown obfs type: gost");
    create("hysteria2 without TLS", R"([{"op":"remove","path":"/outbounds/11/tls"}])", 11, "TLS required");
    create("shadowsocks plugin", R"([{"op":"replace","path":"/outbounds/10/plugin","value":"kcptun"}])", 10,
        "plugin not found: kcptun");
    create("shadowsocks method", R"([{"op":"replace","path":"/outbounds/10/method","value":"chacha20-poly1305"}])", 10,
        "unknown method: chacha20-poly1305");
    create("vmess cipher", R"([{"op":"replace","path":"/outbounds/8/security","value":"aes-256-gcm"}])", 8,
        "vmess: unsupported security type: aes-256-gcm");
    create("vless flow", R"([{"op":"replace","path":"/outbounds/7/flow","value":"xtls-rprx-direct"}])", 7,
        "unsupported flow: xtls-rprx-direct");
    reject("transport the core lacks", R"([{"op":"replace","path":"/outbounds/8/transport","value":{"type":"xhttp"}}])",
        QStringLiteral("decode config at %1: outbounds[8].transport: unknown transport type: xhttp"));
    // 65536 is the first value that does not fit into 16 bits. For a number out of range the
    // message repeats the number; for a value of the wrong type, as in the password row below, it
    // names only the kind.
    reject("port above 65535", R"([{"op":"replace","path":"/outbounds/9/server_port","value":65536}])",
        QStringLiteral("decode config at %1: outbounds[9].server_port: json: cannot unmarshal number 65536 into Go "
                       "value of type uint16"));
    reject("negative port", R"([{"op":"replace","path":"/outbounds/9/server_port","value":-1}])",
        QStringLiteral("decode config at %1: outbounds[9].server_port: json: cannot unmarshal number -1 into Go "
                       "value of type uint16"));
    reject("obfs password of the wrong type", R"([{"op":"replace","path":"/outbounds/11/obfs/password","value":7}])",
        QStringLiteral("decode config at %1: outbounds[11].obfs.password: json: cannot unmarshal number into Go "
                       "value of type string"));
}

void TestStandinCore::checkRejects()
{
    QFETCH(QByteArray, patch);
    QFETCH(QByteArray, raw);
    QFETCH(QString, expected);
    Workspace workspace;
    // A patch row changes the fixture, a raw row goes to the disk as it stands. For a patch row
    // write() is given the null array and therefore writes the document.
    if (raw.isNull()) {
        patch.replace("@DIR@", workspace.dir().toUtf8());
        workspace.document() = workspace.document().patch(Json::parse(patch.toStdString()));
    }
    workspace.write(raw);
    const auto result = runCore({QStringLiteral("check"), QStringLiteral("-c"), workspace.configPath()});
    QCOMPARE(result.exitCode, 1);
    // The path goes in before the directory. Rows without %2 are left alone by the second
    // replacement.
    expected.replace(QStringLiteral("%1"), workspace.configPath()).replace(QStringLiteral("%2"), workspace.dir());
    QCOMPARE(lastLine(result.err), expected);

    // run refuses the same document with the same reason, before it listens anywhere.
    const auto run = runCore({QStringLiteral("run"), QStringLiteral("-c"), workspace.configPath()});
    // If the core did accept the document, `run` would keep serving until runCore gives up, and
    // the -1 would fail this comparison after 30 seconds.
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(lastLine(run.err), expected);
}

void TestStandinCore::checkWithoutFile()
{
    QTemporaryDir dir;
    // The directory exists but the file was never created, so the error is about the file alone.
    // The message names the path twice, and a single arg() fills both places.
    const QString missing = dir.filePath(QStringLiteral("config.json"));
    const auto result = runCore({QStringLiteral("check"), QStringLiteral("-c"), missing});
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(lastLine(result.err),
        QStringLiteral("FATAL[0000] read config at %1: open %1: no such file or directory").arg(missing));
}

void TestStandinCore::versionNamesStandIn()
{
    const auto result = runCore({QStringLiteral("version")});
    QCOMPARE(result.exitCode, 0);
    const QString first = QString::fromUtf8(result.out.split('\n').first());
    QVERIFY2(first.startsWith(QStringLiteral("sing-box version ")), qPrintable(first));
    QVERIFY2(result.out.contains("stand-in"), result.out.constData());
}

void TestStandinCore::ruleSetCompile_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("error"); // empty: compiles

    QTest::addRow("domains") << QByteArray(R"({"version":2,"rules":[{"domain_suffix":["cn"]}]})") << QString();
    // A logical rule nests further rules, and its "ip_cidr" is a single string where the row above
    // uses a list for its member, so both spellings are covered.
    QTest::addRow("logical") << QByteArray(
        R"({"version":3,"rules":[{"type":"logical","mode":"and","rules":[{"ip_cidr":"1.0.1.0/24"},{"network":"tcp"}]}]})")
                             << QString();
    QTest::addRow("unknown rule member") << QByteArray(R"({"version":2,"rules":[{"outbound":"direct"}]})")
                                         << QStringLiteral("rules[0].outbound: json: unknown field \"outbound\"");
    QTest::addRow("no version") << QByteArray(R"({"rules":[]})") << QStringLiteral("unknown rule-set version");
}

void TestStandinCore::ruleSetCompile()
{
    QFETCH(QByteArray, source);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("rules.json"));
    QFile file(input);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(source);
    // Closing flushes the buffered text. Without it the child process could read an empty or
    // partial file.
    file.close();
    // Without --output the binary lands beside the source, named .srs.
    const auto result = runCore({QStringLiteral("rule-set"), QStringLiteral("compile"), input});
    QFile output(dir.filePath(QStringLiteral("rules.srs")));
    if (error.isEmpty()) {
        QCOMPARE(result.exitCode, 0);
        QVERIFY(output.open(QIODevice::ReadOnly));
        const QByteArray data = output.readAll();
        QVERIFY(data.startsWith("SRS"));
        // The byte after the three letters is the format version, so a source with version 3 has
        // to give a 3 at index 3. Reading it from the source keeps the check valid for each row.
        QCOMPARE(int(data.at(3)), int(Json::parse(source.toStdString())["version"].get<int>()));
    } else {
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(lastLine(result.err).endsWith(error), result.err.constData());
        // A failed compilation must not leave an output file, which a later step could take for a
        // usable rule set.
        QVERIFY(!output.exists());
    }
}

void TestStandinCore::mixedInboundCarriesTraffic_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");

    const QByteArray hello = "hello through the core";
    // The same request goes through each way of entering the inbound; only the opening exchange
    // differs. The name of the mode is what the test function branches on, so a new name also
    // needs a branch there, otherwise it is treated as SOCKS5 over IPv4.
    for (const auto mode : {"http proxy", "http connect", "socks5 ipv4", "socks5 domain", "socks5 ipv6"})
        QTest::addRow("%s GET", mode) << QString::fromLatin1(mode) << QByteArray("GET") << QByteArray()
                                      << QStringLiteral("/hello") << 200 << hello;
    QTest::addRow("http proxy POST") << QStringLiteral("http proxy") << QByteArray("POST")
                                     << QByteArray("{\"note\":\"a body the proxy must pass on\"}")
                                     << QStringLiteral("/echo") << 201 << QByteArray("created");
    QTest::addRow("socks5 POST") << QStringLiteral("socks5 ipv4") << QByteArray("POST") << QByteArray(2000, 'x')
                                 << QStringLiteral("/echo") << 201 << QByteArray("created");
}

void TestStandinCore::mixedInboundCarriesTraffic()
{
    QFETCH(QString, mode);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, body);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);

    // The IPv6 row needs a destination on ::1; it reuses the scripted server's answers.
    LocalHttpServer *destination = m_web.get();
    // Stays empty unless the row uses IPv6. The accepted sockets are children of this server, so
    // they go away with it.
    std::unique_ptr<QTcpServer> v6;
    QHostAddress destinationAddress(QHostAddress::LocalHost);
    quint16 destinationPort = m_web->port();
    if (mode == QLatin1String("socks5 ipv6")) {
        v6 = std::make_unique<QTcpServer>();
        if (!v6->listen(QHostAddress::LocalHostIPv6, 0))
            QSKIP("no IPv6 loopback here");
        destinationAddress = QHostAddress::LocalHostIPv6;
        destinationPort = v6->serverPort();
        connect(v6.get(), &QTcpServer::newConnection, v6.get(), [&] {
            // Splice the IPv6 connection onto the scripted server.
            QTcpSocket *in = v6->nextPendingConnection();
            // The outgoing socket is a child of the incoming one, so the pair is destroyed
            // together and no separate cleanup is needed.
            auto *out = new QTcpSocket(in);
            out->connectToHost(QHostAddress::LocalHost, m_web->port());
            // Data that arrives before the outgoing side is connected stays in the incoming
            // socket's buffer. readyRead is not sent again for it, so the handler for `connected`
            // below has to pick it up; without that the request would wait there forever.
            connect(in, &QTcpSocket::readyRead, out, [in, out] {
                if (out->state() == QAbstractSocket::ConnectedState)
                    out->write(in->readAll());
            });
            connect(out, &QTcpSocket::connected, out, [in, out] { out->write(in->readAll()); });
            connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
            connect(out, &QTcpSocket::disconnected, in, [in] { in->disconnectFromHost(); });
        });
    }

    Workspace workspace;
    workspace.useFreePorts();
    workspace.write();
    RunningCore core;
    QVERIFY(core.start(workspace));

    // Taken before the request is sent, so an increase can come only from what follows.
    const qsizetype before = destination->requests().size();
    QTcpSocket socket;
    QVERIFY2(connectTo(socket, QHostAddress::LocalHost, workspace.mixedPort), qPrintable(socket.errorString()));
    const QByteArray authority = (destinationAddress.protocol() == QAbstractSocket::IPv6Protocol
                                         ? "[" + destinationAddress.toString().toLatin1() + "]"
                                         : destinationAddress.toString().toLatin1())
        + ':' + QByteArray::number(destinationPort);
    // The origin-form request, as a client sends it to the server itself. It fits the tunnel modes
    // unchanged; plain HTTP proxying replaces it below.
    QByteArray request = method + ' ' + path.toLatin1() + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (!body.isEmpty())
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;

    if (mode == QLatin1String("http proxy")) {
        // To a proxy the client names the whole URL, since there is no earlier step that says
        // where to connect. The Proxy-Connection header is there so that the test can check at the
        // end that it was dropped.
        request = method + " http://" + authority + path.toLatin1() + " HTTP/1.1\r\nHost: " + authority
            + "\r\nProxy-Connection: keep-alive\r\n"
            + (body.isEmpty() ? QByteArray() : "Content-Length: " + QByteArray::number(body.size()) + "\r\n") + "\r\n"
            + body;
    } else if (mode == QLatin1String("http connect")) {
        // Everything sent after the 200 belongs to the destination, so the request has to wait
        // until this answer has been read.
        socket.write("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
        const HttpAnswer established = readConnectAnswer(socket);
        QCOMPARE(established.status, 200);
    } else {
        // Version 5, one method offered, and that method is 0, no authentication. The explicit
        // length is needed because the bytes contain a zero, where a plain string literal would
        // end. The core answers with the version and the method it picked.
        socket.write(QByteArray("\x05\x01\x00", 3));
        QCOMPARE(readExactly(socket, 2), QByteArray("\x05\x00", 2));
        QByteArray connectRequest("\x05\x01\x00", 3);
        if (mode == QLatin1String("socks5 domain")) {
            // Address type 3 is a name with a length byte in front; "localhost" has 9 letters. The
            // core has to resolve it, which the other two types do not ask for.
            connectRequest += char(0x03) + QByteArray(1, char(9)) + "localhost";
        } else if (mode == QLatin1String("socks5 ipv6")) {
            const Q_IPV6ADDR v6address = destinationAddress.toIPv6Address();
            connectRequest += char(0x04) + QByteArray(reinterpret_cast<const char *>(v6address.c), 16);
        } else {
            connectRequest += QByteArray("\x01\x7f\x00\x00\x01", 5);
        }
        // The port goes out with its high byte first: 8080 is 0x1F90, so 0x1F and then 0x90.
        connectRequest += char(destinationPort >> 8);
        connectRequest += char(destinationPort & 0xff);
        socket.write(connectRequest);
        // Version, result, a reserved byte and the type of the bound address. Only the first two
        // are compared; the fourth says how much of the reply is left.
        const QByteArray reply = readExactly(socket, 4);
        QCOMPARE(reply.left(2), QByteArray("\x05\x00", 2));
        // 16 + 2 bytes for IPv6, 4 + 2 for IPv4. They have to be taken off the stream even though
        // nobody looks at them, or readAnswer would take them for the start of the HTTP head.
        readExactly(socket, reply.at(3) == 0x04 ? 18 : 6); // bound address and port
    }
    socket.write(request);
    const HttpAnswer got = readAnswer(socket);
    QCOMPARE(got.status, status);
    QCOMPARE(got.body, answer);

    // The shared server records requests in this process, so the test keeps the event loop running
    // until the new one is listed before it reads the last request.
    QTRY_VERIFY(destination->requests().size() > before);
    const auto seen = destination->lastRequest();
    QCOMPARE(seen.method, method);
    QCOMPARE(seen.path, path);
    QCOMPARE(seen.body, body);
    // The destination gets an origin-form request without the proxy's own headers.
    QCOMPARE(seen.target, path.toLatin1());
    QVERIFY(!seen.hasHeader("proxy-connection"));
}

// An inbound with `users` asks as the real core does: HTTP through Proxy-Authorization Basic
// (407 with a Basic challenge otherwise), SOCKS5 through the username/password method (no
// acceptable method for a client offering none, status 1 for wrong credentials).
void TestStandinCore::inboundUsersAreAsked_data()
{
    // `served` says whether the credentials should let the request through. An empty user stands
    // for a client that offers no credentials at all.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("served");
    QTest::addRow("http, no credentials") << "http proxy" << QByteArray() << QByteArray() << false;
    QTest::addRow("http, wrong password") << "http proxy" << QByteArray("lan-a1") << QByteArray("nope") << false;
    QTest::addRow("http, right") << "http proxy" << QByteArray("lan-a1") << QByteArray("Zq8rT1uV0w") << true;
    QTest::addRow("connect, no credentials") << "http connect" << QByteArray() << QByteArray() << false;
    QTest::addRow("connect, right") << "http connect" << QByteArray("lan-a1") << QByteArray("Zq8rT1uV0w") << true;
    QTest::addRow("socks5, no auth offered") << "socks5" << QByteArray() << QByteArray() << false;
    QTest::addRow("socks5, wrong user") << "socks5" << QByteArray("lan-b2") << QByteArray("Zq8rT1uV0w") << false;
    QTest::addRow("socks5, right") << "socks5" << QByteArray("lan-a1") << QByteArray("Zq8rT1uV0w") << true;
}

void TestStandinCore::inboundUsersAreAsked()
{
    QFETCH(QString, mode);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(bool, served);
    Workspace workspace;
    workspace.useFreePorts();
    // Set in the document before write(), so the core asks for credentials from its first
    // connection on.
    workspace.document()["inbounds"][0]["users"] = Json::parse(R"([{"username":"lan-a1","password":"Zq8rT1uV0w"}])");
    workspace.write();
    RunningCore core;
    QVERIFY(core.start(workspace));

    const qsizetype before = m_web->requests().size();
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(m_web->port());
    // Basic credentials are "user:password" in base64. The header brings its own line end, so it
    // can be inserted as it is, and the empty value leaves no blank line that would end the head
    // early.
    const QByteArray authorization
        = user.isEmpty() ? QByteArray() : "Proxy-Authorization: Basic " + (user + ':' + password).toBase64() + "\r\n";
    QTcpSocket socket;
    QVERIFY(connectTo(socket, QHostAddress::LocalHost, workspace.mixedPort));
    const QByteArray get = "GET /hello HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
    if (mode == QLatin1String("http proxy")) {
        socket.write(
            "GET http://" + authority + "/hello HTTP/1.1\r\nHost: " + authority + "\r\n" + authorization + "\r\n");
        const HttpAnswer got = readAnswer(socket);
        QCOMPARE(got.status, served ? 200 : 407);
        // The challenge tells the client which scheme to use; without it an HTTP client has no
        // reason to try again with a password.
        if (!served)
            QVERIFY2(got.head.contains("\r\nProxy-Authenticate: Basic realm=\"sing-box\""), got.head.constData());
    } else if (mode == QLatin1String("http connect")) {
        socket.write("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n" + authorization + "\r\n");
        QCOMPARE(readConnectAnswer(socket).status, served ? 200 : 407);
        if (served) {
            socket.write(get);
            QCOMPARE(readAnswer(socket).status, 200);
        }
    } else if (user.isEmpty()) {
        // Offers only "no authentication". The reply 0xFF means that none of the offered methods
        // is acceptable.
        socket.write(QByteArray("\x05\x01\x00", 3));
        QCOMPARE(readExactly(socket, 2), QByteArray("\x05\xff", 2));
    } else {
        // Offers both methods, 0 and 2. The core has to pick 2: choosing 0 would let a client in
        // without its password being looked at.
        socket.write(QByteArray("\x05\x02\x00\x02", 4));
        QCOMPARE(readExactly(socket, 2), QByteArray("\x05\x02", 2));
        // The sub-negotiation has its own version, 1, followed by two strings with a length byte
        // each. One byte limits either string to 255 characters.
        socket.write(
            char(0x01) + QByteArray(1, char(user.size())) + user + QByteArray(1, char(password.size())) + password);
        QCOMPARE(readExactly(socket, 2), served ? QByteArray("\x01\x00", 2) : QByteArray("\x01\x01", 2));
        if (served) {
            QByteArray connectRequest("\x05\x01\x00\x01\x7f\x00\x00\x01", 8);
            connectRequest += char(m_web->port() >> 8);
            connectRequest += char(m_web->port() & 0xff);
            socket.write(connectRequest);
            // An IPv4 reply has 10 bytes in total: 4 of header, 4 of address and 2 of port.
            // Reading them in one go leaves the stream at the tunnel's first byte.
            QCOMPARE(readExactly(socket, 10).left(2), QByteArray("\x05\x00", 2));
            socket.write(get);
            QCOMPARE(readAnswer(socket).status, 200);
        }
    }
    // A served request must show up at the destination. For a refused one the core's answer has
    // already been read, and the count must be unchanged: an error to the client is not enough if
    // the request was passed on anyway.
    if (served)
        QTRY_VERIFY(m_web->requests().size() > before);
    else
        QCOMPARE(m_web->requests().size(), before);
}

void TestStandinCore::mixedInboundRelaysLargeBodies()
{
    // Large enough to pass the relay's bounded buffers many times over.
    QByteArray big(6 * 1024 * 1024, Qt::Uninitialized);
    // The letters repeat every 26 bytes, and the second term shifts them by one for each 4096
    // bytes. Byte 4096 is therefore 'v' and not 'u', so a lost, repeated or swapped block is
    // likely to show up as a difference and not blend into the pattern.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char('a' + (i * 7 + i / 4096) % 26);
    LocalHttpServer server;
    QVERIFY(server.start());
    server.respond(QStringLiteral("/big"), 200, big, "application/octet-stream");

    Workspace workspace;
    workspace.useFreePorts();
    workspace.write();
    RunningCore core;
    QVERIFY(core.start(workspace));

    QTcpSocket socket;
    QVERIFY2(connectTo(socket, QHostAddress::LocalHost, workspace.mixedPort), qPrintable(socket.errorString()));
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(server.port());
    socket.write("GET http://" + authority + "/big HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
    // 30 seconds instead of the usual ten, since 6 MiB pass through three sets of socket buffers
    // while this thread plays both server and client.
    const HttpAnswer got = readAnswer(socket, {}, 30000);
    QCOMPARE(got.status, 200);
    // Comparing the sizes first tells a truncated transfer from one with the right length and
    // wrong bytes.
    QCOMPARE(got.body.size(), big.size());
    QVERIFY(got.body == big);
}

void TestStandinCore::mixedInboundReportsUnreachableDestinations_data()
{
    QTest::addColumn<bool>("socks");
    QTest::addColumn<QByteArray>("expected");
    QTest::addRow("http") << false << QByteArray("HTTP/1.1 502");
    QTest::addRow("socks5") << true << QByteArray("\x05\x05", 2); // connection refused
}

void TestStandinCore::mixedInboundReportsUnreachableDestinations()
{
    QFETCH(bool, socks);
    QFETCH(QByteArray, expected);
    Workspace workspace;
    workspace.useFreePorts();
    workspace.write();
    RunningCore core;
    QVERIFY(core.start(workspace));

    // A port where connections are refused, which gives an immediate error. A silent port would
    // test a timeout instead.
    const quint16 closed = LocalHttpServer::refusingPort();
    QTcpSocket socket;
    QVERIFY2(connectTo(socket, QHostAddress::LocalHost, workspace.mixedPort), qPrintable(socket.errorString()));
    if (socks) {
        socket.write(QByteArray("\x05\x01\x00", 3));
        QCOMPARE(readExactly(socket, 2), QByteArray("\x05\x00", 2));
        // The greeting succeeds, because it concerns the inbound only. The refusal can be reported
        // no earlier than in the reply to this connect request.
        socket.write(QByteArray("\x05\x01\x00\x01\x7f\x00\x00\x01", 8) + char(closed >> 8) + char(closed & 0xff));
        QCOMPARE(readExactly(socket, 2), expected);
    } else {
        socket.write("GET http://127.0.0.1:" + QByteArray::number(closed) + "/ HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(readAnswer(socket).head.startsWith(expected));
    }
    // The inbound closes the failed connection instead of leaving it open.
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
}

void TestStandinCore::proxiesAndGroups()
{
    Workspace workspace;
    workspace.useFreePorts();
    workspace.write();
    RunningCore core;
    QVERIFY(core.start(workspace));

    const HttpAnswer all = core.api("GET", QStringLiteral("/proxies"));
    QCOMPARE(all.status, 200);
    const Json proxies = all.json()["proxies"];
    // Pairs of tag and reported type. The API has its own spelling for the types, for example
    // "Reject" for the outbound tagged block.
    const std::vector<std::pair<std::string, std::string>> types{{"节点选择", "Selector"},
        {"自动选择（推荐）", "URLTest"}, {"香港优选", "URLTest"}, {"香港 01 Reality", "VLESS"},
        {"HK-02 VMess", "VMess"}, {"日本 Trojan gRPC", "Trojan"}, {"US Shadowsocks", "Shadowsocks"},
        {"新加坡 Hy2", "Hysteria2"}, {"台湾 AnyTLS", "AnyTLS"}, {"direct", "Direct"}, {"block", "Reject"}};
    for (const auto &[name, type] : types) {
        // Has to come before the accesses below: the object is const, and operator[] with a
        // missing key is undefined there instead of adding the key.
        QVERIFY2(proxies.contains(name), name.c_str());
        QCOMPARE(proxies[name]["type"].get<std::string>(), type);
        QCOMPARE(proxies[name]["name"].get<std::string>(), name);
        QVERIFY(proxies[name]["history"].is_array());
        QVERIFY(proxies[name]["udp"].is_boolean());
    }
    // Together with the loop above this also rules out extra entries: the API lists as many
    // proxies as the document has outbounds.
    QCOMPARE(proxies.size(), workspace.document()["outbounds"].size());
    // Groups start on their first member; plain outbounds have no now/all.
    QCOMPARE(proxies["节点选择"]["now"].get<std::string>(), std::string("自动选择（推荐）"));
    QCOMPARE(proxies["香港优选"]["now"].get<std::string>(), std::string("香港 01 Reality"));
    QVERIFY(!proxies["US Shadowsocks"].contains("now"));

    const HttpAnswer group = core.api("GET", QStringLiteral("/group/") + encoded(kSelector));
    QCOMPARE(group.status, 200);
    QCOMPARE(group.json()["now"].get<std::string>(), std::string("自动选择（推荐）"));
    // Compares the arrays as a whole, so the order of the members counts too and must be the one
    // in the document.
    QCOMPARE(group.json()["all"], workspace.document()["outbounds"][0]["outbounds"]);

    const HttpAnswer one = core.api("GET", QStringLiteral("/proxies/") + encoded(QStringLiteral("新加坡 Hy2")));
    QCOMPARE(one.status, 200);
    QCOMPARE(one.json()["type"].get<std::string>(), std::string("Hysteria2"));

    // The plain outbound in this list exists, yet it is answered like an unknown name, because it
    // is asked for as a group.
    for (const QString &path :
        {QStringLiteral("/group/nowhere"), QStringLiteral("/group/") + encoded(QStringLiteral("US Shadowsocks")),
            QStringLiteral("/proxies/nowhere")}) {
        const HttpAnswer missing = core.api("GET", path);
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.json()["message"].get<std::string>(), std::string("Resource not found"));
    }
}

void TestStandinCore::switchSelector_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // Read from the main selector in each row, including those that address another group. For a
    // refused change it holds the starting member, so the row also shows that nothing was switched
    // by accident.
    QTest::addColumn<QString>("nowAfter"); // the selector's member afterwards

    const QString start = QStringLiteral("自动选择（推荐）");
    QTest::addRow("member") << kSelector << QByteArray(R"({"name":"日本 Trojan gRPC"})") << 204 << QString()
                            << QStringLiteral("日本 Trojan gRPC");
    QTest::addRow("region group member") << kSelector << QByteArray(R"({"name":"香港优选"})") << 204 << QString()
                                         << QStringLiteral("香港优选");
    QTest::addRow("not a member") << kSelector << QByteArray(R"({"name":"block"})") << 400
                                  << QStringLiteral("Selector update error: not found") << start;
    QTest::addRow("not a selector") << QStringLiteral("香港优选") << QByteArray(R"({"name":"HK-02 VMess"})") << 400
                                    << QStringLiteral("Must be a Selector") << start;
    QTest::addRow("unknown group") << QStringLiteral("nowhere") << QByteArray(R"({"name":"direct"})") << 404
                                   << QStringLiteral("Resource not found") << start;
    QTest::addRow("bad body") << kSelector << QByteArray("name=direct") << 400 << QStringLiteral("Body invalid")
                              << start;
}

void TestStandinCore::switchSelector()
{
    QFETCH(QString, group);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, nowAfter);

    Workspace workspace;
    workspace.useFreePorts();
    workspace.write();
    RunningCore core;
    QVERIFY(core.start(workspace));

    // The tag of the group is in the path and the new member in the body. Only the path needs
    // percent-encoding; the body is JSON in UTF-8.
    const HttpAnswer answer = core.api("PUT", QStringLiteral("/proxies/") + encoded(group), body);
    QCOMPARE(answer.status, status);
    // Rows without a message are the successful ones. They answer 204, which has no body, so there
    // is nothing to parse.
    if (message.isEmpty())
        QVERIFY(answer.body.isEmpty());
    else
        QCOMPARE(QString::fromStdString(answer.json()["message"].get<std::string>()), message);
    const HttpAnswer after = core.api("GET", QStringLiteral("/group/") + encoded(kSelector));
    QCOMPARE(QString::fromStdString(after.json()["now"].get<std::string>()), nowAfter);
}

void TestStandinCore::delayTests_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // empty: a delay answer
    QTest::addColumn<QString>("historyOf"); // whose history gets the result; empty: none

    // The test URL is a query value and has to be percent-encoded, or its own separators could be
    // mixed up with those of the API call. The timeout of 800 ms bounds how long the silent node
    // can keep a row waiting.
    const QString query = QStringLiteral("timeout=800&url=http%3A%2F%2Fcp.cloudflare.com%2Fgenerate_204");
    QTest::addRow("listening node") << QStringLiteral("香港 01 Reality") << query << 200 << QString()
                                    << QStringLiteral("香港 01 Reality");
    // The group is asked, but the measurement belongs to the node it currently uses, so the
    // history is looked up under the member's tag.
    QTest::addRow("group follows its member")
        << QStringLiteral("香港优选") << query << 200 << QString() << QStringLiteral("香港 01 Reality");
    QTest::addRow("refusing node") << QStringLiteral("HK-02 VMess") << query << 503
                                   << QStringLiteral("An error occurred in the delay test")
                                   << QStringLiteral("HK-02 VMess");
    // Unlike the refusing node above, this one never answers, and the API tells the two apart: 504
    // after the timeout against 503 for a prompt error.
    QTest::addRow("silent node") << QStringLiteral("日本 Trojan gRPC") << query << 504 << QStringLiteral("Timeout")
                                 << QStringLiteral("日本 Trojan gRPC");
    QTest::addRow("block") << QStringLiteral("block") << query << 503
                           << QStringLiteral("An error occurred in the delay test") << QStringLiteral("block");
    // Leaving directly, the test goes to the URL's own server, here a local one.
    QTest::addRow("direct") << QStringLiteral("direct") << QStringLiteral("timeout=800&url=@LOCAL@") << 200 << QString()
                            << QStringLiteral("direct");
    QTest::addRow("unknown name") << QStringLiteral("nowhere") << query << 404 << QStringLiteral("Resource not found")
                                  << QString();
    QTest::addRow("no timeout") << QStringLiteral("香港 01 Reality") << QStringLiteral("url=x") << 400
                                << QStringLiteral("Body invalid") << QString();
}

void TestStandinCore::delayTests()
{
    QFETCH(QString, name);
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, historyOf);

    // Checked before anything else is set up, since without a full queue the silent node would
    // accept the connection and its row would fail for a misleading reason.
    Blackhole blackhole;
    QVERIFY(blackhole.ready());
    // Nothing reads from the connections it accepts or writes to them. The rows that expect a
    // delay therefore require that it is measured without any answer from this server.
    QTcpServer listening;
    QVERIFY(listening.listen(QHostAddress::LocalHost, 0));

    Workspace workspace;
    workspace.useFreePorts();
    // Only these nodes are ever dialled, and all of them on this machine.
    workspace.setNode("香港 01 Reality", "127.0.0.1", listening.serverPort());
    workspace.setNode("HK-02 VMess", "127.0.0.1", LocalHttpServer::refusingPort());
    workspace.setNode("日本 Trojan gRPC", "127.0.0.1", blackhole.port());
    workspace.write();
    RunningCore core;
    QVERIFY(core.start(workspace));

    // Only the "direct" row has this marker. The port is known only now, so the URL is completed
    // here and encoded as a whole.
    query.replace(
        QStringLiteral("@LOCAL@"), encoded(QStringLiteral("http://127.0.0.1:%1/").arg(listening.serverPort())));
    // Both values go in with one call. Encoded text is full of percent signs followed by digits:
    // the first character of the first tag ends in "%99", which a second, chained arg() would be
    // free to take for a placeholder.
    const HttpAnswer answer = core.api("GET", QStringLiteral("/proxies/%1/delay?%2").arg(encoded(name), query));
    QCOMPARE(answer.status, status);
    const Json json = answer.json();
    if (message.isEmpty()) {
        // A delay must be above 0 even when the connection takes less than a millisecond, because
        // 0 is what the history uses for a failed test.
        QVERIFY2(json["delay"].is_number_integer() && json["delay"].get<int>() > 0, answer.body.constData());
    } else {
        QCOMPARE(QString::fromStdString(json["message"].get<std::string>()), message);
        QVERIFY(!json.contains("delay"));
    }
    // Requests refused for an unknown name or a missing timeout never get as far as a measurement,
    // so there is no history to look at.
    if (historyOf.isEmpty())
        return;
    const Json history = core.api("GET", QStringLiteral("/proxies/") + encoded(historyOf)).json()["history"];
    QCOMPARE(history.size(), std::size_t(1));
    // Failures are recorded as well, with a delay of 0. For a success the history must hold the
    // same number the call returned, not a second measurement.
    QCOMPARE(history.back()["delay"].get<int>(), status == 200 ? json["delay"].get<int>() : 0);
    QVERIFY(QDateTime::fromString(QString::fromStdString(history.back()["time"].get<std::string>()), Qt::ISODateWithMs)
                .isValid());
}

void TestStandinCore::configsModes()
{
    Workspace workspace;
    workspace.useFreePorts();
    workspace.write();
    RunningCore core;
    QVERIFY(core.start(workspace));

    const Json configs = core.api("GET", QStringLiteral("/configs")).json();
    QCOMPARE(configs["mode"].get<std::string>(), std::string("Rule"));
    QCOMPARE(configs["mode-list"], Json::parse(R"(["Rule","global"])"));
    QCOMPARE(configs["mixed-port"].get<int>(), int(workspace.mixedPort));
    QCOMPARE(configs["allow-lan"].get<bool>(), false);

    // Each step: the mode sent, the mode read back. Matching ignores case, the stored mode is
    // spelt as in mode-list, and an unknown mode changes nothing.
    const std::vector<std::pair<const char *, const char *>> steps{
        {"GLOBAL", "global"}, {"direct", "global"}, {"rule", "Rule"}, {"Global", "global"}, {"", "global"}};
    // The steps share one core and build on each other. After "GLOBAL" the mode is "global";
    // "direct" is not in the list, is still answered with 204 and leaves "global" in place; "rule"
    // then changes it to "Rule".
    for (const auto &[sent, expected] : steps) {
        Json body = Json::object();
        body["mode"] = sent;
        const HttpAnswer patch = core.api("PATCH", QStringLiteral("/configs"), QByteArray::fromStdString(body.dump()));
        QCOMPARE(patch.status, 204);
        QCOMPARE(core.api("GET", QStringLiteral("/configs")).json()["mode"].get<std::string>(), std::string(expected));
    }
    // This body is not JSON, which is an error, while a well-formed body with an unknown mode is
    // accepted and ignored.
    QCOMPARE(core.api("PATCH", QStringLiteral("/configs"), "mode=rule").status, 400);
}

void TestStandinCore::secretGuardsEveryCall()
{
    Workspace workspace;
    workspace.useFreePorts(QStringLiteral("s3cret"));
    workspace.write();
    RunningCore core;
    QVERIFY(core.start(workspace));

    // No header, a wrong value, and a value that is the secret without its last letter. The last
    // one fails only if the whole string is compared and not just a common beginning.
    for (const QByteArray &given : {QByteArray(), QByteArray("wrong"), QByteArray("s3cre")}) {
        const HttpAnswer refused = core.api("GET", QStringLiteral("/proxies"), {}, given);
        QCOMPARE(refused.status, 401);
        QCOMPARE(refused.json()["message"].get<std::string>(), std::string("Unauthorized"));
    }
    // A call that changes something must be refused as well, not just the reading ones.
    QCOMPARE(core.api("PUT", QStringLiteral("/proxies/") + encoded(kSelector), R"({"name":"direct"})").status, 401);
    QCOMPARE(core.api("GET", QStringLiteral("/proxies"), {}, "s3cret").status, 200);
    QCOMPARE(core.api("PATCH", QStringLiteral("/configs"), R"({"mode":"global"})", "s3cret").status, 204);

    // Opens the traffic stream once and reports whether it was let in. The secret can be given in
    // the query or in the header, so both are parameters; the socket is closed when the lambda
    // returns.
    auto trafficOpens = [&](const QString &query, const QByteArray &bearer) {
        QWebSocket socket;
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/traffic%2").arg(core.port()).arg(query)));
        if (!bearer.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + bearer);
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.open(request);
        // Ends on success or on any error. UnknownSocketError is taken as the value of a socket
        // that has had no error so far, so a refused handshake ends the wait before the five
        // seconds are over.
        [[maybe_unused]] const bool settled = QTest::qWaitFor(
            [&] {
                return socket.state() == QAbstractSocket::ConnectedState
                    || socket.error() != QAbstractSocket::UnknownSocketError;
            },
            5000);
        return socket.state() == QAbstractSocket::ConnectedState;
    };
    QVERIFY(!trafficOpens(QString(), {}));
    QVERIFY(!trafficOpens(QStringLiteral("?token=wrong"), {}));
    QVERIFY(trafficOpens(QStringLiteral("?token=s3cret"), {}));
    QVERIFY(trafficOpens(QString(), "s3cret"));
}

void TestStandinCore::trafficStreamReportsCarriedBytes()
{
    const QByteArray payload(300 * 1024, 'p');
    LocalHttpServer server;
    QVERIFY(server.start());
    server.respond(QStringLiteral("/payload"), 200, payload, "application/octet-stream");

    Workspace workspace;
    workspace.useFreePorts();
    workspace.write();
    RunningCore core;
    QVERIFY(core.start(workspace));

    QWebSocket traffic;
    traffic.setProxy(QNetworkProxy::NoProxy);
    // Filled by the handler below whenever the event loop runs. It therefore grows during the
    // later waits, including the one inside readAnswer.
    QList<Json> messages;
    connect(&traffic, &QWebSocket::textMessageReceived, this,
        [&](const QString &text) { messages << Json::parse(text.toStdString(), nullptr, false); });
    traffic.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/traffic").arg(core.port())));
    QTRY_COMPARE(traffic.state(), QAbstractSocket::ConnectedState);

    // An idle core reports zeros once a second.
    QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), 3000);
    QCOMPARE(messages.first()["up"].get<qint64>(), 0);
    QCOMPARE(messages.first()["down"].get<qint64>(), 0);
    // Marks where the idle reports end. The sums below start at this index.
    const qsizetype idle = messages.size();

    QTcpSocket socket;
    QVERIFY2(connectTo(socket, QHostAddress::LocalHost, workspace.mixedPort), qPrintable(socket.errorString()));
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(server.port());
    const QByteArray upload(5000, 'u');
    // A POST, so that both directions carry a known amount: 5000 bytes up and 307200 bytes down,
    // plus the heads.
    socket.write("POST http://" + authority + "/payload HTTP/1.1\r\nHost: " + authority
        + "\r\nContent-Length: 5000\r\n\r\n" + upload);
    QCOMPARE(readAnswer(socket).body.size(), payload.size());

    // Adds up the reports received so far and is evaluated anew on each retry, so it takes in
    // reports that arrive while the test is waiting.
    auto sum = [&](const char *key) {
        qint64 total = 0;
        for (qsizetype i = idle; i < messages.size(); ++i)
            total += messages[i][key].get<qint64>();
        return total;
    };
    // Both directions are counted in full within the next few reports, and not more than once.
    QTRY_VERIFY_WITH_TIMEOUT(sum("down") >= payload.size() && sum("up") >= upload.size(), 5000);
    // 4096 bytes are allowed for the HTTP heads, so the downward sum has to lie between 307200 and
    // 311295. A core that sent running totals instead of the amount per interval would soon add up
    // to twice the payload.
    QVERIFY(sum("down") < payload.size() + 4096);
    QVERIFY(sum("up") < upload.size() + 4096);
}

void TestStandinCore::concurrentDelayTestsAnsweredInParallel()
{
    Workspace workspace;
    workspace.useFreePorts();
    workspace.write();
    // Holds each answer back for one second and fixes the reported delay at 42, so no node has to
    // be dialled and the body to wait for is known exactly.
    workspace.writeSwitches(Json::parse(R"({"api_delay_ms":1000,"reported_delay_ms":42})"));
    RunningCore core;
    QVERIFY(core.start(workspace));

    // A thousand tests that each take a second: answered one after another they would take
    // over a quarter of an hour.
    constexpr int kCount = 1000;
    // Holds pointers because sockets cannot be copied or moved, and because the handlers keep the
    // raw address, which stays valid while the vector grows.
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kCount; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->setProxy(QNetworkProxy::NoProxy);
        QTcpSocket *raw = socket.get();
        // Connected before connectToHost is called, so the signal cannot be missed. The socket is
        // its own context object, which ties the handler's lifetime to it.
        connect(raw, &QTcpSocket::connected, raw, [raw] {
            raw->write("GET /proxies/" + QUrl::toPercentEncoding(QStringLiteral("台湾 AnyTLS"))
                + "/delay?timeout=5000&url=x HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        });
        raw->connectToHost(QHostAddress::LocalHost, core.port());
        sockets.push_back(std::move(socket));
    }
    QByteArrayList answers(kCount);
    [[maybe_unused]] const bool allAnswered = QTest::qWaitFor(
        [&] {
            int done = 0;
            for (int i = 0; i < kCount; ++i) {
                // Answers may arrive in pieces, so each pass adds to what it already has and looks
                // at the end of the text. The count starts from zero in each pass, so a finished
                // answer is not counted twice.
                answers[i] += sockets[i]->readAll();
                done += answers[i].endsWith("{\"delay\":42}") ? 1 : 0;
            }
            return done == kCount;
        },
        120000);
    int ok = 0;
    // The wait above looked only at the body. Here the status line has to be right too, so an
    // error that happened to end in the same text would not count.
    for (const auto &answer : answers)
        ok += answer.startsWith("HTTP/1.1 200") && answer.endsWith("{\"delay\":42}") ? 1 : 0;
    QCOMPARE(ok, kCount);
    // Stricter than the wait of 120 seconds: a slow core still gets to finish, and the failure
    // then shows the measured time instead of a missing answer. One after another, the tests would
    // need at least 1000 seconds.
    QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));
}

void TestStandinCore::sigtermStopsPromptly()
{
    Workspace workspace;
    workspace.useFreePorts();
    workspace.write();
    RunningCore core;
    QVERIFY(core.start(workspace));

    // An open tunnel and an open traffic stream do not hold the exit up.
    QTcpSocket tunnel;
    QVERIFY2(connectTo(tunnel, QHostAddress::LocalHost, workspace.mixedPort), qPrintable(tunnel.errorString()));
    // The tunnel is left open on purpose. Its 200 has to be read first, so that it is really
    // established when the signal arrives.
    tunnel.write("CONNECT 127.0.0.1:" + QByteArray::number(m_web->port()) + " HTTP/1.1\r\n\r\n");
    QCOMPARE(readConnectAnswer(tunnel).status, 200);
    QWebSocket traffic;
    traffic.setProxy(QNetworkProxy::NoProxy);
    traffic.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/traffic").arg(core.port())));
    QTRY_COMPARE(traffic.state(), QAbstractSocket::ConnectedState);

    core.process().terminate();
    QVERIFY(core.process().waitForFinished(5000));
    // A process killed by the signal itself would count as a crash. The normal exit with code 0
    // shows that the core handles SIGTERM and shuts down on its own.
    QCOMPARE(core.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(core.process().exitCode(), 0);
    // The close reaches this side through the event loop, hence the retry instead of a single
    // comparison.
    QTRY_COMPARE(tunnel.state(), QAbstractSocket::UnconnectedState);
    QTcpSocket after;
    after.connectToHost(QHostAddress::LocalHost, workspace.mixedPort);
    // The listening port must be gone too; otherwise the next start on the same port would fail.
    QVERIFY(!after.waitForConnected(1000));
}

namespace {

// A workspace with one switch set the way the row asks; the environment to start the core in.
QProcessEnvironment switchOn(
    Workspace &workspace, bool sideFile, const char *variable, const char *member, const Json &value)
{
    // Starts from the full environment, because setProcessEnvironment replaces what the child
    // would inherit. For the side file it is returned unchanged and the switch exists only on
    // disk, so this has to be called before the core starts.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (sideFile) {
        Json switches = Json::object();
        switches[member] = value;
        workspace.writeSwitches(switches);
    } else {
        // The environment holds text only. A number goes in as its JSON form, 700 as "700"; a
        // string is taken as it is, because dump() would put quotation marks around it.
        env.insert(QString::fromLatin1(variable),
            value.is_string() ? QString::fromStdString(value.get<std::string>())
                              : QString::fromStdString(value.dump()));
    }
    return env;
}

} // namespace

void TestStandinCore::exitAfterStartSwitch()
{
    QFETCH(bool, sideFile);
    Workspace workspace;
    workspace.useFreePorts();
    workspace.write();
    const QProcessEnvironment env = switchOn(
        workspace, sideFile, "CORVANA_STANDIN_EXIT_AFTER_START", "exit_after_start", sideFile ? Json(true) : Json("1"));
    // Uses a bare QProcess, since RunningCore::start() treats a core that exits as a failure to
    // come up, and that exit is what is wanted here.
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(kCore, {QStringLiteral("run"), QStringLiteral("-c"), workspace.configPath()});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 1);
    // The last line on standard error must look like the core's other fatal messages; the wording
    // after the prefix is left open.
    QVERIFY(lastLine(process.readAllStandardError()).startsWith(QStringLiteral("FATAL[0000] ")));
}

void TestStandinCore::exitAfterSecondsSwitch()
{
    QFETCH(bool, sideFile);
    Workspace workspace;
    workspace.useFreePorts();
    workspace.write();
    const QProcessEnvironment env
        = switchOn(workspace, sideFile, "CORVANA_STANDIN_EXIT_AFTER_SECONDS", "exit_after_seconds", 1);
    RunningCore core;
    QVERIFY(core.start(workspace, env));
    // Shows that the core was really serving before it quit. The call has to get through within
    // the second the switch allows.
    QCOMPARE(core.api("GET", QStringLiteral("/configs")).status, 200);
    QVERIFY(core.process().waitForFinished(10000));
    // The exit code is 1, unlike the 0 after SIGTERM, so a supervising process can tell this exit
    // from a requested one.
    QCOMPARE(core.process().exitCode(), 1);
}

void TestStandinCore::checkFailureSwitch()
{
    QFETCH(bool, sideFile);
    Workspace workspace;
    workspace.useFreePorts();
    workspace.write();
    // The value is the message itself, and the next comparison expects it unchanged after the
    // fatal prefix. The document is valid, so the failure comes from the switch alone.
    const QProcessEnvironment env = switchOn(workspace, sideFile, "CORVANA_STANDIN_CHECK_FAIL", "check_fail",
        "initialize outbound[2]: switched off for this test");
    const auto check = runCore({QStringLiteral("check"), QStringLiteral("-c"), workspace.configPath()}, env);
    QCOMPARE(check.exitCode, 1);
    QCOMPARE(lastLine(check.err), QStringLiteral("FATAL[0000] initialize outbound[2]: switched off for this test"));
    // The switch has to stop `run` as well; otherwise this call would keep serving until runCore
    // gave up and returned -1.
    const auto run = runCore({QStringLiteral("run"), QStringLiteral("-c"), workspace.configPath()}, env);
    QCOMPARE(run.exitCode, 1);
}

void TestStandinCore::apiDelaySwitch()
{
    QFETCH(bool, sideFile);
    Workspace workspace;
    workspace.useFreePorts();
    workspace.write();
    const QProcessEnvironment env = switchOn(workspace, sideFile, "CORVANA_STANDIN_API_DELAY_MS", "api_delay_ms", 700);
    RunningCore core;
    QVERIFY(core.start(workspace, env));
    // A lower bound only: the answer may come later, never sooner.
    QElapsedTimer clock;
    // Started after the core is up, so its start-up time cannot help to reach the 700 ms. The
    // readiness probe sends no request and is not part of the measured call.
    clock.start();
    QCOMPARE(core.api("GET", QStringLiteral("/configs")).status, 200);
    QVERIFY(clock.elapsed() >= 700);
}

void TestStandinCore::reportedDelaySwitch()
{
    QFETCH(bool, sideFile);
    Workspace workspace;
    workspace.useFreePorts();
    workspace.write();
    const QProcessEnvironment env
        = switchOn(workspace, sideFile, "CORVANA_STANDIN_REPORTED_DELAY_MS", "reported_delay_ms", 123);
    RunningCore core;
    QVERIFY(core.start(workspace, env));
    // No node of the fixture is reachable here; the switch answers without dialling.
    const HttpAnswer answer = core.api(
        "GET", QStringLiteral("/proxies/%1/delay?timeout=1000&url=x").arg(encoded(QStringLiteral("新加坡 Hy2"))));
    QCOMPARE(answer.status, 200);
    // The exact number shows that the value comes from the switch and was not measured.
    QCOMPARE(answer.json()["delay"].get<int>(), 123);
}

// Provides main() with a QCoreApplication, which is enough for sockets and processes and needs no
// display. The .moc file has to be included below because the class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestStandinCore)
#include "tst_standin_core.moc"
