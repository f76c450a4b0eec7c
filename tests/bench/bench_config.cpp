// Configuration document for a very large subscription: 10,000 nodes of every protocol, region
// groups on. Prints the figures; not part of ctest. Measure a Release build.
//
//   bench_config [runs] [nodes]

#include "services/singbox/config_builder.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

using namespace corvana;
using json = nlohmann::ordered_json;

namespace {

// Names as panels write them: a region word in most, some in none, a few nameless.
NodeList makeNodes(int count)
{
    static const char *const regions[]
        = {"香港", "HK", "台湾", "Japan", "東京", "美国", "US", "Singapore", "狮城", "Germany", "UK", "Korea"};
    static const char *const protocols[] = {"vless", "vmess", "trojan", "shadowsocks", "hysteria2", "anytls"};
    NodeList nodes;
    nodes.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const char *protocol = protocols[i % 6];
        NodeRecord node = NodeRecord::object();
        node["protocol"] = protocol;
        node["name"] = i % 97 == 0
            ? std::string()
            : std::string(regions[i % 12]) + " " + std::to_string(i) + (i % 5 == 0 ? " IEPL 专线" : " 中转");
        node["address"] = "node" + std::to_string(i) + ".example.net";
        node["port"] = 10000 + i % 5000;
        json raw = json::object();
        switch (i % 6) {
        case 0:
            node["uuid"] = "0b6c4a52-7f0e-4f1e-9c59-" + std::to_string(100000000000 + i);
            raw["type"] = i % 2 ? "ws" : "tcp";
            raw["security"] = "reality";
            raw["sni"] = "www.microsoft.com";
            raw["fp"] = "chrome";
            raw["pbk"] = "Zk3cX9vQ0kq2mB8yT1s6nW4rJ7uE5hL0aP9dG3fK2xI";
            raw["sid"] = "6ba85179";
            raw["flow"] = "xtls-rprx-vision";
            break;
        case 1:
            node["uuid"] = "1f0e2d3c-4b5a-6978-8796-" + std::to_string(100000000000 + i);
            raw["aid"] = 0;
            raw["scy"] = "auto";
            raw["net"] = "ws";
            raw["host"] = "cdn.example.com";
            raw["path"] = "/ray";
            raw["tls"] = "tls";
            break;
        case 2:
            raw["password"] = "trojan-password-" + std::to_string(i);
            raw["type"] = "grpc";
            raw["serviceName"] = "grpc";
            break;
        case 3:
            raw["method"] = "2022-blake3-aes-128-gcm";
            raw["password"] = "key1:key2";
            raw["plugin"] = nullptr;
            break;
        case 4:
            raw["password"] = "hy2-password";
            raw["sni"] = "hy.example.net";
            raw["obfs"] = "salamander";
            raw["obfs_password"] = "obfs";
            break;
        default:
            raw["password"] = "anytls-password";
            raw["security"] = i % 2 ? "reality" : "tls";
            raw["pbk"] = "Zk3cX9vQ0kq2mB8yT1s6nW4rJ7uE5hL0aP9dG3fK2xI";
            raw["type"] = "tcp";
            break;
        }
        node["rawConfig"] = std::move(raw);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// Reads nanoseconds because elapsed() would cut the figure to whole milliseconds.
double millisecondsSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Only the difference between two calls is meaningful. The value covers the whole process, so work
// on other threads would count too.
double processorMs()
{
    return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

// Takes the samples by value, so sorting leaves the caller's run order alone. The vector must not
// be empty. With an even count the median is the upper middle value: index 10 of 20 runs.
void printFigures(const char *what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf(
        "%-28s min %7.2f ms   median %7.2f ms   max %7.2f ms\n", what, ms.front(), ms[ms.size() / 2], ms.back());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // An argument that is not a number reads as 0 and is raised to 1. At least one run is thus
    // guaranteed, which printFigures needs.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;

    const NodeList nodes = makeNodes(count);
    ConfigInputs inputs;
    inputs.dataDir = QStringLiteral("/var/lib/corvana");
    inputs.tunMode = true;
    inputs.secret = QStringLiteral("bench-secret");

    // The first call also compiles the region patterns, once per process.
    QElapsedTimer timer;
    timer.start();
    // This document is also the reference that every later run is compared with.
    const QByteArray first = SingboxConfigBuilder::buildConfigForNodes(nodes, inputs);
    const double firstMs = millisecondsSince(timer);

    // Processor time beside wall time: on a shared machine the wall clock also counts the
    // time other processes held the processor.
    std::vector<double> wall, processor;
    for (int run = 0; run < runs; ++run) {
        const double cpuStart = processorMs();
        timer.restart();
        const QByteArray text = SingboxConfigBuilder::buildConfigForNodes(nodes, inputs);
        wall.push_back(millisecondsSince(timer));
        processor.push_back(processorMs() - cpuStart);
        // Sits after both clocks have been read, so the comparison is not measured. Equal input
        // must give byte-identical output; a difference ends the benchmark with status 1 before
        // any figure is printed.
        if (text != first)
            return 1;
    }

    const json doc = json::parse(first.toStdString());
    // Counts on the first outbound being a group that lists every node, every region group and one
    // further entry. With 10,000 nodes, 10,012 entries would mean 11 region groups.
    const std::size_t regionGroups = doc.at("outbounds").at(0).at("outbounds").size() - 1 - nodes.size();
    std::printf("%d nodes, %zu region groups, document %.1f MB, %d runs\n", count, regionGroups,
        double(first.size()) / 1e6, runs);
    std::printf("%-28s %7.2f ms\n", "first call", firstMs);
    printFigures("buildConfigForNodes, wall", wall);
    printFigures("buildConfigForNodes, CPU", processor);
    return 0;
}
