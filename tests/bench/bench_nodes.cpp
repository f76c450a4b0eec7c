// Node throughput: reading a large subscription and converting a large panel node list in
// both panel forms. Prints figures; ctest only runs it once on a small list as a smoke test.
// Every run checks its results, so a fast wrong answer is a failure, not a figure.
//
//   bench_nodes [count] [runs] [links|panel]   (both parts without the third argument)
//
// The subscription figures stand next to their floor, decoding the same Base64 text and
// splitting it into lines (what any reader of it must do): the reader as the client calls it
// (which stops reading at its cap of nodes), and every line through the link codecs with no
// cap, which shows whether the codecs stay linear in the number of links.

#include "base/app_logger.h"
#include "nodes/protocols/proto_utils.h"
#include "nodes/subscription.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

using namespace corvana;
using Json = nlohmann::ordered_json;

namespace {

// Builds its input from a running index, then times SingboxSubscription on two jobs: reading one
// Base64 subscription of share links, and turning panel nodes into links. main prepares the input
// before the clock starts and hands each job to measure as a step that reports whether its result
// is right. The first wrong result ends the program with status 1 before that job's figures are
// printed. One id serves as the credential in the links and in the conversion, so items of the
// same type differ only by index.
const QString kUuid = QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811");

// The non-ASCII letters, spaces and bar force real UTF-8 and percent-encoding work. The index
// makes each name distinct, so comparing names reveals a lost or misplaced node.
QString name(int i)
{
    return QStringLiteral("香港 %1 | IPLC 1.5x").arg(i);
}

QString encodedName(int i)
{
    return QString::fromUtf8(QUrl::toPercentEncoding(name(i)));
}

// One link of each scheme in turn, shaped as panels export them.
QString shareLink(int i)
{
    const QString host = QStringLiteral("n%1.example.com").arg(i);
    switch (i % 6) {
    case 0:
        return QStringLiteral("vless://%1@%2:443?type=tcp&encryption=none&security=reality&flow=xtls-rprx-vision"
                              "&fp=chrome&sni=www.microsoft.com&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw"
                              "&sid=6ba85179e30d4fc2#%3")
            .arg(kUuid, host, encodedName(i));
    case 1: {
        Json body = Json::object();
        body["v"] = "2";
        body["ps"] = name(i).toStdString();
        body["add"] = host.toStdString();
        body["port"] = "443";
        body["id"] = kUuid.toStdString();
        body["aid"] = "0";
        body["net"] = "ws";
        body["type"] = "none";
        body["host"] = "cdn.example.com";
        body["path"] = "/ray";
        body["tls"] = "tls";
        return QStringLiteral("vmess://") + QString::fromLatin1(QByteArray::fromStdString(body.dump()).toBase64());
    }
    case 2:
        return QStringLiteral("trojan://%1@%2:443?allowInsecure=0&peer=%2&sni=%2&type=ws&path=/tr#%3")
            .arg(kUuid, host, encodedName(i));
    case 3:
        return QStringLiteral("ss://%1@%2:8388/?plugin=obfs-local;obfs=http#%3")
            .arg(QString::fromLatin1(QByteArray("aes-256-gcm:" + kUuid.toLatin1())
                                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
                host, encodedName(i));
    case 4:
        return QStringLiteral("hy2://%1@%2:443/?insecure=0&sni=%2&obfs=salamander&obfs-password=secret#%3")
            .arg(kUuid, host, encodedName(i));
    default:
        return QStringLiteral("anytls://%1@%2:443/?type=tcp&insecure=0&fp=chrome&sni=%2#%3")
            .arg(kUuid, host, encodedName(i));
    }
}

Json panelNode(int i, PanelDialect dialect)
{
    static const char *const types[] = {"vless", "vmess", "trojan", "shadowsocks", "hysteria", "anytls"};
    Json node = Json::object();
    node["id"] = i;
    node["type"] = types[i % 6];
    node["name"] = name(i).toStdString();
    node["host"] = QStringLiteral("n%1.example.com").arg(i).toStdString();
    node["port"] = 443;
    node["created_at"] = 1700000000 + i;
    const Json tlsSettings = Json::parse("{\"server_name\":\"www.microsoft.com\",\"allow_insecure\":0,"
                                         "\"public_key\":\"Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw\","
                                         "\"short_id\":\"6ba85179e30d4fc2\"}");
    const Json ws = Json::parse("{\"path\":\"/ray\",\"headers\":{\"Host\":\"cdn.example.com\"}}");
    if (dialect == PanelDialect::V2Board) {
        node["tls"] = i % 6 == 0 ? 2 : 1;
        node["network"] = i % 6 == 3 ? Json(nullptr) : Json("ws");
        node["network_settings"] = ws;
        node["tls_settings"] = tlsSettings;
        node["cipher"] = i % 2 ? "2022-blake3-aes-128-gcm" : "aes-256-gcm";
        node["server_name"] = "www.microsoft.com";
        node["allow_insecure"] = 0;
    } else {
        Json settings = Json::object();
        settings["tls"] = i % 6 == 0 ? 2 : 1;
        settings["network"] = "ws";
        settings["network_settings"] = ws;
        settings["tls_settings"] = tlsSettings;
        settings["reality_settings"] = tlsSettings;
        settings["utls"] = Json::parse("{\"enabled\":true,\"fingerprint\":\"chrome\"}");
        settings["cipher"] = "aes-256-gcm";
        node["protocol_settings"] = std::move(settings);
    }
    return node;
}

// Wall time and this thread's CPU time of the fastest and the median run. On a machine that
// other work shares, the CPU time is the figure that says what the code costs.
struct Figures
{
    double minMs = 0;
    double medianMs = 0;
    double cpuMinMs = 0;
    double cpuMedianMs = 0;
};

// Counts only the CPU time of the calling thread; work a step handed to another thread would show
// in the wall time alone.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Runs the step `runs` times; no value as soon as one run's result is wrong.
std::optional<Figures> measure(int runs, const std::function<bool()> &step)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        // A failed run leaves at once, so no timing of a wrong result enters the lists.
        if (!step())
            return std::nullopt;
        cpu.push_back(threadCpuMs() - cpuStart);
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // Each list is sorted on its own, so the fastest wall time and the lowest CPU time may come
    // from different runs.
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    // Needs at least one run, which main ensures. With 15 runs the median is index 7; with an even
    // count such as 4 it is index 2, the upper of the middle two.
    return Figures{wall.front(), wall[wall.size() / 2], cpu.front(), cpu[cpu.size() / 2]};
}

void print(const char *what, const Figures &figures)
{
    std::printf("%-52s wall min %6.1f ms, median %6.1f ms | cpu min %6.1f ms, median %6.1f ms\n", what, figures.minMs,
        figures.medianMs, figures.cpuMinMs, figures.cpuMedianMs);
}

} // namespace

// The share-link figures and the panel-node figures; false when a result is wrong.
static bool benchLinks(int count, int runs);
static bool benchPanel(int count, int runs);

int main(int argc, char *argv[])
{
    const int count = argc > 1 ? std::max(6, std::atoi(argv[1])) : 5000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    const std::string part = argc > 3 ? argv[3] : "";
    // The parse summary would otherwise fill the terminal once per run.
    setLogConsole(stderr);

    if (part != "panel" && !benchLinks(count, runs))
        return 1;
    if (part != "links" && !benchPanel(count, runs))
        return 1;
    return 0;
}

static bool benchLinks(int count, int runs)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << shareLink(i);
    const QString subscription = QString::fromLatin1(lines.join(QStringLiteral("\r\n")).toUtf8().toBase64());

    std::string storage;
    const auto floor = measure(runs, [&] {
        const auto content = ProtoUtils::decodeBase64FlexUtf8(QStringView(subscription));
        if (!content)
            return false;
        int seen = 0;
        ProtoUtils::forEachLine(*content, storage, [&](std::string_view) { ++seen; });
        return seen == count;
    });
    if (!floor) {
        std::fprintf(stderr, "decoding the subscription gave a wrong line count\n");
        return false;
    }
    print(qPrintable(QStringLiteral("floor: decode and split %1 links").arg(count)), *floor);

    const int capped = std::min(count, int(SingboxSubscription::kMaxNodes));
    const auto parse = measure(runs, [&] {
        const NodeList nodes = SingboxSubscription::parseNodesFromSubscriptionText(subscription);
        return nodes.size() == std::size_t(capped) && nodes.back().at("name") == name(capped - 1).toStdString();
    });
    if (!parse) {
        std::fprintf(stderr, "subscription parse gave a wrong node list\n");
        return false;
    }
    print(qPrintable(QStringLiteral("reader: parse %1 links (Base64, 6 schemes, %2 read)").arg(count).arg(capped)),
        *parse);

    const auto codecs = measure(runs, [&] {
        const auto content = ProtoUtils::decodeBase64FlexUtf8(QStringView(subscription));
        if (!content)
            return false;
        NodeList nodes;
        nodes.reserve(std::size_t(count));
        ProtoUtils::forEachLine(*content, storage, [&](std::string_view line) {
            if (auto node = SingboxSubscription::parseNodeUtf8(line))
                nodes.push_back(std::move(*node));
        });
        return nodes.size() == std::size_t(count) && nodes.back().at("name") == name(count - 1).toStdString();
    });
    if (!codecs) {
        std::fprintf(stderr, "the link codecs gave a wrong node list\n");
        return false;
    }
    print(qPrintable(QStringLiteral("codecs: decode, split and read all %1 links").arg(count)), *codecs);
    std::printf("codecs_over_floor_%d: %.2f (CPU medians)\n", count, codecs->cpuMedianMs / floor->cpuMedianMs);

    return true;
}

static bool benchPanel(int count, int runs)
{
    for (const PanelDialect dialect : {PanelDialect::V2Board, PanelDialect::Xboard}) {
        std::vector<Json> nodes;
        nodes.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i)
            nodes.push_back(panelNode(i, dialect));
        std::vector<std::optional<QString>> links(nodes.size());
        const auto convert = measure(runs, [&] {
            for (std::size_t i = 0; i < nodes.size(); ++i)
                links[i] = SingboxSubscription::nativeToUri(kUuid, nodes[i], dialect);
            return std::all_of(links.begin(), links.end(), [](const auto &link) { return link.has_value(); });
        });
        // Outside the timing: every link must read back as the node it came from.
        for (std::size_t i = 0; convert && i < links.size(); ++i) {
            const auto record = SingboxSubscription::parseNodeUri(*links[i]);
            if (!record || record->at("name") != nodes[i].at("name")) {
                std::fprintf(stderr, "link %zu does not read back: %s\n", i, qPrintable(*links[i]));
                return false;
            }
        }
        if (!convert) {
            std::fprintf(stderr, "a panel node gave no link\n");
            return false;
        }
        print(qPrintable(
                  QStringLiteral("convert %1 panel nodes (%2 form, 6 types)")
                      .arg(count)
                      .arg(dialect == PanelDialect::Xboard ? QStringLiteral("Xboard") : QStringLiteral("V2Board"))),
            *convert);
    }
    return true;
}
