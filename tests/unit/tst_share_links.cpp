#include "base/app_logger.h"
#include "config/build_config.h"
#include "nodes/link_codecs.h"
#include "nodes/protocols/proto_utils.h"
#include "nodes/subscription.h"

#include <QFile>
#include <QStringDecoder>
#include <QtTest>

#include <functional>

using corvana::LogBuffer;
using corvana::NodeList;
using corvana::NodeRecord;
using corvana::ProtoUtils;
using corvana::SingboxSubscription;
using json = nlohmann::ordered_json;

namespace {

const QString kNone = QStringLiteral("<none>");
const QString kDefaultFilter = QStringLiteral("剩余流量|距离下次重置流量|套餐到期");

QByteArray readFixture(const char *name)
{
    QFile file(QStringLiteral(CORVANA_SOURCE_DIR "/tests/data/share_links/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// Per codec: {"case", "link" | "body" (+ "encoding"), "record" (null: no record)}.
const json &linkCases()
{
    static const json cases = json::parse(readFixture("links.json").toStdString());
    return cases;
}

QString dumped(const std::optional<json> &value)
{
    return value ? QString::fromStdString(value->dump()) : kNone;
}

QString urlSafeUnpadded(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// "protocol:name" of every record, so a mismatch shows which node went missing or moved.
QString outline(const NodeList &nodes)
{
    QStringList items;
    for (const auto &node : nodes)
        items << QString::fromStdString(node.value("protocol", "") + ":" + node.value("name", "<unnamed>"));
    return items.join(QLatin1Char(','));
}

NodeRecord named(const char *name)
{
    NodeRecord node = NodeRecord::object();
    node["protocol"] = "vless";
    if (name)
        node["name"] = name;
    return node;
}

} // namespace

class TestShareLinks : public QObject
{
    Q_OBJECT

    static void addLinkRows(const char *protocol)
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected");
        for (const json &row : linkCases().at(protocol)) {
            QString link;
            if (row.contains("body")) {
                const QByteArray body = QByteArray::fromStdString(row.at("body").get<std::string>());
                if (row.value("encoding", "") == "urlsafe") {
                    link = QStringLiteral("vmess://") + urlSafeUnpadded(body);
                    // The row only proves something when the URL-safe letters actually occur.
                    QVERIFY(link.contains(QLatin1Char('-')) || link.contains(QLatin1Char('_')));
                } else {
                    link = QStringLiteral("vmess://") + QString::fromLatin1(body.toBase64());
                }
            } else {
                link = QString::fromStdString(row.at("link").get<std::string>());
            }
            const json &record = row.at("record");
            QTest::addRow("%s", row.at("case").get<std::string>().c_str())
                << link << (record.is_null() ? kNone : QString::fromStdString(record.dump()));
        }
    }

    // The codec's own reader, called directly: the scheme dispatch has tests of its own.
    static void checkLink(const char *protocol)
    {
        QFETCH(QString, link);
        QFETCH(QString, expected);
        const corvana::LinkCodec *codec = corvana::codecForProtocol(protocol);
        QVERIFY(codec);
        QCOMPARE(dumped(codec->parse(link)), expected);
    }

    static QString lastLogLines() { return LogBuffer::instance().exportText(); }

    // The exported line carries the level letter and then the logger's own decoration before
    // the message; only the letter and the message are ours to check.
    static bool logged(QChar level, const QString &message)
    {
        const QRegularExpression line(QStringLiteral("(^|\\n)\\d\\d:\\d\\d:\\d\\d \\[") + level
            + QStringLiteral("\\] [^\\n]*") + QRegularExpression::escape(message) + QStringLiteral("\\n"));
        return line.match(lastLogLines()).hasMatch();
    }

private slots:
    void init() { LogBuffer::instance().clear(); }

    void subscriptionSuffix_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("expected");
        const QString api = QStringLiteral("https://panel.example/api/v1/client/subscribe?token=T");
        QTest::newRow("query form, query suffix") << api << "?flag=" << api + "&flag=";
        QTest::newRow("query form, continuing suffix") << api << "&flag=" << api + "&flag=";
        QTest::newRow("short query form") << "https://panel.example/sub?token=T"
                                          << "?flag=clash"
                                          << "https://panel.example/sub?token=T&flag=clash";
        QTest::newRow("path form, query suffix") << "https://sub.example/s/T"
                                                 << "?flag="
                                                 << "https://sub.example/s/T?flag=";
        QTest::newRow("path form, continuing suffix") << "https://sub.example/s/T"
                                                      << "&flag="
                                                      << "https://sub.example/s/T?flag=";
        QTest::newRow("link ending in ?") << "https://sub.example/s/T?"
                                          << "?flag="
                                          << "https://sub.example/s/T?flag=";
        QTest::newRow("link ending in &") << api + "&"
                                          << "?flag=" << api + "&flag=";
        QTest::newRow("no suffix") << api << "" << api;
        QTest::newRow("path suffix") << "https://sub.example/s/T"
                                     << "/clash"
                                     << "https://sub.example/s/T/clash";
        QTest::newRow("fragment stays last") << "https://sub.example/s/T?a=1#top"
                                             << "?flag="
                                             << "https://sub.example/s/T?a=1&flag=#top";
    }
    void subscriptionSuffix()
    {
        QFETCH(QString, link);
        QFETCH(QString, suffix);
        QFETCH(QString, expected);
        QCOMPARE(SingboxSubscription::withSuffix(link, suffix), expected);
    }

    void decodeBase64Flex_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::addRow("standard, padded") << "aGVsbG8gd29ybGQ="
                                          << "hello world";
        QTest::addRow("padding missing") << "aGVsbG8gd29ybGQ"
                                         << "hello world";
        QTest::addRow("surrounding blanks and CRLF") << "  aGVsbG8gd29ybGQ=\r\n"
                                                     << "hello world";
        QTest::addRow("URL-safe alphabet") << "Pj4-Pz8_"
                                           << ">>>???";
        QTest::addRow("UTF-8 text") << "5L2g5aW9"
                                    << "你好";
        QTest::addRow("empty") << ""
                               << "";
        QTest::addRow("line break inside") << "aGVs\r\nbG8=" << kNone;
        QTest::addRow("character outside the alphabet") << "aGVsbG8*" << kNone;
        QTest::addRow("length one past a multiple of four") << "aGVsbG8gd" << kNone;
        QTest::addRow("padding in the middle") << "aGVsbG8=x" << kNone;
        QTest::addRow("bytes that are not UTF-8") << "/w==" << kNone;
    }

    void decodeBase64Flex()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(ProtoUtils::decodeBase64Flex(input).value_or(kNone), expected);
    }

    void percentDecode_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("plusAsSpace");
        QTest::addColumn<QString>("expected");
        QTest::addRow("plus kept outside queries") << "a%20b+c" << false << "a b+c";
        QTest::addRow("plus is a space in queries") << "a%20b+c%2B" << true << "a b c+";
        QTest::addRow("either hex case") << "%E4%BD%A0%e5%a5%bd" << false << "你好";
        QTest::addRow("unescaped non-ASCII kept") << "香港%2001" << false << "香港 01";
        QTest::addRow("percent at the end") << "100%" << false << kNone;
        QTest::addRow("one hex digit") << "%4" << false << kNone;
        QTest::addRow("not hex") << "%zz" << false << kNone;
        QTest::addRow("truncated UTF-8 sequence") << "%E4%BD" << false << kNone;
        QTest::addRow("overlong UTF-8") << "%C0%AF" << false << kNone;
    }

    void percentDecode()
    {
        QFETCH(QString, input);
        QFETCH(bool, plusAsSpace);
        QFETCH(QString, expected);
        QCOMPARE(ProtoUtils::percentDecode(input, plusAsSpace).value_or(kNone), expected);
    }

    // The readers check UTF-8 themselves instead of asking QStringDecoder; both must agree on
    // every byte sequence. Every sequence of up to four bytes drawn from the boundary values of
    // the encoding (ASCII, continuation ranges, every kind of lead, bytes never allowed).
    void isUtf8AgreesWithTheTextDecoder()
    {
        const QByteArray boundaries("\x00\x41\x7F\x80\x8F\x90\x9F\xA0\xBF\xC0\xC1\xC2\xDF\xE0\xE1\xED\xEE\xEF"
                                    "\xF0\xF1\xF4\xF5\xFF",
            23);
        const auto decoderAccepts = [](const QByteArray &bytes) {
            QStringDecoder decoder(
                QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
            // decode() is lazy: only the conversion to QString runs the decoder.
            const QString decoded = decoder.decode(bytes);
            return !decoder.hasError();
        };
        QByteArray bytes;
        const std::function<void(int)> check = [&](int length) {
            const bool accepted = ProtoUtils::isUtf8(std::string_view(bytes.constData(), std::size_t(bytes.size())));
            QVERIFY2(accepted == decoderAccepts(bytes), bytes.toHex(' ').constData());
            if (length == 4)
                return;
            for (const char byte : boundaries) {
                bytes.append(byte);
                check(length + 1);
                bytes.chop(1);
                if (QTest::currentTestFailed())
                    return;
            }
        };
        check(0);
    }

    // A byte-order mark inside decoded content is a character of the content.
    void byteOrderMarkIsKept()
    {
        const QString bom(QChar(0xFEFF));
        QCOMPARE(ProtoUtils::decodeBase64Flex(QStringLiteral("77u/eA==")), std::optional<QString>(bom + "x"));
        QCOMPARE(ProtoUtils::percentDecode(QStringLiteral("%EF%BB%BFx")), std::optional<QString>(bom + "x"));
    }

    void redactLinks_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::addRow("user-info") << "vless://uuid-1@h.example:443?type=ws#n"
                                   << "vless://***@h.example:443?type=ws#n";
        QTest::addRow("VMess body") << "vmess://eyJpZCI6InUifQ== next"
                                    << "vmess://*** next";
        QTest::addRow("SIP002") << "ss://YWVzOnB3@h.example:1#n"
                                << "ss://***@h.example:1#n";
        QTest::addRow("legacy Shadowsocks") << "ss://YWVzOnB3QGg6MQ==#n"
                                            << "ss://***#n";
        QTest::addRow("password parameter") << "hysteria2://pw@h.example:1/?obfs-password=x&sni=s"
                                            << "hysteria2://***@h.example:1/?obfs-password=***&sni=s";
        QTest::addRow("no link") << "剩余流量：10 GB"
                                 << "剩余流量：10 GB";
    }

    void redactLinks()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(ProtoUtils::redactLinks(input), expected);
    }

    void vmess_data() { addLinkRows("vmess"); }
    void vmess() { checkLink("vmess"); }
    void vless_data() { addLinkRows("vless"); }
    void vless() { checkLink("vless"); }
    void trojan_data() { addLinkRows("trojan"); }
    void trojan() { checkLink("trojan"); }
    void shadowsocks_data() { addLinkRows("shadowsocks"); }
    void shadowsocks() { checkLink("shadowsocks"); }
    void hysteria2_data() { addLinkRows("hysteria2"); }
    void hysteria2() { checkLink("hysteria2"); }
    void anytls_data() { addLinkRows("anytls"); }
    void anytls() { checkLink("anytls"); }

    void dispatch_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("protocol");
        QTest::addRow("vmess") << "vmess://" + QString::fromLatin1(QByteArray("{\"add\":\"h\"}").toBase64()) << "vmess";
        QTest::addRow("vless") << "vless://u@h.example"
                               << "vless";
        QTest::addRow("trojan") << "trojan://p@h.example"
                                << "trojan";
        QTest::addRow("ss") << "ss://YWVzOnB3@h.example:1"
                            << "shadowsocks";
        QTest::addRow("hysteria2") << "hysteria2://p@h.example"
                                   << "hysteria2";
        QTest::addRow("hy2") << "hy2://p@h.example"
                             << "hysteria2";
        QTest::addRow("anytls") << "anytls://p@h.example"
                                << "anytls";
        QTest::addRow("scheme in upper case") << "VLESS://u@h.example" << kNone;
        QTest::addRow("unknown scheme") << "tuic://u:p@h.example:443" << kNone;
        QTest::addRow("leading blank") << " vless://u@h.example" << kNone;
        QTest::addRow("empty") << "" << kNone;
    }

    void dispatch()
    {
        QFETCH(QString, line);
        QFETCH(QString, protocol);
        const auto node = SingboxSubscription::parseNodeUri(line);
        QCOMPARE(node ? QString::fromStdString(node->at("protocol").get<std::string>()) : kNone, protocol);
    }

    void subscriptionText_data()
    {
        QTest::addColumn<QString>("text");
        const QByteArray plain = readFixture("subscription_plain.txt");
        QByteArray crlf = plain;
        crlf.replace("\r\n", "\n").replace('\n', "\r\n");
        QTest::addRow("plain list with blank and garbage lines") << QString::fromUtf8(plain);
        QTest::addRow("Base64 of CRLF lines") << QString::fromLatin1(crlf.toBase64());
        QTest::addRow("URL-safe Base64 without padding, blanks around") << "\r\n " + urlSafeUnpadded(crlf) + "\n";
    }

    void subscriptionText()
    {
        QFETCH(QString, text);
        const NodeList nodes = SingboxSubscription::parseNodesFromSubscriptionText(text);
        QCOMPARE(outline(nodes), QStringLiteral("vless:SG,trojan:TR,vless:V6,hysteria2:HY"));
        QCOMPARE(nodes[2].at("address").get<std::string>(), "2001:db8::1");
        const QString log = lastLogLines();
        QVERIFY2(
            logged(u'D', QStringLiteral("[订阅解析] Base64 → URI 列表, 4 个节点 (vless×2, trojan×1, hysteria2×1)")),
            qPrintable(log));
        QCOMPARE(LogBuffer::instance().size(), 1);
    }

    // A subscription far larger than any panel's list: the first 5,000 nodes are read, links
    // over 8 KiB are dropped, and one warning each says how much was left out.
    void hugeSubscriptionsAreCapped_data()
    {
        QTest::addColumn<int>("shortLinks");
        QTest::addColumn<QList<int>>("longLinks"); // name lengths of links placed first
        QTest::addColumn<int>("nodes");
        QTest::addColumn<QString>("lastName");
        QTest::addColumn<QStringList>("warnings");
        // "trojan://pw@h.example:443#" is 26 bytes: a name of 8166 makes a link of 8192.
        // clang-format off
        QTest::addRow("within the caps") << 4999 << QList<int>{8166} << 5000 << "n4998" << QStringList{};
        QTest::addRow("800,000 links") << 800000 << QList<int>{} << 5000 << "n4999"
            << QStringList{"[订阅解析] 节点数达到上限 5000, 其后 795000 行未读取"};
        QTest::addRow("links over 8 KiB") << 3 << QList<int>{8167, 100000, 8166} << 4 << "n2"
            << QStringList{"[订阅解析] 丢弃 2 条超过 8192 字节的链接"};
        QTest::addRow("both") << 5001 << QList<int>{9000} << 5000 << "n4999"
            << QStringList{"[订阅解析] 丢弃 1 条超过 8192 字节的链接", "[订阅解析] 节点数达到上限 5000, 其后 1 行未读取"};
        // clang-format on
    }

    void hugeSubscriptionsAreCapped()
    {
        QFETCH(int, shortLinks);
        QFETCH(QList<int>, longLinks);
        QFETCH(int, nodes);
        QFETCH(QString, lastName);
        QFETCH(QStringList, warnings);
        QByteArray text;
        for (const int length : longLinks)
            text += "trojan://pw@h.example:443#" + QByteArray(length, 'x') + "\r\n";
        for (int i = 0; i < shortLinks; ++i)
            text += "trojan://pw@h.example:443#n" + QByteArray::number(i) + "\r\n";
        const NodeList read = SingboxSubscription::parseNodesFromSubscriptionText(QString::fromLatin1(text.toBase64()));
        QCOMPARE(int(read.size()), nodes);
        QCOMPARE(QString::fromStdString(read.back().at("name").get<std::string>()), lastName);
        QStringList said;
        for (const corvana::LogEntry &entry : LogBuffer::instance().entries()) {
            if (entry.level == corvana::LogLevel::Warning)
                said << entry.message.mid(entry.message.indexOf(u'['));
        }
        QCOMPARE(said, warnings);
    }

    void subscriptionWithoutNodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("excerpt");

        // Wrapped Base64 does not decode as a whole, so its lines are read as links. Lines longer
        // than the excerpt keep the expected log line on one line.
        const QString wrapped = QString::fromLatin1(readFixture("subscription_plain.txt").toBase64());
        QStringList lines;
        for (qsizetype i = 0; i < wrapped.size(); i += 120)
            lines << wrapped.mid(i, 120);
        QVERIFY(lines.size() > 2);
        QTest::addRow("Base64 broken by line breaks") << lines.join(QStringLiteral("\r\n")) << lines[0].left(100);

        QTest::addRow("Base64 of blanks is read as plain text") << "IA=="
                                                                << "IA==";
        const QString legacySs = QString::fromLatin1(QByteArray("aes-256-gcm:pw-secret").toBase64());
        QTest::addRow("unreadable links are masked")
            << "tuic://uuid-secret:pw-secret@h.example:443?password=pw-secret vmess://c2VjcmV0 ss://" + legacySs
            << "tuic://***@h.example:443?password=*** vmess://*** ss://***";
    }

    void subscriptionWithoutNodes()
    {
        QFETCH(QString, text);
        QFETCH(QString, excerpt);
        QVERIFY(SingboxSubscription::parseNodesFromSubscriptionText(text).empty());
        const QString log = lastLogLines();
        QVERIFY2(logged(u'W', QStringLiteral("[订阅解析] 未识别到任何节点 (内容前100字: ") + excerpt + ")"),
            qPrintable(log));
        QVERIFY(!log.contains(QLatin1String("secret")));
    }

    void blankSubscriptionLogsNothing()
    {
        QVERIFY(SingboxSubscription::parseNodesFromSubscriptionText(QString()).empty());
        QVERIFY(SingboxSubscription::parseNodesFromSubscriptionText(QStringLiteral(" \r\n\t ")).empty());
        QCOMPARE(LogBuffer::instance().size(), 0);
    }

    void nameFilter_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("logLine");
        const QString all
            = QStringLiteral("vless:剩余流量：100 GB,vless:距离下次重置流量：3 天,vless:套餐到期：2030-01-01,"
                             "vless:香港 01,vless:HK 02,vless:<unnamed>");
        QTest::addRow("panel pseudo-nodes") << kDefaultFilter << "vless:香港 01,vless:HK 02,vless:<unnamed>"
                                            << "节点过滤: 6 → 3 (过滤 3 个)";
        QTest::addRow("two words") << "香港|HK" << all.section(QLatin1Char(','), 0, 2) + ",vless:<unnamed>"
                                   << "节点过滤: 6 → 4 (过滤 2 个)";
        QTest::addRow("case-sensitive, nothing removed") << "hk" << all << "";
        QTest::addRow("does not compile") << "(剩余" << all << "";
        QTest::addRow("empty") << "" << all << "";
    }

    void nameFilter()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, kept);
        QFETCH(QString, logLine);
        const NodeList nodes{named("剩余流量：100 GB"), named("距离下次重置流量：3 天"), named("套餐到期：2030-01-01"),
            named("香港 01"), named("HK 02"), named(nullptr)};
        QCOMPARE(outline(SingboxSubscription::applyNameFilter(nodes, pattern)), kept);
        if (logLine.isEmpty())
            QCOMPARE(LogBuffer::instance().size(), 0);
        else
            QVERIFY2(logged(u'D', "[订阅解析] " + logLine), qPrintable(lastLogLines()));
    }

    void nameFilterReadsBuildSetting()
    {
        const NodeList nodes{named("剩余流量：100 GB"), named("香港 01")};
        const auto withFilter = corvana::BuildConfig::fromTableJson(
            QStringLiteral("{\"node_filter\": \"%1\"}").arg(kDefaultFilter).toUtf8());
        const auto without = corvana::BuildConfig::fromTableJson("{\"theme\": \"#336699\"}");
        QVERIFY(withFilter && without);
        QCOMPARE(outline(SingboxSubscription::applyNameFilter(nodes, *withFilter)), QStringLiteral("vless:香港 01"));
        QCOMPARE(outline(SingboxSubscription::applyNameFilter(nodes, *without)),
            QStringLiteral("vless:剩余流量：100 GB,vless:香港 01"));
        // The parameterless form is the one acquisition calls: it follows the table compiled
        // into this build (config/default.json), whose filter drops the usage line.
        QCOMPARE(outline(SingboxSubscription::applyNameFilter(nodes)), QStringLiteral("vless:香港 01"));
    }
};

QTEST_GUILESS_MAIN(TestShareLinks)
#include "tst_share_links.moc"
