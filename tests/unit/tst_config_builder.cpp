/*
 * Feeds hand-written node records and inputs to the config builder and checks the JSON it returns,
 * the nodes it leaves out and the tags it assigns. Expected values come from fixture files, from
 * literals in the rows, or from the core executable, which is run on the finished document and
 * must accept or refuse it. The slots hold no shared state: each builds its own inputs, and those
 * that run the core build the document for the same temporary directory that coreCheck() later
 * fills. The only table used by two tests is badNodes(), whose records are first checked one at a
 * time and then mixed with good ones. The JSON writer is tested apart, byte for byte against the
 * JSON library's own dump.
 */
#include "nodes/subscription.h"
#include "services/singbox/config_builder.h"
#include "services/singbox/pretty_json_writer.h"
#include "support/json_diff.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using corvana::ConfigDocument;
using corvana::ConfigInputs;
using corvana::InboundUser;
using corvana::NodeList;
using corvana::NodeRecord;
using corvana::NodeRefusal;
using corvana::PrettyJsonWriter;
using corvana::SingboxConfigBuilder;
using json = nlohmann::ordered_json;

namespace {

// The directory is a string literal joined in at compile time, so the tests do not depend on the
// working directory. A missing file ends the whole run through qFatal, and malformed JSON throws
// from parse. The result is ordered JSON, so the key order of the fixture survives into later
// comparisons.
json readFixture(const QString &name)
{
    QFile file(QStringLiteral(CORVANA_SOURCE_DIR "/tests/data/core_config/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return json::parse(file.readAll().toStdString());
}

// The top-level array becomes the list one element per node, in file order. The builder falls back
// on a node's index for unnamed nodes, so reordering the fixture can change expected tags.
NodeList fixtureNodes()
{
    const json nodes = readFixture(QStringLiteral("nodes.json"));
    return NodeList(nodes.begin(), nodes.end());
}

std::vector<json> fixtureRules()
{
    const json rules = readFixture(QStringLiteral("rules.json"));
    return std::vector<json>(rules.begin(), rules.end());
}

// Shortcut for tests that need only the document and not the list of nodes left out. Parsing is
// strict, so text that is not valid JSON or not valid UTF-8 throws here and fails the test.
json document(const NodeList &nodes, const ConfigInputs &inputs)
{
    return json::parse(SingboxConfigBuilder::buildConfigForNodes(nodes, inputs).toStdString());
}

// Builds minimal records that differ only in name and port. Names go in untrimmed and may repeat,
// which the tag tests depend on.
NodeList namedNodes(const QStringList &names)
{
    NodeList nodes;
    // Ports count up from 1000, so two records with the same name are still different nodes.
    int port = 1000;
    for (const QString &name : names) {
        NodeRecord node = NodeRecord::object();
        node["protocol"] = "trojan";
        node["name"] = name.toStdString();
        node["address"] = "n.example.net";
        node["port"] = port++;
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// Joins the tags with a bar so that one string comparison covers members, count and order. The
// names used in these tests contain no bar, and an entry that is not a string throws.
QString tagsOf(const json &list)
{
    QStringList tags;
    for (const json &tag : list)
        tags << QString::fromStdString(tag.get<std::string>());
    return tags.join(QLatin1Char('|'));
}

// "group=member|member" for every URL-test group except the automatic one, in document order.
QStringList regionGroupsOf(const json &doc)
{
    QStringList groups;
    for (const json &outbound : doc.at("outbounds")) {
        // The automatic group is a urltest outbound too, so only its tag tells it from the region
        // groups. A group tagged 日本优选 with the single member "Japan 03" comes out as "日本优选=Japan
        // 03".
        if (outbound.at("type") == "urltest" && outbound.at("tag") != corvana::core::kAutoGroupTag)
            groups << QString::fromStdString(outbound.at("tag").get<std::string>()) + QLatin1Char('=')
                    + tagsOf(outbound.at("outbounds"));
    }
    return groups;
}

// Duplicates are kept on purpose of the count: uniqueTags() compares the size of this list with
// the size of a set made from it.
QStringList outboundTags(const json &doc)
{
    QStringList tags;
    for (const json &outbound : doc.at("outbounds"))
        tags << QString::fromStdString(outbound.at("tag").get<std::string>());
    return tags;
}

// Returns a pointer into the given document, so the document must outlive it and stay unchanged.
// The first match wins, and a tag that is not there gives null, which callers have to rule out
// before dereferencing.
const json *outboundTagged(const json &doc, const std::string &tag)
{
    for (const json &outbound : doc.at("outbounds")) {
        if (outbound.at("tag") == tag)
            return &outbound;
    }
    return nullptr;
}

struct CheckResult
{
    // Stays at -1 when the check could not be carried out at all. That keeps a failed setup apart
    // from the core's own results, 0 for a document it takes and 1 for one it refuses.
    int exitCode = -1;
    QByteArray errors;
};

// The stand-in core's verdict on a document, with the rule-set files it names in place.
CheckResult coreCheck(const QTemporaryDir &dir, const QByteArray &document)
{
    const QString core = QStringLiteral(CORVANA_STANDIN_CORE);
    // Compiles both rule sets into the directory before the check starts. The document has to be
    // built with this directory as its dataDir, otherwise the paths in it would not lead to these
    // files.
    for (const QString &name : {QStringLiteral("geoip-cn"), QStringLiteral("geosite-cn")}) {
        QProcess compile;
        compile.start(core,
            {QStringLiteral("rule-set"), QStringLiteral("compile"), QStringLiteral("--output"),
                dir.filePath(name + QStringLiteral(".srs")),
                QStringLiteral(CORVANA_SOURCE_DIR "/tests/data/standin/") + name + QStringLiteral(".json")});
        // waitForFinished returns false both on a timeout and when the program could not be
        // started, so the exit code is looked at only after a finished run.
        if (!compile.waitForFinished(30000) || compile.exitCode() != 0)
            return {-1, "rule-set compile failed"};
    }
    QFile config(dir.filePath(QStringLiteral("config.json")));
    // Comparing the number of bytes written also catches a short write, which would otherwise show
    // up as a confusing parse error from the core.
    if (!config.open(QIODevice::WriteOnly) || config.write(document) != document.size())
        return {-1, "cannot write the document"};
    // Closing flushes the buffered bytes. Without it the core, a separate process, could read an
    // empty or cut-off file.
    config.close();
    QProcess check;
    check.start(core, {QStringLiteral("check"), QStringLiteral("-c"), config.fileName()});
    if (!check.waitForFinished(30000))
        return {-1, "check did not finish"};
    return {check.exitCode(), check.readAllStandardError()};
}

// The trim comes first because output ending in a newline would otherwise yield an empty last
// element: "a\nb\n" gives "b". Empty text gives an empty result.
QByteArray lastLine(const QByteArray &text)
{
    const QList<QByteArray> lines = text.trimmed().split('\n');
    return lines.isEmpty() ? QByteArray() : lines.last();
}

// Inputs for documents that go to coreCheck(): the data directory is the temporary one, and the
// separator is fixed to a slash so the paths look the same on every platform. Everything else
// keeps its default, and callers switch on what they need.
ConfigInputs checkedInputs(const QTemporaryDir &dir)
{
    ConfigInputs inputs;
    inputs.dataDir = dir.path();
    inputs.pathSeparator = QLatin1Char('/');
    return inputs;
}

// One node of each kind the core refuses: how the builder names the reason, and how the core
// refuses the node's outbound when a document carries it (the outbound as written without the
// check, with `patch` for what the builder never writes, such as a transport it has not got).
struct BadNode
{
    // Serves as the test row name, and in refusedNodesAmongGoodOnes() also as the node's own name,
    // so rows need distinct texts.
    const char *row;
    const char *node; // rawConfig and the rest; the name is set per use
    // The kind that refusal() must return and that buildConfig() must record for the node.
    NodeRefusal::Kind kind;
    // The offending value as the builder reports it, such as "chrome120". It is empty for the
    // kinds that carry no value: port, public key, short id and missing obfs password.
    const char *detail;
    // A JSON Patch array applied to the written outbound. An empty array leaves it as it is, which
    // suffices where the builder copies the bad value through.
    const char *patch;
    const char *coreReason; // the end of the core's last line
};

// The table is built on the first call and lives until the program ends, so references into it
// stay valid. The core reasons name outbound 2 because the node follows the selector at 0 and the
// automatic group at 1. A new row has to hold to that position.
const std::vector<BadNode> &badNodes()
{
    using K = NodeRefusal::Kind;
    // The limits behind some rows: a port must fit 16 bits, so 70000 fails. A 32-byte key takes 43
    // characters of unpadded base64, so a trailing "=" is the illegal byte at offset 43. A key of
    // 28 characters decodes to 21 bytes and is too short. A short id of 18 hex digits is 9 bytes,
    // one more than the 8 allowed.
    static const std::vector<BadNode> nodes{
        {"port above 65535", R"({"protocol":"trojan","address":"t.example.net","port":70000,
            "rawConfig":{"password":"p"}})",
            K::Port, "", R"([{"op":"replace","path":"/server_port","value":70000}])",
            ": outbounds[2].server_port: json: cannot unmarshal number 70000 into Go value of type uint16"},
        {"reality key padded", R"({"protocol":"vless","address":"v.example.net","port":443,"uuid":"u",
            "rawConfig":{"security":"reality","fp":"chrome","pbk":"Z87Y1OphZ7zo2w7QphSnug2fvCRwWM7sPSVzLuohtUk=",
            "sid":"6ba8"}})",
            K::RealityPublicKey, "", "[]",
            "create service: initialize outbound[2]: decode public_key: illegal base64 data at input byte 43"},
        {"reality key too short", R"({"protocol":"vless","address":"v.example.net","port":443,"uuid":"u",
            "rawConfig":{"security":"reality","pbk":"Z84J2IelR9ch3k8VtlVhhs5ycBUl","sid":""}})",
            K::RealityPublicKey, "", "[]", "create service: initialize outbound[2]: invalid public_key"},
        {"short id not hex", R"({"protocol":"vless","address":"v.example.net","port":443,"uuid":"u",
            "rawConfig":{"security":"reality","pbk":"Z87Y1OphZ7zo2w7QphSnug2fvCRwWM7sPSVzLuohtUk","sid":"6bz8"}})",
            K::RealityShortId, "", "[]",
            "create service: initialize outbound[2]: decode short_id: encoding/hex: invalid byte: U+007A 'z'"},
        {"short id longer than 8 bytes", R"({"protocol":"anytls","address":"a.example.net","port":443,
            "rawConfig":{"password":"p","security":"reality","pbk":"Z87Y1OphZ7zo2w7QphSnug2fvCRwWM7sPSVzLuohtUk",
            "sid":"6ba85179e30d4fc2aa"}})",
            K::RealityShortId, "", "[]", "create service: initialize outbound[2]: invalid short_id"},
        {"unknown fingerprint on TLS", R"({"protocol":"vless","address":"v.example.net","port":443,"uuid":"u",
            "rawConfig":{"security":"tls","fp":"chrome120","sni":"v.example.net"}})",
            K::UtlsFingerprint, "chrome120", "[]",
            "create service: initialize outbound[2]: unknown uTLS fingerprint: chrome120"},
        {"unknown fingerprint on reality", R"({"protocol":"anytls","address":"a.example.net","port":443,
            "rawConfig":{"password":"p","security":"reality","fp":"qqbrowser",
            "pbk":"Z87Y1OphZ7zo2w7QphSnug2fvCRwWM7sPSVzLuohtUk","sid":"01"}})",
            K::UtlsFingerprint, "qqbrowser", "[]",
            "create service: initialize outbound[2]: unknown uTLS fingerprint: qqbrowser"},
        {"obfs without password", R"({"protocol":"hysteria2","address":"h.example.net","port":443,
            "rawConfig":{"password":"p","obfs":"salamander"}})",
            K::ObfsPassword, "", "[]", "create service: initialize outbound[2]: missing obfs password"},
        {"obfs of another type", R"({"protocol":"hy2","address":"h.example.net","port":443,
            "rawConfig":{"password":"p","obfs":"gost","obfs-password":"o"}})",
            K::ObfsType, "gost", "[]", "create service: initialize outbound[2]: unknown obfs type: gost"},
        {"shadowsocks plugin", R"({"protocol":"shadowsocks","address":"s.example.net","port":8388,
            "rawConfig":{"method":"aes-128-gcm","password":"p","plugin":"kcptun","plugin_opts":"mode=fast"}})",
            K::ShadowsocksPlugin, "kcptun", "[]", "create service: initialize outbound[2]: plugin not found: kcptun"},
        {"shadowsocks method", R"({"protocol":"ss","address":"s.example.net","port":8388,
            "rawConfig":{"method":"chacha20-poly1305","password":"p"}})",
            K::ShadowsocksMethod, "chacha20-poly1305", "[]",
            "create service: initialize outbound[2]: unknown method: chacha20-poly1305"},
        {"xhttp", R"({"protocol":"vless","address":"v.example.net","port":443,"uuid":"u",
            "rawConfig":{"type":"xhttp","security":"tls","path":"/x"}})",
            K::Transport, "xhttp", R"([{"op":"add","path":"/transport","value":{"type":"xhttp","path":"/x"}}])",
            ": outbounds[2].transport: unknown transport type: xhttp"},
        {"kcp", R"({"protocol":"vmess","address":"m.example.net","port":443,"uuid":"u",
            "rawConfig":{"net":"kcp","type":"none"}})",
            K::Transport, "kcp", R"([{"op":"add","path":"/transport","value":{"type":"kcp"}}])",
            ": outbounds[2].transport: unknown transport type: kcp"},
        {"vmess cipher", R"({"protocol":"vmess","address":"m.example.net","port":443,"uuid":"u",
            "rawConfig":{"net":"ws","scy":"aes-128-ctr"}})",
            K::VmessSecurity, "aes-128-ctr", "[]",
            "create service: initialize outbound[2]: vmess: unsupported security type: aes-128-ctr"},
        {"vless flow", R"({"protocol":"vless","address":"v.example.net","port":443,"uuid":"u",
            "rawConfig":{"security":"tls","flow":"xtls-rprx-direct"}})",
            K::Flow, "xtls-rprx-direct", "[]",
            "create service: initialize outbound[2]: unsupported flow: xtls-rprx-direct"},
    };
    return nodes;
}

// Parses the text afresh on each call, so a caller gets its own record and the shared table is not
// touched. The name is set last because it differs per use.
NodeRecord badNode(const BadNode &bad, const char *name)
{
    NodeRecord node = json::parse(bad.node);
    node["name"] = name;
    return node;
}

} // namespace

// Qt Test runs the private slots and, before a slot, the one of the same name ending in _data,
// which supplies its rows. A failing QCOMPARE or QVERIFY returns from the function it stands in,
// so the checks sit in the slots themselves and later lines can rely on earlier ones having
// passed.
class TestConfigBuilder : public QObject
{
    Q_OBJECT

private slots:
    // Whole documents for the main variants, written out by hand.
    void goldenDocuments_data()
    {
        // The values in each row below follow the order of these columns, and QFETCH looks them up
        // by name and exact type. A new column needs a value in every row and a matching fetch in
        // goldenDocuments().
        QTest::addColumn<QString>("golden");
        QTest::addColumn<bool>("withNodes");
        QTest::addColumn<bool>("withRules");
        QTest::addColumn<bool>("tun");
        QTest::addColumn<bool>("allowLan");
        QTest::addColumn<bool>("regions");
        QTest::addColumn<int>("controllerPort");
        QTest::addColumn<int>("mixedPort");
        QTest::addColumn<QString>("dataDir");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QString>("secret");

        // The Windows directory goes with a backslash separator passed in explicitly, so these
        // rows give the same document on any platform the tests run on.
        const QString windowsDir = QStringLiteral("C:\\Users\\demo\\AppData\\Roaming\\Corvana");
        QTest::addRow("system proxy, Windows paths")
            << "doc_system_proxy.json" << true << false << false << false << true << 12440 << 12450 << windowsDir
            << QChar(u'\\') << QString();
        QTest::addRow("TUN, LAN, user rules, secret")
            << "doc_tun_lan_rules.json" << true << true << true << true << true << 23456 << 23457 << "/var/lib/corvana"
            << QChar(u'/') << "s3cret-Token";
        QTest::addRow("no region groups") << "doc_no_regions.json" << true << false << false << true << false << 12441
                                          << 12452 << "/home/demo/.local/share/Corvana" << QChar(u'/') << QString();
        QTest::addRow("no nodes, TUN") << "doc_empty.json" << false << false << true << false << true << 12440 << 12450
                                       << windowsDir << QChar(u'\\') << QString();
    }

    void goldenDocuments()
    {
        QFETCH(QString, golden);
        QFETCH(bool, withNodes);
        QFETCH(bool, withRules);
        QFETCH(bool, tun);
        QFETCH(bool, allowLan);
        QFETCH(bool, regions);
        QFETCH(int, controllerPort);
        QFETCH(int, mixedPort);
        QFETCH(QString, dataDir);
        QFETCH(QChar, separator);
        QFETCH(QString, secret);

        ConfigInputs inputs;
        inputs.allowLan = allowLan;
        // The account and the port for other machines are set only in the rows that allow them.
        // With a mixed port of 23457 the LAN port is 23458, so the two inbounds do not collide.
        if (allowLan) {
            inputs.lanUser = InboundUser{QStringLiteral("lan-7Qx2"), QStringLiteral("p4ssW0rdFromTheKeychain")};
            inputs.lanPort = mixedPort + 1;
        }
        inputs.controllerPort = controllerPort;
        if (withRules)
            inputs.customRules = fixtureRules();
        inputs.tunMode = tun;
        inputs.mixedPort = mixedPort;
        inputs.dataDir = dataDir;
        inputs.showRegionGroups = regions;
        inputs.secret = secret;
        inputs.pathSeparator = separator;
        const NodeList nodes = withNodes ? fixtureNodes() : NodeList();

        // The fixture is parsed and later printed again with two-space indent, so its own
        // whitespace does not matter. Its key order does, because ordered JSON keeps it and the
        // printed text is compared byte for byte.
        const json expected = readFixture(golden);
        const QByteArray text = SingboxConfigBuilder::buildConfigForNodes(nodes, inputs);
        const json actual = json::parse(text.toStdString());
        // The parsed values are compared ahead of the raw text, so a difference in content is
        // reported as such before one in layout or key order.
        CORVANA_COMPARE_JSON(actual, expected);
        // Indented by two spaces, non-ASCII written as UTF-8, and the same text on every call.
        QCOMPARE(text, QByteArray::fromStdString(expected.dump(2)));
        // A second call with the same inputs has to give identical bytes, which rules out anything
        // random or time-dependent in the document.
        QCOMPARE(SingboxConfigBuilder::buildConfigForNodes(nodes, inputs), text);
    }

    void pathsUseThePlatformSeparatorByDefault()
    {
        // The separator is left untouched here, unlike in the other path tests, so the default in
        // ConfigInputs decides between the two expected strings.
        ConfigInputs inputs;
        inputs.dataDir = QStringLiteral("data");
        const json doc = document({}, inputs);
#ifdef Q_OS_WIN
        const std::string expected = "data\\cache.db";
#else
        const std::string expected = "data/cache.db";
#endif
        QCOMPARE(doc.at("experimental").at("cache_file").at("path").get<std::string>(), expected);
    }

    void outbounds_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expected");
        // Node and outbound travel through the table as JSON text and are parsed again in the
        // test. The case name is passed as an argument to "%s" so that a percent sign in it is not
        // taken for a format.
        for (const json &row : readFixture(QStringLiteral("outbounds.json")))
            QTest::addRow("%s", row.at("case").get<std::string>().c_str())
                << QString::fromStdString(row.at("node").dump()) << row.at("index").get<int>()
                << QString::fromStdString(row.at("outbound").dump());
    }

    void outbounds()
    {
        QFETCH(QString, node);
        QFETCH(int, index);
        QFETCH(QString, expected);
        const NodeRecord record = json::parse(node.toStdString());
        // The tag comes from nodeTag() with the row's index rather than from the fixture, so the
        // expected outbound also covers the fallback tag of a node without a name.
        const QString tag = SingboxConfigBuilder::nodeTag(record, std::size_t(index));
        CORVANA_COMPARE_JSON(
            SingboxConfigBuilder::buildOutboundFromNode(record, tag), json::parse(expected.toStdString()));
    }

    // A name that is not blank after trimming is the tag. Otherwise the tag is the upper-case
    // protocol, the trimmed address and the index joined by hyphens. A missing protocol becomes
    // PROXY, while a missing address leaves its place empty, as in "SS--9".
    void nodeTag_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("tag");
        QTest::addRow("trimmed name") << R"({"protocol":"vless","name":"  香港 01\t","address":"a"})" << 0 << "香港 01";
        QTest::addRow("blank name, trimmed address")
            << R"({"protocol":"hysteria2","name":" ","address":" 2001:db8::1 "})" << 4 << "HYSTERIA2-2001:db8::1-4";
        QTest::addRow("null name, no address") << R"({"protocol":"ss","name":null})" << 9 << "SS--9";
        QTest::addRow("no protocol") << R"({"address":"h.example.net"})" << 0 << "PROXY-h.example.net-0";
        // Tags are not made unique: the core refuses such a document with its own reason.
        QTest::addRow("name equal to a fixed tag") << R"({"name":"direct"})" << 3 << "direct";
    }

    void nodeTag()
    {
        QFETCH(QString, node);
        QFETCH(int, index);
        QFETCH(QString, tag);
        QCOMPARE(SingboxConfigBuilder::nodeTag(json::parse(node.toStdString()), std::size_t(index)), tag);
    }

    // Share formats put the transport under different keys, so the rows pin the order of lookup:
    // "net" wins over "network", which wins over "type".
    void transportNetworkPrecedence_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("expected");
        QTest::addRow("net before network and type") << R"({"net":"grpc","network":"ws","type":"ws","serviceName":"s"})"
                                                     << R"({"type":"grpc","service_name":"s"})";
        QTest::addRow("network before type") << R"({"network":"ws","type":"grpc"})"
                                             << R"({"type":"ws","path":"/"})";
        // The shape of the host depends on the transport: http wants a list, so a single text
        // becomes a list of one, while httpupgrade below keeps it as a plain string.
        QTest::addRow("http network with a host text") << R"({"type":"http","host":"h.example.com","path":"/p"})"
                                                       << R"({"type":"http","host":["h.example.com"],"path":"/p"})";
        QTest::addRow("grpc with nothing") << R"({"type":"grpc"})"
                                           << R"({"type":"grpc","service_name":""})";
        // The word "none" marks the case where no transport may be returned. It is not JSON, so
        // the test has to handle it before parsing.
        QTest::addRow("nothing at all") << "{}"
                                        << "none";
        QTest::addRow("httpupgrade") << R"({"type":"httpupgrade","path":"/u"})"
                                     << R"({"type":"httpupgrade","path":"/u"})";
        // An absent path is written as "/", whereas an absent host, as in the row above, leaves
        // the key out.
        QTest::addRow("httpupgrade with host, path absent")
            << R"({"network":"httpupgrade","host":"h.example.com"})"
            << R"({"type":"httpupgrade","host":"h.example.com","path":"/"})";
    }

    void transportNetworkPrecedence()
    {
        QFETCH(QString, raw);
        QFETCH(QString, expected);
        const auto transport = SingboxConfigBuilder::buildTransportFromRaw(json::parse(raw.toStdString()));
        if (expected == QLatin1String("none")) {
            // The message argument checks the optional as well, because dereferencing an empty one
            // is undefined behaviour.
            QVERIFY2(!transport, transport ? transport->dump().c_str() : "");
            return;
        }
        QVERIFY(transport);
        CORVANA_COMPARE_JSON(*transport, json::parse(expected.toStdString()));
    }

    // Expected groups stand in the builder's region order, not in the order of the nodes, and a
    // region without a match has no group. Members keep node order within their group.
    void regionGroups_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("groups");
        QTest::addRow("two in Hong Kong, one in Japan") << QStringList{"香港 01", "HK 02", "Japan 03"}
                                                        << QStringList{"香港优选=香港 01|HK 02", "日本优选=Japan 03"};
        QTest::addRow("case ignored") << QStringList{"hk-lite", "jApAn", "hong kong",
            "singapore"} << QStringList{"香港优选=hk-lite|hong kong", "日本优选=jApAn", "新加坡优选=singapore"};
        // Matching does not stop at the first region: "US-SG 中转" counts for both the United States
        // and Singapore. Taiwan comes first in the result although its node is listed last.
        QTest::addRow("one node in two groups") << QStringList{
            "US-SG 中转", "Taipei"} << QStringList{"台湾优选=Taipei", "美国优选=US-SG 中转", "新加坡优选=US-SG 中转"};
        QTest::addRow("match anywhere in the tag, Chinese city names")
            << QStringList{"[Premium] 洛杉矶 x2", "狮城 IEPL", "东京 B"}
            << QStringList{"日本优选=东京 B", "美国优选=[Premium] 洛杉矶 x2", "新加坡优选=狮城 IEPL"};
        QTest::addRow("no region matches") << QStringList{"Frankfurt", "London"} << QStringList{};
    }

    void regionGroups()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, groups);
        const NodeList nodes = namedNodes(names);
        // The region flag is not set, yet the rows expect groups, so this also pins that groups
        // are on by default.
        ConfigInputs inputs;
        const json doc = document(nodes, inputs);
        QCOMPARE(regionGroupsOf(doc), groups);

        // The selector offers the automatic group, then the built region groups, then every node.
        QStringList selector{QString::fromUtf8(corvana::core::kAutoGroupTag)};
        // Takes the part before the equals sign, so "香港优选=香港 01|HK 02" contributes just the
        // group's tag.
        for (const QString &group : groups)
            selector << group.section(QLatin1Char('='), 0, 0);
        selector << names;
        // Outbound 0 is the selector. Its members are compared as a whole, so a missing, extra or
        // misplaced entry fails.
        QCOMPARE(tagsOf(doc.at("outbounds").at(0).at("outbounds")), selector.join(QLatin1Char('|')));

        // Only this flag changes between the two documents. The groups must vanish from the
        // outbounds and from the selector together, since a selector entry without an outbound
        // would name nothing.
        inputs.showRegionGroups = false;
        const json without = document(nodes, inputs);
        QCOMPARE(regionGroupsOf(without), QStringList{});
        QCOMPARE(tagsOf(without.at("outbounds").at(0).at("outbounds")),
            (QStringList{QString::fromUtf8(corvana::core::kAutoGroupTag)} + names).join(QLatin1Char('|')));
    }

    // The document is written piece by piece; it must read exactly as the library prints it.
    // Rows give either a JSON text or raw bytes, which go into keys and strings as they are.
    void prettyWriterMatchesTheLibrary_data()
    {
        QTest::addColumn<QByteArray>("jsonText");
        QTest::addColumn<QByteArray>("bytes");
        // The numbers sit at the edges of formatting: the largest unsigned 64-bit integer, a
        // negative zero that must keep its sign, a large exponent and a fraction with no exact
        // binary form.
        QTest::addRow("scalars") << QByteArray(R"([null,true,false,0,-12,18446744073709551615,1.5,-0.0,1e300,0.1])")
                                 << QByteArray();
        QTest::addRow("empty containers")
            << QByteArray(R"({"a":{},"b":[],"c":[{},[],[[]]],"d":{"e":{"f":[]}}})") << QByteArray();
        // Twenty arrays are nested around the content, so at two spaces per level the text "deep"
        // has to be indented by 40 spaces.
        QTest::addRow("deep nesting") << QByteArray(20, '[') + R"("deep",{"k":[1]})" + QByteArray(20, ']')
                                      << QByteArray();
        QTest::addRow("top-level text") << QByteArray(R"("just text")") << QByteArray();
        QTest::addRow("escapes") << QByteArray() << QByteArray("quote \" backslash \\ \b\f\n\r\t \x01 \x1f \x7f end");
        QTest::addRow("UTF-8") << QByteArray() << QByteArray("香港 \xf0\x9f\x87\xad\xf0\x9f\x87\xb0 é");
        // The literal is split in two because "b" is a hex digit and would otherwise be read as
        // part of the escape before it.
        QTest::addRow("lone continuation byte") << QByteArray()
                                                << QByteArray("a\x80"
                                                              "b");
        // A lead byte that announces three bytes is followed by just one continuation byte before
        // the text ends, so a decoder must not read past the end.
        QTest::addRow("truncated sequence") << QByteArray() << QByteArray("a\xe4\xb8");
        // Longer encodings than needed, of NUL and of the slash. UTF-8 forbids them even though
        // the bits would decode.
        QTest::addRow("overlong form") << QByteArray() << QByteArray("\xc0\x80 \xe0\x80\xaf");
        QTest::addRow("surrogate") << QByteArray() << QByteArray("\xed\xa0\x80");
        // The first four bytes would decode to U+110000, one past the last code point, and 0xF5
        // cannot start a sequence at all.
        QTest::addRow("above U+10FFFF") << QByteArray() << QByteArray("\xf4\x90\x80\x80 \xf5\x80");
    }

    void prettyWriterMatchesTheLibrary()
    {
        QFETCH(QByteArray, jsonText);
        QFETCH(QByteArray, bytes);
        json input;
        // An empty jsonText selects the raw bytes. They are used as a value, inside a key and as
        // an array element, because keys and values both need escaping and replacement of bad
        // bytes.
        if (!jsonText.isEmpty()) {
            input = json::parse(jsonText.toStdString());
        } else {
            input["text"] = bytes.toStdString();
            input["key " + bytes.toStdString()] = json::array({bytes.toStdString(), 1});
        }
        std::string text;
        PrettyJsonWriter writer(text);
        writer.value(input);
        // The replace handler is needed because the default one throws on invalid UTF-8. The
        // writer must therefore put U+FFFD in the same places and numbers as the library does.
        // Non-ASCII characters stay unescaped.
        QCOMPARE(QByteArray::fromStdString(text),
            QByteArray::fromStdString(input.dump(2, ' ', false, json::error_handler_t::replace)));
    }

    // Drives the writer call by call, with begin and end calls balanced and a key before each
    // value in an object. The mix covers the switches between streamed and whole values.
    void prettyWriterStreamsLikeTheLibrary()
    {
        std::string text;
        PrettyJsonWriter writer(text);
        writer.beginObject();
        writer.member("name", "x");
        writer.key("empty");
        writer.beginArray();
        writer.endArray();
        writer.key("list");
        writer.beginArray();
        writer.value("a");
        writer.value(std::string("b\n"));
        // A container closed straight after it was opened must print as "{}" on one line, and the
        // value after it still needs its comma.
        writer.beginObject();
        writer.endObject();
        // A complete value written inside a streamed container has to pick up the current depth,
        // or its inner lines would be indented as if it stood at the top.
        writer.value(json::parse(R"({"n":[1,2],"o":{}})"));
        writer.beginArray();
        writer.value(json(3));
        writer.endArray();
        writer.endArray();
        writer.member("last", json(false));
        writer.endObject();
        const json expected
            = json::parse(R"({"name":"x","empty":[],"list":["a","b\n",{},{"n":[1,2],"o":{}},[3]],"last":false})");
        QCOMPARE(QByteArray::fromStdString(text), QByteArray::fromStdString(expected.dump(2)));
    }

    // Panels repeat names and use names the document itself needs; every tag still names one
    // outbound, and the mapping the node list uses says which.
    void uniqueTags_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("tags");
        QTest::addRow("same name three times") << QStringList{"HK 01", "HK 01", "Japan", "HK 01"}
                                               << QStringList{"HK 01", "HK 01 (2)", "Japan", "HK 01 (3)"};
        // Tags of the fixed outbounds and the region groups are reserved beforehand, so even the
        // first node with such a name gets a number. "dns-out" is reserved as well, although the
        // full tag lists expected elsewhere in these tests have no such outbound.
        QTest::addRow("fixed tags") << QStringList{"direct", "block", "节点选择", "自动选择（推荐）", "香港优选",
            "新加坡优选", "dns-out"}
                                    << QStringList{"direct (2)", "block (2)", "节点选择 (2)", "自动选择（推荐） (2)",
                                           "香港优选 (2)", "新加坡优选 (2)", "dns-out (2)"};
        // Numbers start at 2 and skip those already taken: the third node finds "A (2)" in use and
        // becomes "A (3)", the fourth becomes "A (4)".
        QTest::addRow("a numbered name taken before")
            << QStringList{"A", "A (2)", "A", "A"} << QStringList{"A", "A (2)", "A (3)", "A (4)"};
        // Tags are given out in node order without looking ahead. The second node takes "A (2)",
        // so the node really named that becomes "A (2) (2)".
        QTest::addRow("a numbered name taken later")
            << QStringList{"A", "A", "A (2)"} << QStringList{"A", "A (2)", "A (2) (2)"};
        QTest::addRow("trimmed before comparing") << QStringList{" US 1 ", "US 1"} << QStringList{"US 1", "US 1 (2)"};
        QTest::addRow("case kept apart") << QStringList{"Direct", "direct"} << QStringList{"Direct", "direct (2)"};
    }
    void uniqueTags()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, tags);
        const NodeList nodes = namedNodes(names);
        QCOMPARE(SingboxConfigBuilder::nodeTags(nodes), tags);

        ConfigInputs inputs;
        inputs.showRegionGroups = true;
        const json doc = document(nodes, inputs);
        const QStringList all = outboundTags(doc);
        // A set drops duplicates, so equal sizes mean that no tag occurs twice in the document.
        QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), all.size());
        // The node outbounds carry the same tags, in node order, and so do the groups.
        const qsizetype firstNode = all.size() - 2 - tags.size();
        // The last two outbounds are direct and block, so counting back from the end finds the
        // nodes however many region groups come first. With four nodes and no region group that is
        // 8 - 2 - 4 = 2.
        QCOMPARE(all.mid(firstNode, tags.size()), tags);
        QVERIFY(tagsOf(doc.at("outbounds").at(0).at("outbounds")).endsWith(tags.join(QLatin1Char('|'))));
        // The automatic group holds nothing but nodes, so it is compared exactly, while the
        // selector above is checked only at its end because group tags come before the nodes.
        QCOMPARE(tagsOf(doc.at("outbounds").at(1).at("outbounds")), tags.join(QLatin1Char('|')));
    }

    // One node with the wrong types or no usable port must not make the core refuse the rest.
    void mistypedValuesGiveADocumentTheCoreTakes()
    {
        // Numbers appear as strings, strings as numbers, and booleans as "1" or 1. The last five
        // nodes separate two cases: a port that is present but unusable ("443-445", 0, 70000,
        // true) drops the node, while a port that is absent gets a default.
        const json nodesJson = json::parse(R"([
            {"protocol":"trojan","name":"T","address":"t.example.net","port":"8443",
             "rawConfig":{"password":123456,"sni":12345,"allowInsecure":"1","type":"ws","path":7,"host":8}},
            {"protocol":"vmess","name":"M","address":"m.example.net","port":443.0,"uuid":"u-1","alterId":"2",
             "rawConfig":{"net":"h2","host":[1,"h.example.net"],"path":"/p","tls":"tls","sni":99}},
            {"protocol":"vless","name":"V","address":"v.example.net","port":" 2053 ","uuid":"u-2",
             "rawConfig":{"tls":1,"sni":4,"type":"grpc","serviceName":42}},
            {"protocol":"hysteria2","name":"H","address":"h.example.net","port":8443,
             "rawConfig":{"password":1,"insecure":"1","obfs":"salamander","obfs-password":2}},
            {"protocol":"ss","name":"S","address":"s.example.net","port":8388,
             "rawConfig":{"method":"aes-128-gcm","password":777}},
            {"protocol":"wireguard","name":"W","address":"w.example.net","port":51820,
             "rawConfig":{"private-key":"k","public-key":"p","address":"10.1.0.2/32","mtu":"1400"}},
            {"protocol":"trojan","name":"no number","address":"x.example.net","port":"443-445"},
            {"protocol":"trojan","name":"zero","address":"x.example.net","port":0},
            {"protocol":"trojan","name":"too large","address":"x.example.net","rawConfig":{"port":70000}},
            {"protocol":"trojan","name":"no port at all","address":"x.example.net"},
            {"protocol":"anytls","name":"A","address":"a.example.net","port":true}
        ])");
        const NodeList nodes(nodesJson.begin(), nodesJson.end());
        // The list has one entry per input node, and an empty one marks a node left out. Positions
        // therefore still match the node list, which a shortened list would break.
        QCOMPARE(SingboxConfigBuilder::nodeTags(nodes),
            (QStringList{"T", "M", "V", "H", "S", "W", "", "", "", "no port at all", ""}));

        QTemporaryDir dir;
        ConfigInputs inputs;
        inputs.dataDir = dir.path();
        inputs.pathSeparator = QLatin1Char('/');
        // LAN access is allowed without an account here, a combination that adds no inbound for
        // other machines, and the core must still take the document.
        inputs.allowLan = true;
        const QByteArray text = SingboxConfigBuilder::buildConfigForNodes(nodes, inputs);
        const json doc = json::parse(text.toStdString());
        QCOMPARE(outboundTags(doc),
            (QStringList{
                "节点选择", "自动选择（推荐）", "T", "M", "V", "H", "S", "W", "no port at all", "direct", "block"}));

        // The tag list was compared just before, so the lookups below are known to find their
        // outbounds and can be dereferenced directly.
        const json trojan = *outboundTagged(doc, "T");
        QCOMPARE(trojan.at("server_port"), json(8443));
        QCOMPARE(trojan.at("password"), json("123456"));
        QCOMPARE(trojan.at("tls").at("server_name"), json("12345"));
        QCOMPARE(trojan.at("tls").at("insecure"), json(true));
        // A websocket transport carries the host as a header, not as a member of its own, and both
        // path and host must come out as text although they were numbers.
        QCOMPARE(trojan.at("transport"), json::parse(R"({"type":"ws","path":"7","headers":{"Host":"8"}})"));
        const json vmess = *outboundTagged(doc, "M");
        QCOMPARE(vmess.at("server_port"), json(443));
        QCOMPARE(vmess.at("alter_id"), json(2));
        QCOMPARE(vmess.at("security"), json("auto"));
        QCOMPARE(vmess.at("tls").at("server_name"), json("99"));
        // The list is kept and converted element by element, so the number 1 in it becomes the
        // text "1".
        QCOMPARE(vmess.at("transport").at("host"), json::parse(R"(["1","h.example.net"])"));
        const json vless = *outboundTagged(doc, "V");
        QCOMPARE(vless.at("server_port"), json(2053));
        QCOMPARE(vless.at("tls").at("server_name"), json("4"));
        // With plain TLS and no "fp" the fingerprint is named but not enabled. The value 1 under
        // "tls" was enough to switch TLS on.
        QCOMPARE(vless.at("tls").at("utls"), json::parse(R"({"enabled":false,"fingerprint":"chrome"})"));
        QCOMPARE(vless.at("transport"), json::parse(R"({"type":"grpc","service_name":"42"})"));
        const json hysteria = *outboundTagged(doc, "H");
        QCOMPARE(hysteria.at("password"), json("1"));
        QCOMPARE(hysteria.at("obfs"), json::parse(R"({"type":"salamander","password":"2"})"));
        QCOMPARE(hysteria.at("tls").at("insecure"), json(true));
        QCOMPARE(outboundTagged(doc, "S")->at("password"), json("777"));
        QCOMPARE(outboundTagged(doc, "W")->at("local_address"), json::parse(R"(["10.1.0.2/32"])"));
        QCOMPARE(outboundTagged(doc, "W")->at("mtu"), json(1400));
        // Without any port the builder assumes 443, in contrast to the nodes with an unusable one.
        QCOMPARE(outboundTagged(doc, "no port at all")->at("server_port"), json(443));

        const CheckResult check = coreCheck(dir, text);
        // Exit code 0 alone is not enough: the core must also print nothing to standard error, so
        // a warning fails the test too.
        QVERIFY2(check.exitCode == 0 && check.errors.isEmpty(), check.errors.constData());
    }

    // Each node the core would refuse is left out with its reason; the same node's outbound in
    // a document makes the stand-in refuse it as the real core does.
    void nodesTheCoreRefuses_data()
    {
        QTest::addColumn<int>("row");
        // Only the index goes into the table, and the test looks the entry up again, so the struct
        // need not be a type that Qt's test table can store.
        for (std::size_t i = 0; i < badNodes().size(); ++i)
            QTest::addRow("%s", badNodes()[i].row) << int(i);
    }
    void nodesTheCoreRefuses()
    {
        QFETCH(int, row);
        const BadNode &bad = badNodes()[std::size_t(row)];
        const NodeRecord node = badNode(bad, "bad");
        const NodeRefusal expected{bad.kind, QString::fromUtf8(bad.detail)};
        // The same verdict is checked along three paths: the direct question, the empty tag, and
        // the entry in the built document's list. The node list and the config would disagree if
        // one of them used other rules.
        QCOMPARE(SingboxConfigBuilder::refusal(node), std::optional<NodeRefusal>(expected));
        QCOMPARE(SingboxConfigBuilder::nodeTags({node}), QStringList{QString()});

        QTemporaryDir dir;
        const ConfigDocument built = SingboxConfigBuilder::buildConfig({node}, checkedInputs(dir));
        QCOMPARE(built.leftOut.size(), std::size_t(1));
        QCOMPARE(built.leftOut.front().name, QStringLiteral("bad"));
        QCOMPARE(built.leftOut.front().refusal, expected);
        const json doc = json::parse(built.text.toStdString());
        QCOMPARE(outboundTags(doc), (QStringList{"节点选择", "自动选择（推荐）", "direct", "block"}));
        // With its only node gone, the selector still has a member, the automatic group, so it is
        // not written empty.
        QCOMPARE(doc.at("outbounds").at(0).at("outbounds"), json::parse(R"(["自动选择（推荐）"])"));

        // The document a builder without the check would have written: the node in the place of
        // a good one of the same name.
        json carrying = json::parse(
            SingboxConfigBuilder::buildConfigForNodes(namedNodes({"bad"}), checkedInputs(dir)).toStdString());
        // Makes sure that index 2 really is the node before it is overwritten, since the expected
        // core messages name that index.
        QCOMPARE(carrying.at("outbounds").at(2).at("tag"), json("bad"));
        // buildOutboundFromNode() writes the outbound without applying the refusal rules, which is
        // what lets this test show the core a bad one. For the port row the patch replaces
        // server_port with 70000, and for the xhttp row it adds the transport. A replace on a
        // missing member would throw.
        carrying["outbounds"][2]
            = SingboxConfigBuilder::buildOutboundFromNode(node, QStringLiteral("bad")).patch(json::parse(bad.patch));
        const CheckResult check = coreCheck(dir, QByteArray::fromStdString(carrying.dump(2)));
        // Requires exactly 1, so a setup failure reported as -1 cannot pass for a refusal.
        QCOMPARE(check.exitCode, 1);
        const QByteArray reason = lastLine(check.errors);
        // Only the start and the end of the line are compared. What stands between them may depend
        // on the temporary path.
        QVERIFY2(reason.startsWith("FATAL[0000] ") && reason.endsWith(bad.coreReason), reason.constData());
    }

    // All of them among good nodes: the good ones stay, in order and in every group, the bad
    // ones are named with their reasons, and the core takes the document.
    void refusedNodesAmongGoodOnes()
    {
        // These records sit close to the limits the bad ones break: a short id of 16 hex digits is
        // exactly 8 bytes, another reality node has no short id, and "obfs_password" is spelled
        // with an underscore where other records use a hyphen.
        const json good = json::parse(R"([
            {"protocol":"vless","name":"HK reality","address":"hk.example.net","port":443,"uuid":"u-1",
             "rawConfig":{"security":"reality","pbk":"Z87Y1OphZ7zo2w7QphSnug2fvCRwWM7sPSVzLuohtUk","sid":"6ba85179e30d4fc2",
             "flow":"xtls-rprx-vision","sni":"www.example.com"}},
            {"protocol":"vless","name":"JP upgrade","address":"jp.example.net","port":443,"uuid":"u-2",
             "rawConfig":{"type":"httpupgrade","security":"tls","host":"cdn.example.net","path":"/up","fp":"firefox"}},
            {"protocol":"trojan","name":"US ws","address":"us.example.net","port":443,
             "rawConfig":{"password":"p","type":"ws","path":"/ws","host":"us.example.net"}},
            {"protocol":"vmess","name":"SG grpc","address":"sg.example.net","port":443,"uuid":"u-3",
             "rawConfig":{"net":"grpc","type":"none","path":"svc","tls":"tls"}},
            {"protocol":"ss","name":"TW 2022","address":"tw.example.net","port":8388,
             "rawConfig":{"method":"2022-blake3-aes-128-gcm","password":"c3VbbNGpi6edpdBjJLPcHO==","plugin":"obfs-local",
             "plugin_opts":"obfs=http"}},
            {"protocol":"hysteria2","name":"KR hy2","address":"kr.example.net","port":8443,
             "rawConfig":{"password":"p","obfs":"salamander","obfs_password":"o"}},
            {"protocol":"anytls","name":"DE anytls","address":"de.example.net","port":443,
             "rawConfig":{"password":"p","security":"reality","fp":"","pbk":"Z87Y1OphZ7zo2w7QphSnug2fvCRwWM7sPSVzLuohtUk"}},
            {"protocol":"vless","name":"FR tls","address":"fr.example.net","port":443,"uuid":"u-4",
             "rawConfig":{"security":"tls","fp":"","type":"tcp"}}
        ])");
        NodeList nodes;
        QStringList goodNames;
        std::vector<std::pair<QString, NodeRefusal>> expectedLeftOut;
        // Good and bad nodes alternate until the shorter list runs out, then the rest follow. With
        // 8 good and 15 bad ones that gives 23 nodes, so nodes are dropped between good ones as
        // well as at the end.
        for (std::size_t i = 0; i < badNodes().size() || i < good.size(); ++i) {
            if (i < good.size()) {
                nodes.push_back(good[i]);
                goodNames << QString::fromStdString(good[i].at("name").get<std::string>());
            }
            if (i < badNodes().size()) {
                const BadNode &bad = badNodes()[i];
                nodes.push_back(badNode(bad, bad.row));
                expectedLeftOut.emplace_back(
                    QString::fromUtf8(bad.row), NodeRefusal{bad.kind, QString::fromUtf8(bad.detail)});
            }
        }

        QTemporaryDir dir;
        ConfigInputs inputs = checkedInputs(dir);
        inputs.tunMode = true;
        const ConfigDocument built = SingboxConfigBuilder::buildConfig(nodes, inputs);
        // The sizes are compared first because a mismatch ends the test here, which keeps the
        // indexing in the loop within bounds.
        QCOMPARE(built.leftOut.size(), expectedLeftOut.size());
        for (std::size_t i = 0; i < expectedLeftOut.size(); ++i) {
            QCOMPARE(built.leftOut[i].name, expectedLeftOut[i].first);
            QCOMPARE(built.leftOut[i].refusal, expectedLeftOut[i].second);
        }
        // Left-out nodes have empty tags, so removing those must leave the good names in their
        // original order.
        QStringList tags = SingboxConfigBuilder::nodeTags(nodes);
        tags.removeAll(QString());
        QCOMPARE(tags, goodNames);

        const json doc = json::parse(built.text.toStdString());
        QCOMPARE(tagsOf(doc.at("outbounds").at(1).at("outbounds")), goodNames.join(QLatin1Char('|')));
        QVERIFY(tagsOf(doc.at("outbounds").at(0).at("outbounds")).endsWith(goodNames.join(QLatin1Char('|'))));
        // Korea, Germany and France have no group, so those nodes appear only in the selector and
        // the automatic group.
        QCOMPARE(regionGroupsOf(doc),
            (QStringList{"香港优选=HK reality", "台湾优选=TW 2022", "日本优选=JP upgrade", "美国优选=US ws",
                "新加坡优选=SG grpc"}));
        // Reality needs a uTLS hello, so a missing "fp" is replaced by an enabled default. The
        // next check shows the same for an empty one.
        QCOMPARE(outboundTagged(doc, "HK reality")->at("tls").at("utls"),
            json::parse(R"({"enabled":true,"fingerprint":"chrome"})"));
        QCOMPARE(outboundTagged(doc, "DE anytls")->at("tls").at("utls"),
            json::parse(R"({"enabled":true,"fingerprint":"chrome"})"));
        // Plain TLS works without uTLS, so here an empty "fp" leaves it disabled and the empty
        // value is kept.
        QCOMPARE(
            outboundTagged(doc, "FR tls")->at("tls").at("utls"), json::parse(R"({"enabled":false,"fingerprint":""})"));
        QCOMPARE(outboundTagged(doc, "JP upgrade")->at("transport"),
            json::parse(R"({"type":"httpupgrade","host":"cdn.example.net","path":"/up"})"));

        const CheckResult check = coreCheck(dir, built.text);
        QVERIFY2(check.exitCode == 0 && check.errors.isEmpty(), check.errors.constData());
    }

    // Share links as subscriptions carry them: reality without "fp" dials with Chrome's hello,
    // "httpupgrade" gets the core's HTTP upgrade transport.
    void linksTheCoreTakes_data()
    {
        // The member column is a JSON pointer into the node's outbound, so a row checks just the
        // part it is about.
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("expected");
        QTest::addRow("reality without fp")
            << QStringLiteral(
                   "vless://u-1@hk.example.net:443?security=reality&pbk=Z87Y1OphZ7zo2w7QphSnug2fvCRwWM7sPSVzLuohtUk"
                   "&sid=6ba8&sni=www.example.com&type=tcp#HK")
            << QStringLiteral("/tls/utls") << QStringLiteral(R"({"enabled":true,"fingerprint":"chrome"})");
        QTest::addRow("reality with an empty fp") << QStringLiteral(
            "vless://u-1@hk.example.net:443?security=reality&fp=&pbk=Z87Y1OphZ7zo2w7QphSnug2fvCRwWM7sPSVzLuohtUk#HK")
                                                  << QStringLiteral("/tls/utls")
                                                  << QStringLiteral(R"({"enabled":true,"fingerprint":"chrome"})");
        QTest::addRow("reality with fp") << QStringLiteral(
            "vless://"
            "u-1@hk.example.net:443?security=reality&fp=safari&pbk=Z87Y1OphZ7zo2w7QphSnug2fvCRwWM7sPSVzLuohtUk#HK")
                                         << QStringLiteral("/tls/utls")
                                         << QStringLiteral(R"({"enabled":true,"fingerprint":"safari"})");
        // The path arrives percent-encoded: "%2Fup" in the link has to be "/up" in the transport.
        QTest::addRow("vless httpupgrade")
            << QStringLiteral(
                   "vless://u-1@jp.example.net:443?type=httpupgrade&security=tls&host=cdn.example.net&path=%2Fup#JP")
            << QStringLiteral("/transport")
            << QStringLiteral(R"({"type":"httpupgrade","host":"cdn.example.net","path":"/up"})");
        QTest::addRow("trojan httpupgrade without host")
            << QStringLiteral("trojan://pw@us.example.net:443?type=httpupgrade#US") << QStringLiteral("/transport")
            << QStringLiteral(R"({"type":"httpupgrade","path":"/"})");
    }
    void linksTheCoreTakes()
    {
        QFETCH(QString, link);
        QFETCH(QString, member);
        QFETCH(QString, expected);
        const std::optional<NodeRecord> node = corvana::SingboxSubscription::parseNodeUri(link);
        // The parser returns an optional, and the lines below dereference it, so a link that does
        // not parse must stop the test here.
        QVERIFY(node);
        QCOMPARE(SingboxConfigBuilder::refusal(*node), std::nullopt);
        QTemporaryDir dir;
        const ConfigDocument built = SingboxConfigBuilder::buildConfig({*node}, checkedInputs(dir));
        QVERIFY(built.leftOut.empty());
        const json doc = json::parse(built.text.toStdString());
        // The node is third from the end, before direct and block. Counting from the front would
        // not do, because a name such as HK adds a region group: six outbounds then put the node
        // at 6 - 3 = 3.
        const json &outbound = doc.at("outbounds").at(doc.at("outbounds").size() - 3);
        CORVANA_COMPARE_JSON(
            outbound.at(json::json_pointer(member.toStdString())), json::parse(expected.toStdString()));
        const CheckResult check = coreCheck(dir, built.text);
        QVERIFY2(check.exitCode == 0 && check.errors.isEmpty(), check.errors.constData());
    }

    // Duplicate and colliding names in one document: the core takes it as it is.
    void collidingNamesGiveADocumentTheCoreTakes()
    {
        const NodeList nodes
            = namedNodes({"HK 01", "HK 01", "direct", "香港优选", "节点选择", "自动选择（推荐）", "block", "HK 01"});
        QTemporaryDir dir;
        ConfigInputs inputs;
        inputs.dataDir = dir.path();
        inputs.pathSeparator = QLatin1Char('/');
        inputs.tunMode = true;
        const QByteArray text = SingboxConfigBuilder::buildConfigForNodes(nodes, inputs);
        const json doc = json::parse(text.toStdString());
        const json *hongKong = outboundTagged(doc, "香港优选");
        QVERIFY(hongKong);
        // The node named like the group is numbered, so the plain tag still finds the group. That
        // node also contains 香港 and is thus a member, listed as "香港优选 (2)" between the others in
        // node order.
        QCOMPARE(tagsOf(hongKong->at("outbounds")), QStringLiteral("HK 01|HK 01 (2)|香港优选 (2)|HK 01 (3)"));
        const CheckResult check = coreCheck(dir, text);
        QVERIFY2(check.exitCode == 0 && check.errors.isEmpty(), check.errors.constData());
    }

    // Other machines get their own inbound, and only with an account: it asks for the user
    // name and password, and its connections to private, loopback and link-local destinations
    // are refused ahead of the rule that sends private addresses direct. The local inbound
    // never listens beyond this machine and never asks for a password (the desktop's proxy
    // setting cannot send one).
    void lanInboundNeedsAnAccount_data()
    {
        QTest::addColumn<bool>("allowLan");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("tun");
        QTest::addColumn<bool>("lanInbound");
        // Position of the rule that sends private addresses direct. It starts at 0, TUN puts three
        // rules ahead of it and the LAN inbound one more, which gives 3 + 1 = 4 when both are on.
        QTest::addColumn<int>("privateRuleAt");
        QTest::addRow("lan") << true << "lan-ab12"
                             << "Zq5lN0zR6nV7eR1lD4gO" << false << true << 1;
        QTest::addRow("lan, TUN") << true << "lan-ab12"
                                  << "Zq5lN0zR6nV7eR1lD4gO" << true << true << 4;
        // A null user name stands for no account being set, while the next row sets an account
        // with an empty password. Neither may open the inbound.
        QTest::addRow("lan without an account") << true << QString() << QString() << false << false << 0;
        QTest::addRow("lan with an empty password") << true << "lan-ab12" << QString() << false << false << 0;
        QTest::addRow("local only") << false << "lan-ab12"
                                    << "Zq5lN0zR6nV7eR1lD4gO" << false << false << 0;
        QTest::addRow("local only, TUN") << false << QString() << QString() << true << false << 3;
    }
    void lanInboundNeedsAnAccount()
    {
        QFETCH(bool, allowLan);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(bool, tun);
        QFETCH(bool, lanInbound);
        QFETCH(int, privateRuleAt);
        ConfigInputs inputs;
        inputs.allowLan = allowLan;
        if (!username.isNull())
            inputs.lanUser = InboundUser{username, password};
        // The LAN port is filled in for every row, so a port by itself must not be enough to
        // create the inbound.
        inputs.lanPort = 24001;
        inputs.mixedPort = 24000;
        inputs.tunMode = tun;
        QTemporaryDir dir;
        inputs.dataDir = dir.path();
        inputs.pathSeparator = QLatin1Char('/');
        const QByteArray text = SingboxConfigBuilder::buildConfigForNodes(namedNodes({"A"}), inputs);
        const json doc = json::parse(text.toStdString());

        const json &inbounds = doc.at("inbounds");
        const json local = json::parse(R"({"type":"mixed","tag":"mixed-in","listen":"127.0.0.1","listen_port":24000})");
        // The LAN inbound comes last when there is one, and the local one directly before it. With
        // TUN and LAN there are three inbounds, so the local one is at 3 - 2 = 1.
        QCOMPARE(inbounds.at(inbounds.size() - (lanInbound ? 2 : 1)), local);
        const json lan = json::parse(R"({"type":"mixed","tag":"lan-in","listen":"0.0.0.0","listen_port":24001,
            "users":[{"username":"lan-ab12","password":"Zq5lN0zR6nV7eR1lD4gO"}]})");
        // Compares the outcome with the expected flag, so the same line proves the inbound's
        // presence in some rows and its absence from the last place in the others.
        QCOMPARE(inbounds.back() == lan, lanInbound);
        QCOMPARE(inbounds.size(), std::size_t((tun ? 1 : 0) + 1 + (lanInbound ? 1 : 0)));

        const json &rules = doc.at("route").at("rules");
        QCOMPARE(rules.at(std::size_t(privateRuleAt)), json::parse(R"({"ip_is_private":true,"outbound":"direct"})"));
        const json reject = json::parse(R"({"inbound":["lan-in"],"ip_is_private":true,"action":"reject"})");
        // Rules are matched in order, so the reject has to stand directly before the direct rule.
        // After it, LAN connections to private addresses would already have been let through.
        if (lanInbound)
            QCOMPARE(rules.at(std::size_t(privateRuleAt - 1)), reject);
        int rejects = 0;
        // Rules without an action count as empty text instead of throwing. The count catches a
        // reject rule that is left in the list at some other place when there is no LAN inbound.
        for (const json &rule : rules)
            rejects += rule.value("action", std::string()) == "reject" ? 1 : 0;
        QCOMPARE(rejects, lanInbound ? 1 : 0);

        const CheckResult check = coreCheck(dir, text);
        QVERIFY2(check.exitCode == 0 && check.errors.isEmpty(), check.errors.constData());
    }

    // Records that do not come from the link parsers must not take the connect down.
    void oddRecordsStillGiveADocument()
    {
        // The first two records are not even objects, so there is no name, protocol or address to
        // read. They still become outbounds, with tags made from the fallback protocol, an empty
        // address and their index.
        NodeList nodes;
        nodes.push_back(json::array({1, 2}));
        nodes.push_back("vless://x@y:1");
        // Bytes that are not UTF-8 in the name and inside rawConfig.
        NodeRecord badText = NodeRecord::object();
        badText["name"] = std::string("HK \xff");
        badText["protocol"] = "trojan";
        badText["rawConfig"]["password"] = std::string("pw\xfe");
        nodes.push_back(badText);
        const QByteArray text = SingboxConfigBuilder::buildConfigForNodes(nodes, ConfigInputs());
        // The strict parse is a check in itself: had the invalid bytes been copied into the text,
        // it would throw here.
        const json doc = json::parse(text.toStdString());
        const json &outbounds = doc.at("outbounds");
        // selector, automatic group, the Hong Kong group, three nodes, direct, block
        QCOMPARE(outbounds.size(), std::size_t(8));
        QCOMPARE(outbounds.at(2).at("tag").get<std::string>(), std::string("香港优选"));
        QCOMPARE(outbounds.at(3).at("tag").get<std::string>(), std::string("PROXY--0"));
        QCOMPARE(outbounds.at(4).at("tag").get<std::string>(), std::string("PROXY--1"));
        // The bad byte is replaced by one U+FFFD and the readable part stays, so the node survives
        // with a damaged password instead of spoiling the whole document.
        QCOMPARE(outbounds.at(5).at("password").get<std::string>(), std::string("pw\uFFFD"));
        QCOMPARE(QString::fromStdString(outbounds.at(5).at("tag").get<std::string>()), QStringLiteral("HK \uFFFD"));
    }
};

// The guiless main creates a core application only, so no display is needed. The generated moc
// file is included at the end because the Q_OBJECT class is defined in this source file and moc's
// code has to see that definition.
QTEST_GUILESS_MAIN(TestConfigBuilder)
#include "tst_config_builder.moc"
