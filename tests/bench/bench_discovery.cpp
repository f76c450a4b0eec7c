// Discovery latency with many candidates: the result must come as soon as the fastest
// candidate answers, however many others hang. Prints the figures; not part of ctest.
//
//   bench_discovery [runs]

#include "base/app_logger.h"
#include "services/api_discovery.h"
#include "support/local_http_server.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvana;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    setLogConsole(stderr);

    // Nine candidates that accept and never answer, one that answers after 50 ms; each a
    // mock panel process of its own, so serving them costs this process nothing.
    std::vector<std::unique_ptr<QProcess>> panels;
    QStringList candidates;
    for (int i = 0; i < 10; ++i) {
        auto panel = std::make_unique<QProcess>();
        const QString fault
            = i == 7 ? QStringLiteral("guest/comm/config:delay=50") : QStringLiteral("guest/comm/config:hang");
        panel->start(QStringLiteral(CORVANA_BINARY_DIR "/tools/corvana-mock-panel"),
            {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--quiet"), QStringLiteral("--fault"),
                fault});
        if (!panel->waitForStarted() || !panel->waitForReadyRead(5000))
            return 1;
        const QString line = QString::fromUtf8(panel->readLine()).trimmed();
        candidates << line.section(QLatin1Char(' '), -1);
        panels.push_back(std::move(panel));
    }

    DiscoveryOptions options;
    options.resolvers.clear();
    // Short time-outs and a pause between runs, so every run starts as a real start-up does:
    // without connections left over from the run before.
    options.timeouts = {1000, 1000, 1000};
    // The same probe with only the answering candidate is the baseline: what is left over
    // it is the cost of the nine hanging candidates.
    auto measure = [&](const QStringList &list) -> std::vector<double> {
        std::vector<double> overMs;
        for (int run = 0; run < runs; ++run) {
            ApiDiscovery discovery(options, QStringLiteral("bench"));
            QElapsedTimer timer;
            timer.start();
            const auto result = test::await(discovery.probeFirstAvailable(list));
            const double elapsed = double(timer.nsecsElapsed()) / 1e6;
            if (!result || result->candidate != candidates[7])
                return {};
            overMs.push_back(elapsed - 50.0);
            QEventLoop pause;
            QTimer::singleShot(1200, &pause, &QEventLoop::quit);
            pause.exec();
        }
        std::sort(overMs.begin(), overMs.end());
        return overMs;
    };
    const auto alone = measure({candidates[7]});
    const auto crowd = measure(candidates);
    // Candidates that refuse at once: tells the cost of open-but-silent connections apart
    // from the cost of merely starting ten probes.
    QStringList refused = candidates;
    for (int i = 0; i < refused.size(); ++i)
        if (i != 7)
            refused[i] = QStringLiteral("http://127.0.0.1:%1").arg(1 + i);
    const auto refusedRuns = measure(refused);
    if (alone.empty() || crowd.empty()) {
        std::fprintf(stderr, "wrong winner\n");
        return 1;
    }
    auto print = [](const char *label, const std::vector<double> &v) {
        std::printf("  %-40s median %6.2f ms, p90 %6.2f ms, max %6.2f ms\n", label, v[v.size() / 2],
            v[v.size() * 9 / 10], v.back());
    };
    std::printf("probeFirstAvailable, answer after 50 ms, %d runs, time beyond 50 ms:\n", runs);
    print("the answering candidate alone", alone);
    print("with 9 hanging candidates beside it", crowd);
    print("with 9 refusing candidates beside it", refusedRuns);
    for (auto &panel : panels) {
        panel->terminate();
        panel->waitForFinished(2000);
    }
    return 0;
}
