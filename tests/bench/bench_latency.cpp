// A latency test of a large node list, all started at once, through the control API of the
// stand-in core: the results must arrive together, in about the time-out of the slowest test,
// not one connection slot after another. Prints the figures; not part of ctest.
//
//   bench_latency [nodes] [dead nodes] [timeout ms]

#include "base/app_logger.h"
#include "services/singbox/clash_api.h"
#include "services/singbox/config_builder.h"
#include "support/local_http_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

using namespace corvana;

namespace {

// A loopback port whose accept queue is full: further connections neither complete nor fail,
// like a server that has gone silent.
struct Blackhole
{
    // Stays -1 until open() has run, which tells the destructor that there is nothing to close.
    int listener = -1;
    // These sockets must stay open as long as the port is in use, since they are what occupies the
    // queue.
    std::vector<int> fillers;
    // In host byte order, ready for a node record.
    quint16 port = 0;

    bool open()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is still zero, so the kernel picks a free one. The backlog of 0
        // asks for the shortest queue, and nothing ever calls accept, so connections that enter it
        // stay there.
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 0) != 0)
            return false;
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
        for (int i = 0; i < 4; ++i) {
            // Non-blocking, because connect() on a blocking socket would stall here once the queue
            // is full. The result of connect() is not needed: a filler may be connected or still
            // trying.
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
            fillers.push_back(filler);
        }
        return true;
    }
    ~Blackhole()
    {
        for (int fd : fillers)
            ::close(fd);
        if (listener >= 0)
            ::close(listener);
    }
};

// The name must keep the form "node-<index>", because main() asks the control API for each node by
// that name.
NodeRecord trojan(int index, quint16 port)
{
    NodeRecord node = NodeRecord::object();
    node["protocol"] = "trojan";
    node["name"] = "node-" + std::to_string(index);
    node["address"] = "127.0.0.1";
    node["port"] = port;
    NodeRecord raw = NodeRecord::object();
    raw["password"] = "bench";
    raw["sni"] = "example.com";
    node["rawConfig"] = raw;
    return node;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    setLogConsole(stderr);
    const int total = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int dead = argc > 2 ? std::atoi(argv[2]) : 200;
    const int timeoutMs = argc > 3 ? std::atoi(argv[3]) : 5000;

    // Each test running at once needs descriptors, so the soft limit is raised to the hard one.
    // This has to come before the core is started, since a child process inherits the limits.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    QTcpServer alive;
    alive.listen(QHostAddress::LocalHost);
    // A live node's server speaks no trojan: it lets the connection complete and drops it. The
    // exit status still expects the tests of these nodes to succeed.
    QObject::connect(&alive, &QTcpServer::newConnection, &alive, [&alive] {
        while (QTcpSocket *socket = alive.nextPendingConnection())
            socket->deleteLater();
    });
    Blackhole blackhole;
    if (!blackhole.open()) {
        std::fprintf(stderr, "cannot open the blackhole port\n");
        return 1;
    }

    NodeList nodes;
    // The silent nodes come first. With the defaults, 0 to 199 point at the blackhole and 200 to
    // 999 at the live server.
    for (int i = 0; i < total; ++i)
        nodes.push_back(trojan(i, i < dead ? blackhole.port : alive.serverPort()));

    QTemporaryDir dir;
    for (const char *name : {"geoip-cn.srs", "geosite-cn.srs"}) {
        QFile file(dir.filePath(QLatin1String(name)));
        file.open(QIODevice::WriteOnly);
        file.write("SRS\x01");
    }
    // Listening briefly lets the system choose a free port for the controller. It is closed again
    // before the core starts, which has to bind that same port.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const int controllerPort = probe.serverPort();
    probe.close();
    ConfigInputs inputs;
    inputs.dataDir = dir.path();
    inputs.controllerPort = controllerPort;
    inputs.mixedPort = 0;
    inputs.showRegionGroups = false;
    inputs.mixedPort = controllerPort + 1;
    QFile config(dir.filePath(QStringLiteral("config.json")));
    config.open(QIODevice::WriteOnly);
    config.write(SingboxConfigBuilder::buildConfigForNodes(nodes, inputs));
    // Closing flushes the document to disk before the core is told to read it.
    config.close();

    QProcess core;
    core.setProcessChannelMode(QProcess::ForwardedChannels);
    core.start(QStringLiteral(CORVANA_STANDIN_CORE), {QStringLiteral("run"), QStringLiteral("-c"), config.fileName()});
    SingboxClashApi api([controllerPort] {
        return ControllerEndpoint{QStringLiteral("127.0.0.1:%1").arg(controllerPort), QString()};
    });
    // Polls until the controller answers, at most 50 times with 100 ms between tries, so that the
    // core's start-up is not counted in the figures below.
    for (int i = 0; i < 50 && !test::await(api.fetchClashConfig()); ++i)
        QThread::msleep(100);

    QElapsedTimer clock;
    clock.start();
    // The counters need no locking: the coroutines resume on this thread's event loop.
    int pending = total;
    int succeeded = 0;
    qint64 lastAlive = 0;
    std::vector<QCoro::Task<>> tasks;
    tasks.reserve(total);
    for (int i = 0; i < total; ++i) {
        // Everything is passed as a parameter instead of being captured. The lambda object is gone
        // after this statement, while its coroutine resumes later; parameters live in the
        // coroutine's own frame, and the references point at locals of main() that outlast
        // app.exec().
        tasks.push_back([](SingboxClashApi &api, int index, int timeout, int &pending, int &succeeded,
                            qint64 &lastAlive, QElapsedTimer &clock, int dead) -> QCoro::Task<> {
            // A task runs at once up to this co_await, so the loop has started all the tests
            // before the event loop handles the first answer.
            const auto delay
                = co_await api.measureNodeLatencyViaClashApi(QStringLiteral("node-%1").arg(index), timeout);
            if (delay) {
                ++succeeded;
                // Overwritten by each live result, so it ends up holding the time of the latest
                // one.
                if (index >= dead)
                    lastAlive = clock.elapsed();
            }
            if (--pending == 0)
                QCoreApplication::quit();
        }(api, i, timeoutMs, pending, succeeded, lastAlive, clock, dead));
    }
    app.exec();
    const qint64 elapsed = clock.elapsed();
    std::printf("%d delay tests (%d to silent servers, time-out %d ms): all results in %lld ms; "
                "%d succeeded, the last live one after %lld ms\n",
        total, dead, timeoutMs, static_cast<long long>(elapsed), succeeded, static_cast<long long>(lastAlive));
    core.terminate();
    core.waitForFinished(3000);
    // Exactly the live nodes must succeed, 800 of 1000 with the defaults. The timings are printed
    // but do not affect the status.
    return succeeded == total - dead ? 0 : 1;
}
