// The core service against the stand-in core: real child processes, real ports, the real
// control API. Paths that need the platform to misbehave (refused elevation, a vanished
// executable, TUN mode) use a scripted channel instead.

#include "base/app_logger.h"
#include "nodes/subscription.h"
#include "platform/core_channel.h"
#include "platform/linux/core_channel_linux.h"
#include "platform/system_proxy.h"
#include "platform/system_proxy_keeper.h"
#include "services/crypto_helper.h"
#include "services/singbox/clash_api.h"
#include "services/singbox/config_builder.h"
#include "services/singbox/controller_http.h"
#include "services/singbox/singbox_binary.h"
#include "services/singbox/singbox_service.h"
#include "services/traffic_monitor.h"
#include "support/core_doubles.h"
#include "support/core_fixture.h"
#include "support/free_ports.h"
#include "support/local_http_server.h"
#include "support/localized_prefs.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>

using namespace corvana;
using corvana::test::LocalHttpServer;

namespace {

// Copies of the fixture's values. configurationFiles decrypts the stored configuration with the
// key and expects the secret inside the decrypted document; the node converter test also builds
// its document with the secret.
const QString kConfigKey = test::CoreFixture::kConfigKey;
const QString kSecret = test::CoreFixture::kSecret;

// A desktop whose settings tool answers on a later turn of the event loop, as a child process
// does, so that two requests made together overlap.
class SlowProxy : public test::RecordingProxy
{
public:
    // Suspends before the call is recorded, so a caller that does not await the returned task gets
    // control back while the request is still pending. The host is taken by value because the
    // coroutine still needs it after the suspension.
    QCoro::Task<> set(QString host, int port) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await test::RecordingProxy::set(host, port);
    }
    // Suspends before recording just as set() does, so a request to switch off is as late as one
    // to switch on and either order of the two can be tested.
    QCoro::Task<> clear() override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await test::RecordingProxy::clear();
    }
};

// Builds a trojan node record in the shape the service takes. The port is stored unchecked: tests
// pass 0 or 70000 to get a node that is left out of the document, and port 1 where the node only
// has to be present, since a connection succeeds without the node being reachable.
NodeRecord node(const QString &name, const QString &address, int port)
{
    NodeRecord record = NodeRecord::object();
    record["protocol"] = "trojan";
    record["name"] = name.toStdString();
    record["address"] = address.toStdString();
    record["port"] = port;
    NodeRecord raw = NodeRecord::object();
    raw["password"] = "secret-password";
    raw["sni"] = "example.com";
    raw["type"] = "tcp";
    raw["allowInsecure"] = false;
    record["rawConfig"] = raw;
    return record;
}

// A direct request to the core's control API, outside the client under test.
ControllerResponse controller(
    const SingboxService &service, const QByteArray &method, const QByteArray &target, bool withSecret = true)
{
    ControllerHttp::Request request;
    // The address is read from the service at each call, so the request follows whichever control
    // port the search settled on, also for a service that a test built itself.
    const auto [host, port] = ControllerHttp::splitAddress(service.controllerAddress());
    request.method = method;
    request.host = host;
    request.port = port;
    request.target = target;
    // Leaving the header out is how controlApiThroughTheService provokes the 401 answer.
    if (withSecret)
        request.headers.append({"Authorization", "Bearer " + service.endpoint().secret.toUtf8()});
    return test::await(ControllerHttp::send(request));
}

// Permission bits of a path, with the file type masked away: a regular file with st_mode 0100600
// gives 0600. A path that cannot be examined gives 0, which matches none of the modes expected
// here, so a missing file fails the comparison.
mode_t modeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Reads a whole file, or gives an empty array when it cannot be opened. A check that the content
// contains something therefore fails for a missing file, while a check that it lacks something
// needs a positive check beside it.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSingboxService : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::LocalizedPrefs> m_l10n;
    // Port searches start on runs found free for each test, never on the product's bases.
    test::CoreFixture m_core;

    // The fixture's inputs with region groups switched on. init() and the tests that build a
    // service of their own both start from here; the result is a copy, so a test can change its
    // port bases without affecting the others.
    SingboxService::Inputs inputs() const
    {
        SingboxService::Inputs in = m_core.inputs();
        in.showRegionGroups = [] { return true; };
        return in;
    }

    // Shortened delays, given by position, so their order must follow the struct.
    // tunStartWaitsForTheAdapter depends on the 1200 ms: with 400 ms gone since the stop it
    // expects a wait of 800. That test sets clock and tunWait on its own copy.
    static SingboxService::Timings fastTimings() { return {500, 1500, 1200, {}, {}}; }

    QString baseFile(const QString &name) const { return m_core.dataFile(name); }

private slots:
    void initTestCase()
    {
        // The home tab recognises failures by their Simplified Chinese texts.
        m_l10n = std::make_unique<test::LocalizedPrefs>(QStringLiteral("zh-CN"));
        // A failure here ends the whole run, as Qt Test executes no test function after a failed
        // initTestCase().
        QVERIFY(m_core.installAssets());
    }

    // The order matters: renew() comes first because the port bases checked next, and read again
    // by inputs(), belong to the current test. The service is built last, once the bases are known
    // to be usable.
    void init()
    {
        // Apart, the two searches never meet; controlAndMixedPortsDiffer makes them overlap.
        QVERIFY(m_core.renew());
        // Each search starts at its base and looks at a limited run of ports. With the bases at
        // least kPortProbeCount apart the runs cannot share a port, so tests may predict both
        // results independently.
        QVERIFY(qAbs(m_core.mixedPortBase() - m_core.controllerPortBase()) >= SingboxService::kPortProbeCount);
        QVERIFY(m_core.buildOnStandin(inputs(), fastTimings()));
    }

    // Qt Test calls this after a failed test as well, so a check that returns early from a test
    // still reaches the fixture's teardown.
    void cleanup() { m_core.tearDown(); }

    void findFreePortSkipsTakenPorts()
    {
        // The first two ports are held by listening servers, so the search has to step over base
        // and base + 1 and answer base + 2.
        const int base = m_core.mixedPortBase();
        QTcpServer first, second;
        QVERIFY(first.listen(QHostAddress::LocalHost, base));
        QVERIFY(second.listen(QHostAddress::LocalHost, base + 1));
        QCOMPARE(SingboxService::findFreePort(base), base + 2);

        // The servers are kept in a vector because destroying one would release its port. Together
        // with the first two they occupy base to base + 19.
        std::vector<std::unique_ptr<QTcpServer>> all;
        for (int port = base + 2; port < base + 20; ++port) {
            all.push_back(std::make_unique<QTcpServer>());
            QVERIFY(all.back()->listen(QHostAddress::LocalHost, quint16(port)));
        }
        // With twenty ports in a row taken the search gives up and returns the base itself,
        // although that port is in use. Callers get no separate failure value.
        QCOMPARE(SingboxService::findFreePort(base), base);
    }

    void choosePortPrefersTheLastOne()
    {
        const int base = m_core.mixedPortBase();
        // Free: taken again, though lower ones are free too.
        QCOMPARE(SingboxService::choosePort(base + 3, base), base + 3);
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, quint16(base + 3)));
        // Taken by someone else: the search from the base.
        QCOMPARE(SingboxService::choosePort(base + 3, base), base);
        // The other search's port is never taken twice.
        QCOMPARE(SingboxService::choosePort(base + 5, base, SingboxService::kPortProbeCount, base + 5), base);
        QCOMPARE(SingboxService::choosePort(0, base), base);
    }

    // A reconnect keeps the local proxy port: while our core holds it, and after a stop when
    // nobody else took it; only a port taken meanwhile makes it move.
    void reconnectKeepsThePortWhileItIsFree()
    {
        const NodeList nodes{node(QStringLiteral("香港 01"), QStringLiteral("127.0.0.1"), 1)};
        const int base = m_core.mixedPortBase();
        test::await(m_core.service->connectWithNodes(nodes, false));
        QCOMPARE(m_core.service->mixedPort(), base);
        const QString controller = m_core.service->controllerAddress();

        test::await(m_core.service->connectWithNodes(nodes, false));
        QCOMPARE(m_core.service->mixedPort(), base);
        QCOMPARE(m_core.service->controllerAddress(), controller);

        test::await(m_core.service->stop());
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, quint16(base)));
        test::await(m_core.service->connectWithNodes(nodes, false));
        QCOMPARE(m_core.service->mixedPort(), base + 1);
        QCOMPARE(m_core.service->controllerAddress(), controller);

        test::await(m_core.service->stop());
        squatter.close();
        test::await(m_core.service->connectWithNodes(nodes, false));
        QCOMPARE(m_core.service->mixedPort(), base + 1);
        QVERIFY(test::await(m_core.service->isRunning()));
    }

    void connectsOnTheFirstFreePorts()
    {
        // Both servers stay open for the whole test, so the expected mixed port is base + 2 after
        // the connection and again after the restart.
        QTcpServer taken1, taken2;
        QVERIFY(taken1.listen(QHostAddress::LocalHost, quint16(m_core.mixedPortBase())));
        QVERIFY(taken2.listen(QHostAddress::LocalHost, quint16(m_core.mixedPortBase() + 1)));
        // Nothing occupies the control port base, so the control API is expected exactly there
        // while the mixed port has to move.
        const QString controller = QStringLiteral("127.0.0.1:") + QString::number(m_core.controllerPortBase());
        test::await(
            m_core.service->connectWithNodes({node(QStringLiteral("香港 01"), QStringLiteral("127.0.0.1"), 1)}, false));
        QCOMPARE(m_core.service->mixedPort(), m_core.mixedPortBase() + 2);
        QCOMPARE(m_core.service->controllerAddress(), controller);
        QVERIFY(test::await(m_core.service->isRunning()));
        // A single start shows that the connection did not succeed only on a retry.
        QCOMPARE(m_core.channel->starts, 1);

        // Settings changes restart on the same ports.
        QVERIFY(test::await(m_core.service->restartCore()));
        QCOMPARE(m_core.service->mixedPort(), m_core.mixedPortBase() + 2);
        QCOMPARE(m_core.service->controllerAddress(), controller);
        QVERIFY(test::await(m_core.service->isRunning()));

        // The recording proxy writes each request down as text. The address must carry the port
        // actually found, base + 2, and not the configured base.
        test::await(m_core.service->setSystemProxy());
        test::await(m_core.service->clearSystemProxy());
        QCOMPARE(m_core.proxy.calls,
            (QStringList{QStringLiteral("set 127.0.0.1:%1").arg(m_core.mixedPortBase() + 2), QStringLiteral("clear")}));

        test::await(m_core.service->stop());
        QVERIFY(!test::await(m_core.service->isRunning()));
    }

    void configurationFiles()
    {
        test::await(
            m_core.service->connectWithNodes({node(QStringLiteral("A"), QStringLiteral("127.0.0.1"), 1)}, false));
        // The encrypted configuration is the lasting file; the plain document the core reads lies
        // beside it under the same name with .tmp added.
        const QString config = test::await(m_core.binary->configPath());
        const QString plain = config + QStringLiteral(".tmp");
        QFile encrypted(config);
        QVERIFY(encrypted.open(QIODevice::ReadOnly));
        // Decrypting and then parsing proves two things at once: the file on disk is in the
        // encrypted form, and the document within is complete JSON carrying the control API
        // secret.
        const QString document = CryptoHelper::decrypt(QString::fromUtf8(encrypted.readAll()), kConfigKey);
        const auto parsed = nlohmann::ordered_json::parse(document.toStdString());
        QCOMPARE(QString::fromStdString(parsed["experimental"]["clash_api"]["secret"].get<std::string>()), kSecret);
        // The plain copy holds credentials; it lives only as long as the core needs to read it.
        QVERIFY(QFile::exists(plain));
        QCOMPARE(int(QFileInfo(plain).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup)), 0);
        // The removal happens some time after the start, so this polls for up to four seconds. The
        // encrypted file must outlast it, which the last check confirms.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(plain), 4000);
        QVERIFY(QFile::exists(config));
    }

    void controlApiThroughTheService()
    {
        QTcpServer reachable;
        // Listening without a port lets the system choose a free one. The first node points at
        // this server and the second at port 1, which is what makes one latency test succeed and
        // the other fail further down.
        QVERIFY(reachable.listen(QHostAddress::LocalHost));
        const NodeList nodes{node(QStringLiteral("香港 01"), QStringLiteral("127.0.0.1"), reachable.serverPort()),
            node(QStringLiteral("日本 02"), QStringLiteral("127.0.0.1"), 1)};
        test::await(m_core.service->connectWithNodes(nodes, false));
        SingboxClashApi &api = m_core.service->clashApi();

        // Without the secret the core refuses every call.
        QCOMPARE(controller(*m_core.service, "GET", "/configs", false).status, 401);

        // Before any choice is made the group stands on its automatic entry; after switchNode the
        // group is fetched again, so the new value comes from the core and not from the client's
        // memory.
        auto group = test::await(api.fetchGroupInfo());
        QVERIFY(group);
        QCOMPARE(QString::fromStdString((*group)["now"].get<std::string>()), QStringLiteral("自动选择（推荐）"));
        test::await(api.switchNode(QStringLiteral("日本 02")));
        group = test::await(api.fetchGroupInfo());
        QCOMPARE(QString::fromStdString((*group)["now"].get<std::string>()), QStringLiteral("日本 02"));
        // A name the core does not know is an error, not a silent no-op: switchNode throws.
        QVERIFY_THROWS_EXCEPTION(std::exception, test::await(api.switchNode(QStringLiteral("nowhere"))));

        auto configs = test::await(api.fetchClashConfig());
        QVERIFY(configs);
        QCOMPARE(QString::fromStdString((*configs)["mode"].get<std::string>()), QStringLiteral("Rule"));
        // The mode is sent as GLOBAL and comes back as global, so code that compares modes cannot
        // rely on the spelling it sent. The initial mode, by contrast, reads Rule.
        test::await(api.setClashMode(QStringLiteral("GLOBAL")));
        configs = test::await(api.fetchClashConfig());
        QCOMPARE(QString::fromStdString((*configs)["mode"].get<std::string>()), QStringLiteral("global"));

        // A live node: a real measurement, and the core keeps exactly that value.
        const auto delay = test::await(api.measureNodeLatencyViaClashApi(QStringLiteral("香港 01"), 3000));
        // The value is checked before it is dereferenced, and it has to be above zero because a 0
        // in the core's history stands for a failed test.
        QVERIFY(delay.has_value());
        QVERIFY2(*delay > 0, qPrintable(QString::number(*delay)));
        QCOMPARE(test::await(api.fetchNodeCachedLatency(QStringLiteral("香港 01"))), delay);
        // A failed test leaves a 0 at the end of the history: no cached latency then.
        QCOMPARE(test::await(api.measureNodeLatencyViaClashApi(QStringLiteral("日本 02"), 3000)), std::nullopt);
        QCOMPARE(test::await(api.fetchNodeCachedLatency(QStringLiteral("日本 02"))), std::nullopt);
    }

    void trafficIsStreamedAndReset()
    {
        LocalHttpServer web;
        // 512 KiB, that is 524288 bytes, a known size to compare with the sum of the streamed
        // reports.
        const QByteArray payload(512 * 1024, 'x');
        web.respond(QStringLiteral("/big"), 200, payload, QByteArrayLiteral("application/octet-stream"));
        QVERIFY(web.start());
        test::await(
            m_core.service->connectWithNodes({node(QStringLiteral("A"), QStringLiteral("127.0.0.1"), 1)}, false));
        TrafficMonitor &monitor = m_core.service->trafficMonitor();
        // The traffic stream opens after the connection is made, so the monitor may not be
        // listening yet when connectWithNodes returns.
        QTRY_VERIFY_WITH_TIMEOUT(monitor.isListening(), 3000);

        QNetworkAccessManager nam;
        // The download has to pass through the core's mixed port, or the core would have no bytes
        // to count.
        nam.setProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(m_core.service->mixedPort())));
        // Keeps the highest value seen. The monitor shows current figures that may have dropped
        // back to zero by the time the download is checked.
        qint64 monitorPeak = 0;
        connect(&monitor, &TrafficMonitor::trafficChanged, this,
            [&] { monitorPeak = std::max(monitorPeak, monitor.down()); });
        SingboxClashApi &api = m_core.service->clashApi();
        QSignalSpy reports(&api, &SingboxClashApi::trafficReceived);
        // Adds up the down figure of each report, since one download can be spread over several of
        // them.
        qint64 streamedDown = 0;
        connect(&api, &SingboxClashApi::trafficReceived, this, [&](qint64, qint64 down) { streamedDown += down; });
        // The core counts bytes between two reports: once one report has arrived the stream is
        // connected, and the reports after it carry the whole download.
        QVERIFY(reports.wait(5000));
        // Drops whatever was counted before the request, so the sum below is compared with this
        // download alone.
        streamedDown = 0;
        QNetworkReply *reply = nam.get(QNetworkRequest(web.url(QStringLiteral("/big"))));
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(5000));
        QCOMPARE(reply->readAll().size(), payload.size());
        reply->deleteLater();
        // The last report can arrive after the reply has finished, hence the polling. The
        // comparison is at least, not equal, because the core may count more than the body, such
        // as the response headers.
        QTRY_VERIFY2_WITH_TIMEOUT(streamedDown >= payload.size(), qPrintable(QString::number(streamedDown)), 5000);
        QVERIFY(monitorPeak > 0);

        test::await(m_core.service->stop());
        // Stopping must clear the figures as well as close the stream; otherwise the last traffic
        // values would stay on show with no core running.
        QCOMPARE(monitor.traffic(), TrafficSnapshot{});
        QVERIFY(!monitor.isListening());
    }

    void rejectedDocumentReportsTheCoresReason()
    {
        QFile cache(baseFile(QStringLiteral("cache.db")));
        QVERIFY(cache.open(QIODevice::WriteOnly));
        cache.close();
        // The builder leaves out what the core refuses, so the document is spoilt by hand: an
        // automatic group without members.
        ConfigInputs inputs;
        inputs.dataDir = m_core.dataPath();
        inputs.secret = kSecret;
        auto document = nlohmann::ordered_json::parse(SingboxConfigBuilder::buildConfigForNodes(
            {node(QStringLiteral("A"), QStringLiteral("127.0.0.1"), 1)}, inputs)
                                                          .toStdString());
        document["outbounds"][1]["outbounds"] = nlohmann::ordered_json::array();
        try {
            test::await(m_core.service->startWithConfig(QString::fromStdString(document.dump(2))));
            QFAIL("the start must fail");
        } catch (const SingboxError &error) {
            // The check's last line of error output, behind the translated lead-in.
            const QString lead = trKey(QStringLiteral("singbox.start_failed_detail")).arg(QString());
            QVERIFY2(error.text().startsWith(lead), qPrintable(error.text()));
            QVERIFY2(error.text().endsWith(
                         QStringLiteral("FATAL[0000] create service: initialize outbound[1]: missing tags")),
                qPrintable(error.text()));
            QVERIFY(error.text().contains(QStringLiteral("sing-box 启动失败")));
        }
        QCOMPARE(m_core.channel->starts, 1);
        QVERIFY(QFile::exists(baseFile(QStringLiteral("cache.db"))));
    }

    // A valid document whose core still ends at once: the cache files go and one more start
    // follows, which either holds or fails the connection for good.
    void coreThatEndsAtOnceIsRetriedOnce_data()
    {
        // Column names are looked up as strings by QFETCH, so the name and type here must match
        // those in the test function.
        QTest::addColumn<bool>("secondStartHolds");
        QTest::addRow("second start holds") << true;
        QTest::addRow("every start ends") << false;
    }
    void coreThatEndsAtOnceIsRetriedOnce()
    {
        QFETCH(bool, secondStartHolds);
        // Both files must be gone at the end, so they have to exist before the first start for
        // that check to mean anything.
        for (const char *name : {"cache.db", "cache.db-wal"}) {
            QFile file(baseFile(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString switches = baseFile(QStringLiteral("standin-switches.json"));
        // Runs before each start with its number. Start 1 always writes the switch that makes the
        // core end; start 2 finds it removed when secondStartHolds is true and rewritten
        // otherwise. The captures are copies because the channel keeps the function.
        m_core.channel->beforeStart = [switches, secondStartHolds](int start) {
            QFile file(switches);
            if (start == 1 || !secondStartHolds) {
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(R"({"exit_after_start": true})");
            } else {
                file.remove();
            }
        };
        bool connected = true;
        try {
            test::await(
                m_core.service->connectWithNodes({node(QStringLiteral("A"), QStringLiteral("127.0.0.1"), 1)}, false));
        } catch (const SingboxError &) {
            connected = false;
        }
        // Success and failure share the remaining checks: either way there are exactly two starts
        // and no cache files, and only the outcome and the running state follow the row.
        QCOMPARE(connected, secondStartHolds);
        QCOMPARE(m_core.channel->starts, 2);
        QVERIFY(!QFile::exists(baseFile(QStringLiteral("cache.db"))));
        QVERIFY(!QFile::exists(baseFile(QStringLiteral("cache.db-wal"))));
        // Asks in both ways, the awaited isRunning() and the immediate running(), since the two
        // must agree after a retry.
        QCOMPARE(test::await(m_core.service->isRunning()), secondStartHolds);
        QCOMPARE(m_core.service->running(), secondStartHolds);
    }

    // Every panel node form the converters know, read back and written into the document,
    // must be a document the core accepts, in both modes.
    // Nodes the core would refuse stay out of the document the core runs on, and the service
    // tells the home tab which and why; the next connect without them clears the line.
    void refusedNodesAreLeftOutAndReported()
    {
        NodeRecord noPassword = node(QStringLiteral("新加坡 Hy2"), QStringLiteral("127.0.0.1"), 2);
        noPassword["protocol"] = "hysteria2";
        noPassword["rawConfig"] = nlohmann::ordered_json::parse(R"({"password":"p","obfs":"salamander"})");
        NodeRecord kcp = node(QStringLiteral("日本 kcp"), QStringLiteral("127.0.0.1"), 3);
        kcp["rawConfig"]["type"] = "kcp";
        NodeRecord otherKcp = kcp;
        otherKcp["name"] = "日本 kcp 2";
        const NodeList nodes{
            node(QStringLiteral("香港 01"), QStringLiteral("127.0.0.1"), 1), noPassword, kcp, otherKcp};

        QSignalSpy leftOut(m_core.service.get(), &SingboxService::leftOutNodesChanged);
        test::await(m_core.service->connectWithNodes(nodes, false));
        QCOMPARE(leftOut.count(), 1);
        QCOMPARE(m_core.service->leftOutNodes().size(), std::size_t(3));
        QCOMPARE(m_core.service->leftOutNodes().at(0).name, QStringLiteral("新加坡 Hy2"));
        QCOMPARE(m_core.service->leftOutNodes().at(2).name, QStringLiteral("日本 kcp 2"));
        QCOMPARE(
            m_core.service->leftOutSummary(), QStringLiteral("已略过 3 个节点：混淆缺少密码；不支持的传输方式 kcp"));
        auto group = test::await(m_core.service->clashApi().fetchGroupInfo());
        QVERIFY(group);
        QCOMPARE(QString::fromStdString((*group)["all"].dump()),
            QStringLiteral(R"(["自动选择（推荐）","香港优选","香港 01"])"));

        // The same nodes again: nothing new to tell.
        test::await(m_core.service->connectWithNodes(nodes, false, true));
        QCOMPARE(leftOut.count(), 1);
        test::await(m_core.service->connectWithNodes({nodes.front()}, false, true));
        QCOMPARE(leftOut.count(), 2);
        QVERIFY(m_core.service->leftOutNodes().empty());
        QCOMPARE(m_core.service->leftOutSummary(), QString());
    }

    // Every panel node form the converters know, read back and written into the document,
    // must be a document the core accepts, in both modes.
    void everyConvertedNodeIsAcceptedByTheCore_data()
    {
        QTest::addColumn<bool>("tun");
        QTest::newRow("system proxy") << false;
        QTest::newRow("tun") << true;
    }
    void everyConvertedNodeIsAcceptedByTheCore()
    {
        QFETCH(bool, tun);
        QFile fixture(QStringLiteral(CORVANA_SOURCE_DIR "/tests/data/panel_links/nodes.json"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        // The fixture is nested as converters, then protocol, then dialect, then a list of cases,
        // and the loops below follow that nesting.
        const auto data = nlohmann::ordered_json::parse(fixture.readAll().toStdString());
        const QString uuid = QString::fromStdString(data["uuid"].get<std::string>());
        NodeList nodes;
        for (const auto &[protocol, dialects] : data["converters"].items()) {
            for (const auto &[dialect, cases] : dialects.items()) {
                // Only the xboard key selects that dialect; any other key in the fixture is read
                // as V2Board.
                const QString backend = dialect == "xboard" ? QStringLiteral("XBoard") : QStringLiteral("V2Board");
                for (const auto &entry : cases) {
                    // Each panel node goes the full way, from the panel's form to a link and from
                    // the link to a record. Cases that yield no link, or a link that cannot be
                    // parsed, are skipped here and so never reach the core.
                    const auto link
                        = SingboxSubscription::nativeToUri(uuid, entry["node"], corvana::panelDialect(backend));
                    if (!link)
                        continue;
                    auto record = SingboxSubscription::parseNodeUri(*link);
                    if (!record)
                        continue;
                    // Unique tags: the fixture reuses display names across cases.
                    (*record)["name"] = protocol + "/" + dialect + "/" + std::to_string(nodes.size());
                    // The size before the push is part of the name, so the first record of a
                    // trojan case under xboard would be called trojan/xboard/0.
                    nodes.push_back(*record);
                }
            }
        }
        // Guards against a test that passes on nothing: as failed conversions are skipped, a
        // broken converter would otherwise just shorten the list.
        QVERIFY(nodes.size() > 40);

        ConfigInputs inputs;
        inputs.dataDir = m_core.dataPath();
        inputs.tunMode = tun;
        inputs.secret = kSecret;
        // No connection is made in this test, so the core's executable has to be put in place
        // explicitly before it can be run.
        test::await(m_core.binary->ensureBinaryFromAssetsIfMissing());
        QFile config(baseFile(QStringLiteral("check.json")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(SingboxConfigBuilder::buildConfigForNodes(nodes, inputs));
        // Closing writes the buffered document to disk before another process reads it.
        config.close();

        QProcess check;
        check.start(m_core.binary->binaryPath(), {QStringLiteral("check"), QStringLiteral("-c"), config.fileName()});
        QVERIFY(check.waitForFinished(10000));
        const QByteArray errors = check.readAllStandardError();
        // An exit code of 0 is not enough; anything on the error output, a mere warning included,
        // fails the test and is shown as its message.
        QVERIFY2(check.exitCode() == 0 && errors.isEmpty(), errors.constData());
    }

    // Before the first connection there are no nodes to start with, so restartCore answers false
    // and does not throw.
    void restartBeforeConnectDoesNothing() { QVERIFY(!test::await(m_core.service->restartCore())); }

    void deadCoreGivesNoLatency()
    {
        // The client asks a function for its endpoint, so it can be tested without a service. Port
        // 1 on the local machine is expected to refuse the connection.
        SingboxClashApi api([] { return ControllerEndpoint{QStringLiteral("127.0.0.1:1"), QString()}; });
        QElapsedTimer clock;
        clock.start();
        // An unreachable core gives no value instead of an exception, so callers can treat it like
        // a failed latency test.
        QCOMPARE(test::await(api.measureNodeLatencyViaClashApi(QStringLiteral("A"), 5000)), std::nullopt);
        QCOMPARE(test::await(api.fetchGroupInfo()), std::nullopt);
        // The limit for both calls together is below the 5000 ms timeout of the first, so a
        // refused connection has to be reported at once and not waited out.
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    }

    void trafficMessages_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<qint64>("up");
        QTest::addColumn<qint64>("down");
        QTest::addColumn<bool>("valid");
        // The rows set the reading rules: fractions lose their decimals, so 1.9 becomes 1, a
        // missing figure counts as 0, and anything other than a JSON object is rejected.
        QTest::newRow("integers") << QByteArray(R"({"up":10,"down":20})") << qint64(10) << qint64(20) << true;
        QTest::newRow("fraction truncated") << QByteArray(R"({"up":1.9,"down":0})") << qint64(1) << qint64(0) << true;
        QTest::newRow("missing down") << QByteArray(R"({"up":5})") << qint64(5) << qint64(0) << true;
        QTest::newRow("not json") << QByteArray("up=1") << qint64(0) << qint64(0) << false;
        QTest::newRow("array") << QByteArray("[1,2]") << qint64(0) << qint64(0) << false;
    }
    void trafficMessages()
    {
        QFETCH(QByteArray, message);
        QFETCH(qint64, up);
        QFETCH(qint64, down);
        QFETCH(bool, valid);
        const auto parsed = SingboxClashApi::parseTraffic(message);
        QCOMPARE(parsed.has_value(), valid);
        // Only accepted messages have figures to compare; the zeros in the rejected rows merely
        // fill the columns.
        if (valid)
            QCOMPARE(*parsed, std::make_pair(up, down));
    }

    void proxyPathsAreEncoded()
    {
        // Names are encoded as UTF-8 bytes, with the space as %20 and not as a plus sign.
        QCOMPARE(SingboxClashApi::proxyPath(QStringLiteral("香港 01")), QByteArray("/proxies/%E9%A6%99%E6%B8%AF%2001"));
        // A slash or question mark left as it is would split the name into path segments or begin
        // a query, so both have to be escaped: a/b?c becomes a%2Fb%3Fc.
        QCOMPARE(SingboxClashApi::proxyPath(QStringLiteral("a/b?c")), QByteArray("/proxies/a%2Fb%3Fc"));
    }

    // A core that explains itself at great length is quoted only so far.
    void longCoreReasonIsCut()
    {
        QFile file(baseFile(QStringLiteral("standin-switches.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The switch makes the core's check fail with a reason of 5000 letters, far beyond what
        // may be shown.
        file.write("{\"check_fail\": \"" + QByteArray(5000, 'r') + "\"}");
        file.close();
        // The log buffer is shared by the whole process, so entries from earlier tests are removed
        // before the search below.
        LogBuffer::instance().clear();
        try {
            test::await(
                m_core.service->connectWithNodes({node(QStringLiteral("A"), QStringLiteral("127.0.0.1"), 1)}, false));
            QFAIL("the start must fail");
        } catch (const SingboxError &error) {
            // The cut is marked with an ellipsis character directly after the last quoted letter.
            QVERIFY2(error.text().endsWith(QStringLiteral("rrr") + QChar(0x2026)), qPrintable(error.text().right(40)));
            // No run of 301 letters means that at most 300 are quoted; the limit of 400 on the
            // whole text then leaves room for the translated lead-in.
            QVERIFY(!error.text().contains(QString(301, u'r')));
            QVERIFY2(error.text().size() < 400, qPrintable(QString::number(error.text().size())));
        }
        // The loop checks only entries that match, so without this flag a missing log entry would
        // pass unnoticed.
        bool logged = false;
        for (const LogEntry &entry : LogBuffer::instance().entries()) {
            if (!entry.message.contains(QStringLiteral("sing-box check: passed=false")))
                continue;
            logged = true;
            QVERIFY2(entry.message.size() < 1000, qPrintable(QString::number(entry.message.size())));
        }
        QVERIFY(logged);
    }

    // A core that dies while the system proxy points at it: the proxy goes at once, the core
    // comes back on the same ports and secret, and the proxy returns.
    void deadCoreIsRestartedAndTheProxyRestored()
    {
        test::await(
            m_core.service->connectWithNodes({node(QStringLiteral("A"), QStringLiteral("127.0.0.1"), 1)}, false));
        test::await(m_core.service->setSystemProxy());
        // Noted while the first core is alive. The restored proxy is compared with this same text,
        // which proves that the mixed port did not change.
        const QString proxySet = QStringLiteral("set 127.0.0.1:%1").arg(m_core.service->mixedPort());
        const QString address = m_core.service->controllerAddress();
        QVERIFY(m_core.service->running());
        // The spies are created after the connection, so they see only what the core's death
        // causes.
        QSignalSpy runningChanged(m_core.service.get(), &SingboxService::runningChanged);
        QSignalSpy failed(m_core.service.get(), &SingboxService::coreFailed);

        const qint64 pid = static_cast<LinuxCoreChannel &>(*m_core.realChannel).processId();
        // Must hold before the signal is sent: kill() with 0 would reach the test's own process
        // group, and a negative number other groups as well.
        QVERIFY(pid > 0);
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(pid), SIGKILL);
        // The proxy has to go within two seconds of the death, without waiting for the new core,
        // or programs would keep sending to a port nobody serves.
        QTRY_VERIFY_WITH_TIMEOUT(m_core.proxy.calls.contains(QStringLiteral("clear")), 2000);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        // Waits for the complete sequence, so it also fails if the proxy is set twice or cleared
        // again after the restart.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_core.proxy.calls, (QStringList{proxySet, QStringLiteral("clear"), proxySet}), 10000);

        QCOMPARE(m_core.channel->starts, 2);
        QCOMPARE(m_core.service->controllerAddress(), address);
        // The helper sends the service's current secret to the address, so a 200 shows that the
        // new core accepts both. The different process number below rules out that the old core
        // survived.
        QCOMPARE(controller(*m_core.service, "GET", "/configs").status, 200);
        QVERIFY(static_cast<LinuxCoreChannel &>(*m_core.realChannel).processId() != pid);
        QVERIFY(m_core.service->running());
        // A recovered core is not announced: the service counts as running throughout, so
        // listeners see neither a change nor a failure.
        QCOMPARE(runningChanged.size(), 0);
        QCOMPARE(failed.size(), 0);
    }

    // The signal that ends the application reached the core too (Ctrl+C in a terminal): the
    // clean-up under way owns the proxy and the core, so nothing is brought back.
    void coreEndingDuringShutdownStaysDown()
    {
        test::await(
            m_core.service->connectWithNodes({node(QStringLiteral("A"), QStringLiteral("127.0.0.1"), 1)}, false));
        test::await(m_core.service->setSystemProxy());
        const QString proxySet = QStringLiteral("set 127.0.0.1:%1").arg(m_core.service->mixedPort());
        // Listens on the channel, not on the service, because the service is expected to say
        // nothing about this exit.
        QSignalSpy exited(m_core.realChannel.get(), &CoreChannel::coreExited);
        QSignalSpy failed(m_core.service.get(), &SingboxService::coreFailed);

        // Has to come before the signal. An exit seen without it would be taken for a crash, with
        // the proxy cleared and the core restarted as in the test above.
        m_core.service->beginShutdown();
        ::kill(pid_t(static_cast<LinuxCoreChannel &>(*m_core.realChannel).processId()), SIGINT);
        QVERIFY(exited.wait(10000));
        // Lets work queued by the exit run before the checks. They prove that nothing happened, so
        // looking too early would pass for the wrong reason.
        QCoreApplication::processEvents();

        // Not even a clear is recorded here: once shutdown has begun, the exit handling leaves the
        // proxy as it is.
        QCOMPARE(m_core.proxy.calls, QStringList{proxySet});
        QCOMPARE(m_core.channel->starts, 1);
        QCOMPARE(failed.size(), 0);
    }

    void deadCoreThatCannotBeRestartedIsReported()
    {
        test::await(
            m_core.service->connectWithNodes({node(QStringLiteral("A"), QStringLiteral("127.0.0.1"), 1)}, false));
        test::await(m_core.service->setSystemProxy());
        const QString proxySet = QStringLiteral("set 127.0.0.1:%1").arg(m_core.service->mixedPort());
        QSignalSpy runningChanged(m_core.service.get(), &SingboxService::runningChanged);
        QSignalSpy failed(m_core.service.get(), &SingboxService::coreFailed);

        // Every core started from now on ends at once.
        QFile switches(baseFile(QStringLiteral("standin-switches.json")));
        // Written only once the first core is running, so the connection succeeds and just the
        // restart attempts are affected.
        QVERIFY(switches.open(QIODevice::WriteOnly));
        switches.write(R"({"exit_after_start": true})");
        switches.close();
        ::kill(pid_t(static_cast<LinuxCoreChannel &>(*m_core.realChannel).processId()), SIGKILL);

        QVERIFY(failed.wait(20000));
        QCOMPARE(failed.size(), 1);
        // The first argument of the first recorded signal, which is the text meant for the user.
        const QString text = failed.at(0).at(0).toString();
        // The text has two layers: the notice that the core ended and could not be restarted,
        // followed by the reason of the last failed start.
        QVERIFY2(text.startsWith(QStringLiteral("代理核心意外退出，且未能重新启动：")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("sing-box 启动失败")), qPrintable(text));
        QVERIFY(!m_core.service->running());
        // Exactly one change, from running to not running; the failed attempts in between are not
        // reported as changes of their own.
        QCOMPARE(runningChanged.size(), 1);
        QVERIFY(!test::await(m_core.service->isRunning()));
        // The proxy was cleared and stays cleared.
        QCOMPARE(m_core.proxy.calls, (QStringList{proxySet, QStringLiteral("clear")}));
        // One restart, retried once after the cache clean-up: three starts in all.
        QCOMPARE(m_core.channel->starts, 3);
        // Failed restarts write the plain configuration too, so each has to remove it again.
        QVERIFY(!QFile::exists(baseFile(QStringLiteral("config.json.tmp"))));
    }

    void stoppedCoreIsNotRestarted()
    {
        test::await(
            m_core.service->connectWithNodes({node(QStringLiteral("A"), QStringLiteral("127.0.0.1"), 1)}, false));
        // Created after the connection, so the one change counted below is that of the stop.
        QSignalSpy runningChanged(m_core.service.get(), &SingboxService::runningChanged);
        test::await(m_core.service->stop());
        QCOMPARE(runningChanged.size(), 1);
        QVERIFY(!m_core.service->running());
        // A new core and its end, asked for: still one start, nothing restarted.
        test::await(
            m_core.service->connectWithNodes({node(QStringLiteral("A"), QStringLiteral("127.0.0.1"), 1)}, false));
        test::await(m_core.service->stop());
        // Two connections give two starts. A third would mean that a requested stop had been taken
        // for a crash.
        QCOMPARE(m_core.channel->starts, 2);
        // The system proxy was never set here, so stopping has nothing to undo and must not touch
        // the desktop's settings.
        QVERIFY(m_core.proxy.calls.isEmpty());
    }

    // A double press, or the tray and the home switch at once: the requests reach the desktop
    // in the order made, and the service's own view ends as the last one asked.
    void proxyRequestsAtOnceEndAsTheLastAsked_data()
    {
        QTest::addColumn<bool>("onFirst");
        QTest::newRow("on, then off") << true;
        QTest::newRow("off, then on") << false;
    }
    void proxyRequestsAtOnceEndAsTheLastAsked()
    {
        QFETCH(bool, onFirst);
        QTemporaryDir dir;
        // The keeper takes ownership of the backend, so a plain pointer is kept for reading its
        // calls. The keeper is declared before the service that uses it and is therefore destroyed
        // after it.
        auto backend = std::make_unique<SlowProxy>();
        SlowProxy *desktop = backend.get();
        SystemProxyKeeper keeper(std::move(backend), dir.filePath(QStringLiteral("saved.json")));
        SingboxService service(*m_core.channel, *m_core.binary, keeper, inputs(), fastTimings());
        test::await(service.connectWithNodes({node(QStringLiteral("A"), QStringLiteral("127.0.0.1"), 1)}, false));
        const QString proxySet = QStringLiteral("set 127.0.0.1:%1").arg(service.mixedPort());
        // Switching off first needs a proxy that is on. That preparation is removed from the
        // record, so only the two overlapping requests are compared.
        if (!onFirst)
            test::await(service.setSystemProxy());
        desktop->calls.clear();

        // A QCoro task begins to run when it is called and returns at its first suspension, so
        // both requests are under way before either is awaited.
        QCoro::Task<> first = onFirst ? service.setSystemProxy() : service.clearSystemProxy();
        QCoro::Task<> second = onFirst ? service.clearSystemProxy() : service.setSystemProxy();
        test::await(std::move(first));
        test::await(std::move(second));

        if (onFirst) {
            // The desktop's calls and the service's own flag are checked together: a right order
            // with a stale flag would leave the switch in the interface showing the wrong state.
            QCOMPARE(desktop->calls, (QStringList{proxySet, QStringLiteral("clear")}));
            QVERIFY(!service.systemProxyOn());
        } else {
            QCOMPARE(desktop->calls, (QStringList{QStringLiteral("clear"), proxySet}));
            QVERIFY(service.systemProxyOn());
        }
        test::await(service.stop());
    }

    // The searches overlap as the product's bases do (control from 12440, mixed from 12450):
    // with the first ten control ports taken, both would land on the mixed base; the control
    // API moves on.
    void controlAndMixedPortsDiffer()
    {
        // Thirty consecutive free ports hold both searches: the control search starts at the base
        // and the mixed one ten ports higher.
        const int base = test::freePortRun(30);
        QVERIFY(base > 0);
        SingboxService::Inputs overlapping = inputs();
        overlapping.controllerPortBase = base;
        overlapping.mixedPortBase = base + 10;
        std::vector<std::unique_ptr<QTcpServer>> taken;
        // Occupies base to base + 9. The first free port for the control search is then base + 10,
        // the very port at which the mixed search begins.
        for (int port = base; port < base + 10; ++port) {
            taken.push_back(std::make_unique<QTcpServer>());
            QVERIFY(taken.back()->listen(QHostAddress::LocalHost, quint16(port)));
        }
        SingboxService service(*m_core.channel, *m_core.binary, m_core.proxy, overlapping, fastTimings());
        test::await(service.connectWithNodes({node(QStringLiteral("A"), QStringLiteral("127.0.0.1"), 1)}, false));
        QCOMPARE(service.mixedPort(), base + 10);
        // The mixed port keeps its base and the control API takes the next port, base + 11. If
        // both had been given base + 10, the core could not have opened one of its two listeners.
        QCOMPARE(service.controllerAddress(), QStringLiteral("127.0.0.1:%1").arg(base + 11));
        QVERIFY(test::await(service.isRunning()));
        QCOMPARE(controller(service, "GET", "/configs").status, 200);
        test::await(service.stop());
    }

    void plainConfigurationIsPrivateAndNeverLeftBehind()
    {
        const mode_t previous = ::umask(0);
        test::await(
            m_core.service->connectWithNodes({node(QStringLiteral("A"), QStringLiteral("127.0.0.1"), 1)}, false));
        ::umask(previous);
        const QString plain = baseFile(QStringLiteral("config.json.tmp"));
        QCOMPARE(modeOf(plain), mode_t(0600));
        QCOMPARE(modeOf(baseFile(QStringLiteral("config.json"))), mode_t(0600));
        QCOMPARE(modeOf(m_core.dataPath()), mode_t(0700));
        test::await(m_core.service->stop());

        // Left by a crash: the next service removes it before anything starts.
        QFile stale(plain);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("{\"secret\": \"left over\"}");
        stale.close();
        SingboxService next(*m_core.channel, *m_core.binary, m_core.proxy, inputs(), fastTimings());
        QVERIFY(!QFile::exists(plain));

        // A failed start takes its plain copy with it.
        QVERIFY_THROWS_EXCEPTION(SingboxError, test::await(next.startWithConfig(QStringLiteral("{\"log\": 1}"))));
        QVERIFY(!QFile::exists(plain));
        QVERIFY(!next.running());
        // Without a node the core can use nothing is written or started, and the user hears why.
        const NodeList unusable{node(QStringLiteral("Zero"), QStringLiteral("127.0.0.1"), 0)};
        const int starts = m_core.channel->starts;
        try {
            test::await(next.connectWithNodes(unusable, false));
            QFAIL("a list of nodes that are all left out started");
        } catch (const SingboxError &error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("没有可用的节点。已略过 1 个节点：端口无效"));
        }
        QCOMPARE(m_core.channel->starts, starts);
        QVERIFY(!QFile::exists(plain));
        QVERIFY(!next.running());
    }

    // ---- Platform answers, through a scripted channel ---------------------------------------

    // Errors of the platform that another start would not cure: reported in the user's
    // language after one start.
    void platformErrorsAreNotRetried_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("tun");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::addRow("elevation dismissed") << PlatformError::kAuthCancelled << "dismissed" << "" << true
            << "您取消了授权，增强模式需要管理员权限";
        // An empty message is replaced by the detail with its surrounding spaces trimmed, which is
        // why the same reason appears twice in the expected text, once in parentheses.
        QTest::addRow("other, reason trimmed") << "E" << "" << "  access denied " << false
            << "sing-box 启动失败：access denied (access denied)";
        // clang-format on
    }
    void platformErrorsAreNotRetried()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, detail);
        QFETCH(bool, tun);
        QFETCH(QString, expected);
        test::ScriptedChannel channel;
        // Failures are keyed by the number of the start. Only start 1 fails, so a wrongful retry
        // would succeed and run into the QFAIL below.
        channel.failures.emplace(1, PlatformError(code, message, detail));
        SingboxBinary binary(channel, m_core.binaryOptions());
        SingboxService service(channel, binary, m_core.proxy, inputs(), fastTimings());
        try {
            test::await(service.connectWithNodes({node(QStringLiteral("A"), QStringLiteral("127.0.0.1"), 1)}, tun));
            QFAIL("the start must fail");
        } catch (const SingboxError &error) {
            QCOMPARE(error.text(), expected);
        }
        // Repeating the start after a dismissed prompt would ask the user for elevation again.
        QCOMPARE(channel.starts, 1);
        QVERIFY(!service.running());
    }

    void missingExecutableIsReinstalledOnce()
    {
        test::ScriptedChannel channel;
        // Unlike the errors in the tests around it, this one can be cured: a start that fails
        // because there is no such file leads to a reinstall and a second start.
        channel.failures.emplace(1,
            PlatformError(
                QStringLiteral("START_FAILED"), QStringLiteral("No such file or directory"), QStringLiteral("core")));
        SingboxBinary binary(channel, m_core.binaryOptions());
        // Installs the core first, so that the path exists and can be overwritten with other
        // content.
        test::await(binary.ensureBinaryFromAssetsIfMissing());
        // What sits at the core's path is not the shipped core: only a reinstall brings it back.
        QFile installed(binary.binaryPath());
        QVERIFY(installed.open(QIODevice::WriteOnly | QIODevice::Truncate));
        installed.write("not the shipped core");
        installed.close();
        SingboxService service(channel, binary, m_core.proxy, inputs(), fastTimings());
        test::await(service.connectWithNodes({node(QStringLiteral("A"), QStringLiteral("127.0.0.1"), 1)}, false));
        QCOMPARE(channel.starts, 2);
        // Compares the contents, because a second start alone would not show that the file at the
        // path had been replaced by the shipped core.
        QCOMPARE(readAll(binary.binaryPath()), readAll(test::CoreFixture::standinCore()));
    }

    void otherPlatformErrorsCarryTheirReason()
    {
        test::ScriptedChannel channel;
        // The message is empty and the detail padded with spaces, so both the fallback to the
        // detail and its trimming are exercised.
        channel.failures.emplace(1, PlatformError(QStringLiteral("E"), QString(), QStringLiteral("  access denied ")));
        SingboxBinary binary(channel, m_core.binaryOptions());
        SingboxService service(channel, binary, m_core.proxy, inputs(), fastTimings());
        try {
            test::await(service.connectWithNodes({node(QStringLiteral("A"), QStringLiteral("127.0.0.1"), 1)}, false));
            QFAIL("the start must fail");
        } catch (const SingboxError &error) {
            // The expected text is assembled from the translation entry, which ties the error to
            // that key and not to a fixed wording.
            QCOMPARE(error.text(),
                trKey(QStringLiteral("singbox.start_failed_detail"))
                    .arg(QStringLiteral("access denied (access denied)")));
        }
        QCOMPARE(channel.starts, 1);
    }

    // An elevated core keeps its cache and rule sets in the channel's private directory.
    void elevatedDocumentPointsIntoThePrivateDirectory()
    {
        test::ScriptedChannel channel;
        // The scripted channel starts no core, so only the path as written into the document
        // matters here.
        channel.privateDir = QStringLiteral("/var/lib/corvana-test");
        SingboxBinary binary(channel, m_core.binaryOptions());
        SingboxService service(channel, binary, m_core.proxy, inputs(), fastTimings());
        const NodeList nodes{node(QStringLiteral("A"), QStringLiteral("127.0.0.1"), 1)};
        const QString plain = baseFile(QStringLiteral("config.json.tmp"));
        test::await(service.connectWithNodes(nodes, true));
        // Read right after the start, while the plain copy the core would be given is still there.
        const QByteArray tun = readAll(plain);
        // The quotation marks belong to the search, so the whole JSON string has to be this path
        // and not merely contain it.
        QVERIFY(tun.contains("\"/var/lib/corvana-test/cache.db\""));
        QVERIFY(tun.contains("\"/var/lib/corvana-test/geoip-cn.srs\""));
        // A single remaining path into the user's data directory would have the elevated core work
        // with files outside the private one.
        QVERIFY(!tun.contains(m_core.dataPath().toUtf8()));
        test::await(service.stop());
        test::await(service.connectWithNodes(nodes, false, true));
        const QByteArray proxy = readAll(plain);
        // The same service, started again without TUN, returns to the user's directory; nothing of
        // the private path may carry over from the previous document.
        QVERIFY(proxy.contains(
            QString(QLatin1Char('"') + baseFile(QStringLiteral("cache.db")) + QLatin1Char('"')).toUtf8()));
        QVERIFY(!proxy.contains("corvana-test"));
    }

    // After a TUN core stops, the next TUN start waits out what is left of the adapter's
    // removal; a system proxy start, or a TUN start once the gap has passed, does not wait.
    void tunStartWaitsForTheAdapter()
    {
        // A simulated clock in milliseconds that moves only when the test or the wait below
        // advances it, so the expected waits are exact and no real time passes.
        qint64 now = 10000;
        QList<int> waits;
        SingboxService::Timings timings = fastTimings();
        timings.clock = [&] { return now; };
        // Stands in for the real wait: it records the requested length, advances the clock by it
        // and finishes without suspending. The captured variables are declared before the service
        // and so outlive it.
        timings.tunWait = [&](int ms) -> QCoro::Task<> {
            waits << ms;
            now += ms;
            co_return;
        };
        test::ScriptedChannel channel;
        SingboxBinary binary(channel, m_core.binaryOptions());
        SingboxService service(channel, binary, m_core.proxy, inputs(), timings);
        const NodeList nodes{node(QStringLiteral("A"), QStringLiteral("127.0.0.1"), 1)};
        test::await(service.connectWithNodes(nodes, true));
        QVERIFY(service.tunMode());
        // No TUN core has stopped yet, so the first TUN start has nothing to wait for.
        QCOMPARE(waits, QList<int>{});

        test::await(service.stop());
        // The core stopped at 10000 and the clock now reads 10400, so 1200 - 400 = 800 ms of the
        // gap are left. The recorded wait takes the clock to 11200.
        now += 400;
        test::await(service.connectWithNodes(nodes, true, true));
        QCOMPARE(waits, QList<int>{800});

        // The second TUN core stops at 11200 and the next start follows at once, but without TUN
        // it needs no adapter, so the list of waits does not grow.
        test::await(service.stop());
        test::await(service.connectWithNodes(nodes, false, true));
        QCOMPARE(waits, QList<int>{800});

        // The gap runs from the TUN core's stop, whatever ran since: once it has passed, a TUN
        // start goes ahead at once.
        test::await(service.stop());
        // Moves the clock from 11200 to 12400, exactly 1200 ms after the last TUN core stopped. A
        // gap that has just been used up no longer causes a wait.
        now += 1200;
        test::await(service.connectWithNodes(nodes, true, true));
        QCOMPARE(waits, QList<int>{800});
        // Confirms the modes in which the four cores were started, so the missing waits are not
        // explained by a start that never took place or ran in the wrong mode.
        QCOMPARE(channel.tunFlags, (QList<bool>{true, true, false, true}));
    }
};

// Runs the tests with a QCoreApplication, which provides the event loop for processes, sockets and
// timers but needs no display. The generated file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSingboxService)
#include "tst_singbox_service.moc"
