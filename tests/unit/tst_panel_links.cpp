/*
 * Checks how panel nodes in JSON become share links and how those links are read back. The small
 * helpers come first: host brackets, query encoding, nested settings, fingerprints and Shadowsocks
 * passwords. Then the converters run over a fixture in both forms, V2Board and XBoard, directly
 * and through SingboxSubscription::nativeToUri(), and parseNodeUri() reads the result. The
 * remaining tests cover the choice of form, names, Hysteria settings and values of odd types. Most
 * links are compared as exact text, so parameter order and spelling are part of what is pinned.
 */
#include "config/build_config.h"
#include "nodes/link_codecs.h"
#include "nodes/protocols/proto_utils.h"
#include "nodes/protocols/xboard_helpers.h"
#include "nodes/subscription.h"

#include <QFile>
#include <QtTest>

using corvana::PanelDialect;
using corvana::ProtoUtils;
using corvana::SingboxSubscription;
using corvana::XboardHelpers;
using json = nlohmann::ordered_json;

namespace {

// Stands for an empty optional in the tables, so that "no link" and "an empty text" remain
// different results.
const QString kNone = QStringLiteral("<none>");
// Has to equal the "uuid" of the fixture, whose links were written with it; converters_data()
// checks this.
const QString kUuid = QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811");

// {"uuid", "converters": {protocol: {"v2board" | "xboard": [{"case", "node", "link" | "vmessJson",
// "record"}]}}}: the exact link of each panel node and what the share-link reader must make of it.
const json &fixture()
{
    // Read and parsed once, on first use. ordered_json keeps the members in file order, which
    // matters because VMess links are rebuilt from these objects as text.
    static const json cases = [] {
        QFile file(QStringLiteral(CORVANA_SOURCE_DIR "/tests/data/panel_links/nodes.json"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("missing fixture nodes.json");
        return json::parse(file.readAll().toStdString());
    }();
    return cases;
}

using Converter = QString (*)(const QString &, const corvana::PanelNode &);

// The converter of each protocol and form, called directly: the dispatch has tests of its own.
Converter converterFor(const std::string &protocol, const std::string &dialect)
{
    // A protocol in the fixture without a codec stops the whole run here, before the null pointer
    // could be used.
    const corvana::LinkCodec *codec = corvana::codecForProtocol(protocol);
    if (!codec)
        qFatal("no codec for %s", protocol.c_str());
    // Any name other than "xboard" selects the V2Board writer, so a misspelt form in the fixture
    // shows up as a wrong link and not as an error here.
    return dialect == "xboard" ? codec->writeXboard : codec->writeV2Board;
}

// Where actual differs from the members that expected names (recursively for objects); empty
// when every named member matches. Members that expected does not name are not compared.
QString subsetMismatch(const json &expected, const json &actual, const QString &path = QString())
{
    // Anything but an object is compared whole, so a list must match in length and order. The
    // message carries the path, for example "/port: expected 443, got 80".
    if (!expected.is_object())
        return expected == actual ? QString()
                                  : path + QStringLiteral(": expected ") + QString::fromStdString(expected.dump())
                + QStringLiteral(", got ") + QString::fromStdString(actual.dump());
    if (!actual.is_object())
        return path + QStringLiteral(": not an object");
    // Stops at the first difference. An empty expected object names nothing and so matches any
    // object.
    for (const auto &[key, value] : expected.items()) {
        const QString at = path + QLatin1Char('/') + QString::fromStdString(key);
        if (!actual.contains(key))
            return at + QStringLiteral(": missing");
        if (QString mismatch = subsetMismatch(value, actual.at(key), at); !mismatch.isEmpty())
            return mismatch;
    }
    return {};
}

QString linkOrNone(const std::optional<QString> &link)
{
    return link.value_or(kNone);
}

json node(const char *text)
{
    return json::parse(text);
}

// The JSON inside a vmess link.
json vmessObject(const QString &link)
{
    // Gives a JSON null for other schemes, so a wrong link appears as a difference when it is
    // dumped.
    if (!link.startsWith(QLatin1String("vmess://")))
        return nullptr;
    return json::parse(QByteArray::fromBase64(link.mid(8).toLatin1()).toStdString(), nullptr, false);
}

} // namespace

class TestPanelLinks : public QObject
{
    Q_OBJECT

private slots:
    // A bare IPv6 address needs brackets, or its colons would run into the one before the port.
    // Existing brackets must not be doubled, and a single colon, as in hk.example.com:443, does
    // not make an IPv6 address.
    void formatHost_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");
        QTest::addRow("IPv6") << "2001:db8::1"
                              << "[2001:db8::1]";
        QTest::addRow("IPv6 loopback") << "::1"
                                       << "[::1]";
        QTest::addRow("already bracketed") << "[2001:db8::1]"
                                           << "[2001:db8::1]";
        QTest::addRow("IPv4") << "203.0.113.7"
                              << "203.0.113.7";
        QTest::addRow("host name") << "hk.example.com"
                                   << "hk.example.com";
        QTest::addRow("one colon is not IPv6") << "hk.example.com:443"
                                               << "hk.example.com:443";
        QTest::addRow("empty") << ""
                               << "";
    }

    void formatHost()
    {
        QFETCH(QString, host);
        QFETCH(QString, expected);
        QCOMPARE(ProtoUtils::formatHost(host), expected);
    }

    void buildQuery_data()
    {
        QTest::addColumn<QByteArray>("map");
        QTest::addColumn<QString>("expected");
        // security is null and sni is empty, so neither leaves a trace, not even a bare name. The
        // rest keeps the order of the map.
        QTest::addRow("order kept, null and empty left out")
            << QByteArray("{\"type\":\"ws\",\"security\":null,\"sni\":\"\",\"path\":\"/ray\",\"alpn\":\"h2\"}")
            << "type=ws&path=%2Fray&alpn=h2";
        // A space becomes + and a real plus becomes %2B, so the two stay apart when the query is
        // read. é is two bytes in UTF-8 and gives two escapes.
        QTest::addRow("space, plus and non-ASCII") << QByteArray("{\"q\":\"a b+c é\"}") << "q=a+b%2Bc+%C3%A9";
        QTest::addRow("unreserved marks stay") << QByteArray("{\"q\":\"A-z_0.9~\"}") << "q=A-z_0.9~";
        QTest::addRow("reserved and sub-delimiters are escaped") << QByteArray(
            "{\"q\":\"!*'();:@&=$,/?#[]%\"}") << "q=%21%2A%27%28%29%3B%3A%40%26%3D%24%2C%2F%3F%23%5B%5D%25";
        QTest::addRow("keys are encoded too") << QByteArray("{\"a key\":\"v\",\"k&\":\"x\"}") << "a+key=v&k%26=x";
        // 0 and false are values and must be written; only null and empty text count as absent.
        QTest::addRow("numbers and booleans by their text")
            << QByteArray("{\"i\":0,\"f\":1.5,\"t\":true,\"n\":false}") << "i=0&f=1.5&t=true&n=false";
        QTest::addRow("empty map") << QByteArray("{}") << "";
    }

    void buildQuery()
    {
        QFETCH(QByteArray, map);
        QFETCH(QString, expected);
        QCOMPARE(ProtoUtils::buildQuery(json::parse(map.toStdString())), expected);
    }

    // Writers may set a parameter and correct it later. The new value must land in the old place:
    // mode is set first and again last, yet it still comes before type.
    void queryMapKeepsThePlaceOfARewrittenKey()
    {
        corvana::QueryMap query = json::object();
        query["mode"] = "multi";
        query["type"] = "tcp";
        query["mode"] = "stream-one";
        QCOMPARE(ProtoUtils::buildQuery(query), QStringLiteral("mode=stream-one&type=tcp"));
    }

    // Every ASCII character against the two safe sets, in literal form, so a character that
    // slips into or out of a set shows up in the compared text.
    void encodersCoverEveryAsciiCharacter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("component");
        // clang-format off
        QString printable;
        // Builds the 95 characters from space to tilde in code order, so the expected texts below
        // can be read position by position.
        for (char16_t c = u' '; c <= u'~'; ++c)
            printable += QChar(c);
        QTest::addRow("printable, space to tilde")
            << printable
            << QStringLiteral("+%21%22%23%24%25%26%27%28%29%2A%2B%2C-.%2F0123456789%3A%3B%3C%3D%3E%3F%40ABCDEFGHIJKLMNOPQRSTUVWXYZ%5B%5C%5D%5E_%60abcdefghijklmnopqrstuvwxyz%7B%7C%7D~")
            << QStringLiteral("%20!%22%23%24%25%26'()*%2B%2C-.%2F0123456789%3A%3B%3C%3D%3E%3F%40ABCDEFGHIJKLMNOPQRSTUVWXYZ%5B%5C%5D%5E_%60abcdefghijklmnopqrstuvwxyz%7B%7C%7D~");
        // Escapes have two upper-case hex digits, so 1 is written %01 and not %1.
        QTest::addRow("controls") << QStringLiteral("\x01\x1f\x7f") << QStringLiteral("%01%1F%7F") << QStringLiteral("%01%1F%7F");
        // clang-format on
    }
    void encodersCoverEveryAsciiCharacter()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(QString, component);
        // The two encoders differ in six places. The query form writes a space as + and escapes !
        // ' ( ) *, while the component form writes %20 and leaves those five as they are.
        QCOMPARE(ProtoUtils::encodeQueryComponent(text), query);
        QCOMPARE(ProtoUtils::encodeUriComponent(text), component);
    }

    void encodeUriComponent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Each of the two characters takes three UTF-8 bytes. The space must be %20, since + would
        // stay a plus in this form.
        QTest::addRow("CJK and space") << "香港 01"
                                       << "%E9%A6%99%E6%B8%AF%2001";
        // The flag is two code points, each stored as two UTF-16 units. The units must be joined
        // before encoding, which gives two groups of four bytes; escaping them one by one would
        // give invalid UTF-8.
        QTest::addRow("flag emoji (surrogate pairs)") << "🇭🇰"
                                                      << "%F0%9F%87%AD%F0%9F%87%B0";
        QTest::addRow("plus is escaped") << "1.5x+"
                                         << "1.5x%2B";
    }

    void encodeUriComponent()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ProtoUtils::encodeUriComponent(text), expected);
    }

    void nestedMap()
    {
        // Panels spell a setting in two ways, so several names are tried in order. Here the first
        // name holds text or null and must be passed over in favour of the second.
        const json n = node("{\"tls_settings\":\"not an object\",\"tlsSettings\":{\"server_name\":\"a\"},"
                            "\"network_settings\":null,\"networkSettings\":{}}");
        QCOMPARE(ProtoUtils::nestedMap(n, {"tls_settings", "tlsSettings"}), std::optional<json>(n.at("tlsSettings")));
        QCOMPARE(
            ProtoUtils::nestedMap(n, {"network_settings", "networkSettings"}), std::optional<json>(json::object()));
        // No result means that no name led to an object. That differs from the empty object above,
        // which counts as found.
        QCOMPARE(ProtoUtils::nestedMap(n, {"missing", "tls_settings"}), std::nullopt);
        // A node that is not an object has no names to look up and gives no result instead of an
        // exception.
        QCOMPARE(ProtoUtils::nestedMap(json::array(), {"tls_settings"}), std::nullopt);
    }

    void xboardSettings()
    {
        // Callers get an object in all three cases. Settings that arrive as JSON inside a text are
        // not parsed but treated as absent, like a missing member.
        QCOMPARE(XboardHelpers::settings(node("{\"protocol_settings\":{\"tls\":1}}")), node("{\"tls\":1}"));
        QCOMPARE(XboardHelpers::settings(node("{\"protocol_settings\":\"{\\\"tls\\\":1}\"}")), json::object());
        QCOMPARE(XboardHelpers::settings(node("{}")), json::object());
    }

    // The value comes as plain text or as an object with a fingerprint member. Anything else, and
    // any blank or non-text content, means no fingerprint.
    void fingerprint_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");
        QTest::addRow("text") << QByteArray("\"chrome\"") << "chrome";
        // Blanks are trimmed first, which is why the next row, made only of blanks, counts as
        // empty.
        QTest::addRow("text with blanks") << QByteArray("\" safari \"") << "safari";
        QTest::addRow("blank text") << QByteArray("\"   \"") << kNone;
        QTest::addRow("object") << QByteArray("{\"enabled\":true,\"fingerprint\":\"ios\"}") << "ios";
        QTest::addRow("object with empty fingerprint") << QByteArray("{\"fingerprint\":\"\"}") << kNone;
        QTest::addRow("object without fingerprint") << QByteArray("{\"enabled\":true}") << kNone;
        // The number is not turned into the text "5"; a fingerprint has to be text.
        QTest::addRow("object with a number") << QByteArray("{\"fingerprint\":5}") << kNone;
        QTest::addRow("number") << QByteArray("5") << kNone;
        QTest::addRow("null") << QByteArray("null") << kNone;
        QTest::addRow("list") << QByteArray("[\"chrome\"]") << kNone;
    }

    void fingerprint()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        QCOMPARE(XboardHelpers::fingerprint(json::parse(value.toStdString())).value_or(kNone), expected);
    }

    // For the 2022 ciphers the password is two Base64 keys joined by a colon. The first depends on
    // the creation time and the second on the uuid, and the cipher sets their length. keyLength is
    // the decoded size of each key, or 0 where that check does not apply.
    void derivePassword_data()
    {
        QTest::addColumn<QString>("cipher");
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<QByteArray>("createdAt");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("keyLength");
        QTest::addRow("aes-128: 16 characters each side")
            << "2022-blake3-aes-128-gcm" << kUuid << QByteArray("1700000000")
            << "MjQ5MjBkZWNmODNmNjk2MA==:YjgzMTM4MWQtNjMyNC00ZA==" << 16;
        QTest::addRow("aes-256: 32 characters each side")
            << "2022-blake3-aes-256-gcm" << kUuid << QByteArray("1700000000")
            << "MjQ5MjBkZWNmODNmNjk2MGI4MGY3MzdhMjhlZWFmYzE=:YjgzMTM4MWQtNjMyNC00ZDUzLWFkNGYtOGNkYTQ4YjM=" << 32;
        // The time is used as the text it arrives in, without reading it as a date. The short uuid
        // is not filled up to the key length, so the two keys differ in size and the length check
        // is off.
        QTest::addRow("creation time as text, uuid shorter than the key")
            << "2022-blake3-chacha20-poly1305"
            << "abc" << QByteArray("\"2024-01-01 00:00:00\"") << "YWNhNGRjN2U4YTY4MDU3OWJiZWQ3MGI2ZWFiMDc1ZDQ=:YWJj"
            << 0;
        // Cipher and uuid are those of the first row, so only the part before the colon changes.
        QTest::addRow("no creation time hashes the empty text")
            << "2022-blake3-aes-128-gcm" << kUuid << QByteArray("null")
            << "ZDQxZDhjZDk4ZjAwYjIwNA==:YjgzMTM4MWQtNjMyNC00ZA==" << 16;
        QTest::addRow("other ciphers use the uuid") << "aes-256-gcm" << kUuid << QByteArray("1700000000") << kUuid << 0;
        // Without a uuid the result is empty for either kind of cipher. The creation time alone
        // must not produce half a password.
        QTest::addRow("no uuid, 2022 cipher") << "2022-blake3-aes-128-gcm"
                                              << "" << QByteArray("1") << "" << 0;
        QTest::addRow("no uuid, other cipher") << "aes-256-gcm"
                                               << "" << QByteArray("1") << "" << 0;
    }

    void derivePassword()
    {
        QFETCH(QString, cipher);
        QFETCH(QString, uuid);
        QFETCH(QByteArray, createdAt);
        QFETCH(QString, expected);
        QFETCH(int, keyLength);
        const QString password = corvana::deriveShadowsocksPassword(cipher, uuid, json::parse(createdAt.toStdString()));
        QCOMPARE(password, expected);
        // Decoding checks what the exact text hides: with keyLength 16 both parts must decode to
        // 16 bytes, which is the key size of aes-128.
        if (keyLength > 0) {
            const QStringList keys = password.split(QLatin1Char(':'));
            QCOMPARE(keys.size(), 2);
            for (const QString &key : keys)
                QCOMPARE(QByteArray::fromBase64(key.toLatin1()).size(), keyLength);
        }
    }

    // Every converter of both forms: the exact link, the same link through the dispatch, and
    // what the share-link reader makes of it.
    void converters_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("dialect");
        QTest::addColumn<QByteArray>("node");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QByteArray>("record");
        // Checked before any row is added. A different uuid would otherwise make the links of the
        // fixture fail one by one with no clear cause.
        QCOMPARE(QString::fromStdString(fixture().at("uuid").get<std::string>()), kUuid);
        for (const auto &[protocol, forms] : fixture().at("converters").items()) {
            for (const auto &[dialect, rows] : forms.items()) {
                for (const json &row : rows) {
                    QString link;
                    // VMess rows keep their JSON readable in the fixture. It is dumped without
                    // spaces in file order and then encoded, so a converter must write the same
                    // members in the same order to match.
                    if (row.contains("vmessJson")) {
                        const std::string text = row.at("vmessJson").dump();
                        link = QStringLiteral("vmess://")
                            + QString::fromLatin1(QByteArray::fromStdString(text).toBase64());
                    } else {
                        link = QString::fromStdString(row.at("link").get<std::string>());
                    }
                    // The row name joins protocol, form and case, so a failure points straight at
                    // its entry in the fixture.
                    QTest::addRow(
                        "%s %s: %s", protocol.c_str(), dialect.c_str(), row.at("case").get<std::string>().c_str())
                        << QString::fromStdString(protocol) << QString::fromStdString(dialect)
                        << QByteArray::fromStdString(row.at("node").dump()) << link
                        << QByteArray::fromStdString(row.at("record").dump());
                }
            }
        }
    }

    void converters()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, dialect);
        QFETCH(QByteArray, node);
        QFETCH(QString, link);
        QFETCH(QByteArray, record);
        const json panelNode = json::parse(node.toStdString());
        const QString made = converterFor(protocol.toStdString(), dialect.toStdString())(kUuid, panelNode);
        // When the objects differ, this comparison fails first with readable JSON. When only the
        // encoding differs it passes, and the exact comparison below still catches it.
        if (protocol == QLatin1String("vmess") && made != link) {
            // Show the JSON, not the Base64, when a VMess link differs.
            QCOMPARE(
                QString::fromStdString(vmessObject(made).dump()), QString::fromStdString(vmessObject(link).dump()));
        }
        QCOMPARE(made, link);

        // The fixture uses lower-case names, but the dispatch knows the XBoard form only by the
        // spelling "XBoard".
        const QString backendType
            = dialect == QLatin1String("xboard") ? QStringLiteral("XBoard") : QStringLiteral("V2Board");
        // The same node through the public entry must give the same link, which ties the codec
        // table to the writers called above.
        QCOMPARE(
            linkOrNone(SingboxSubscription::nativeToUri(kUuid, panelNode, corvana::panelDialect(backendType))), link);

        const auto parsed = SingboxSubscription::parseNodeUri(made);
        QVERIFY2(parsed, qPrintable(made));
        // The record lists the members that matter for the case. Others that the reader adds do
        // not make the test fail.
        const QString mismatch = subsetMismatch(json::parse(record.toStdString()), *parsed);
        QVERIFY2(
            mismatch.isEmpty(), qPrintable(mismatch + QStringLiteral(" in ") + QString::fromStdString(parsed->dump())));
    }

    // Panels send the switch as a number, a text or a boolean. 1, "1", true and 2 turn TLS on; 0,
    // "0", false, the word "true" as text and a missing member leave it off.
    void vmessTlsSwitch_data()
    {
        QTest::addColumn<QByteArray>("tls");
        QTest::addColumn<QString>("expected");
        QTest::addRow("number 1") << QByteArray("1") << "tls";
        QTest::addRow("text 1") << QByteArray("\"1\"") << "tls";
        QTest::addRow("true") << QByteArray("true") << "tls";
        QTest::addRow("number 2") << QByteArray("2") << "tls";
        QTest::addRow("number 0") << QByteArray("0") << "";
        QTest::addRow("text 0") << QByteArray("\"0\"") << "";
        QTest::addRow("false") << QByteArray("false") << "";
        QTest::addRow("text true") << QByteArray("\"true\"") << "";
        // An empty array means that the member is not set at all. It is not valid JSON, so the
        // test must not parse it.
        QTest::addRow("absent") << QByteArray() << "";
    }

    void vmessTlsSwitch()
    {
        QFETCH(QByteArray, tls);
        QFETCH(QString, expected);
        json v2board = node("{\"type\":\"vmess\",\"host\":\"h.example.com\",\"port\":443}");
        // The forms read the switch from different places: V2Board at the top level, XBoard inside
        // protocol_settings. Each node gets it only where its own form looks.
        json xboard = node("{\"type\":\"vmess\",\"host\":\"h.example.com\",\"port\":443,\"protocol_settings\":{}}");
        if (!tls.isEmpty()) {
            v2board["tls"] = json::parse(tls.toStdString());
            xboard["protocol_settings"]["tls"] = json::parse(tls.toStdString());
        }
        const json fromV2Board = vmessObject(converterFor("vmess", "v2board")(kUuid, v2board));
        const json fromXboard = vmessObject(converterFor("vmess", "xboard")(kUuid, xboard));
        // at() throws for a missing member, so both forms must write tls even when it is off, as
        // an empty text.
        QCOMPARE(QString::fromStdString(fromV2Board.at("tls").get<std::string>()), expected);
        QCOMPARE(QString::fromStdString(fromXboard.at("tls").get<std::string>()), expected);
        // TLS details only travel with TLS.
        QCOMPARE(fromV2Board.contains("sni"), !expected.isEmpty());
    }

    // Checks which writer a node type reaches and which nodes get no link. Only the scheme is
    // compared, since converters() covers the rest of the link.
    void dispatch_data()
    {
        QTest::addColumn<QByteArray>("node");
        QTest::addColumn<QString>("backendType");
        QTest::addColumn<QString>("prefix");
        const QByteArray server = "\"host\":\"h.example.com\",\"port\":443";
        const auto withType
            = [&](const char *type) { return "{\"type\":\"" + QByteArray(type) + "\"," + server + "}"; };
        QTest::addRow("vmess") << withType("vmess") << "V2Board"
                               << "vmess://";
        // Types are matched without regard to case; "Hysteria" and "AnyTLS" below rely on the same
        // rule.
        QTest::addRow("VLESS in upper case") << withType("VLESS") << "V2Board"
                                             << "vless://";
        QTest::addRow("trojan") << withType("trojan") << "XBoard"
                                << "trojan://";
        QTest::addRow("shadowsocks") << withType("shadowsocks") << "V2Board"
                                     << "ss://";
        QTest::addRow("ss") << withType("ss") << "XBoard"
                            << "ss://";
        QTest::addRow("Hysteria") << withType("Hysteria") << "V2Board"
                                  << "hysteria2://";
        QTest::addRow("hysteria2") << withType("hysteria2") << "XBoard"
                                   << "hysteria2://";
        QTest::addRow("hy2") << withType("hy2") << "V2Board"
                             << "hysteria2://";
        QTest::addRow("anytls") << withType("AnyTLS") << "XBoard"
                                << "anytls://";
        // Host and port are complete in this row, so the type alone is the reason for getting no
        // link.
        QTest::addRow("TUIC is not written") << withType("tuic") << "XBoard" << kNone;
        QTest::addRow("no type") << "{" + server + "}"
                                 << "V2Board" << kNone;
        // Host and port are both required. Missing and empty count alike for either, and so does a
        // null port: there is no link at all, not one with a gap in it.
        QTest::addRow("no host") << QByteArray("{\"type\":\"vless\",\"port\":443}") << "V2Board" << kNone;
        QTest::addRow("empty host") << QByteArray("{\"type\":\"vless\",\"host\":\"\",\"port\":443}") << "V2Board"
                                    << kNone;
        QTest::addRow("no port") << QByteArray("{\"type\":\"vless\",\"host\":\"h.example.com\"}") << "V2Board" << kNone;
        QTest::addRow("null port") << QByteArray("{\"type\":\"vless\",\"host\":\"h.example.com\",\"port\":null}")
                                   << "V2Board" << kNone;
        QTest::addRow("empty port") << QByteArray("{\"type\":\"vless\",\"host\":\"h.example.com\",\"port\":\"\"}")
                                    << "V2Board" << kNone;
        QTest::addRow("not an object") << QByteArray("[\"vless\",\"h.example.com\",443]") << "V2Board" << kNone;
        // A text that already is a share link is not passed through; only objects are converted.
        QTest::addRow("a text") << QByteArray("\"vless://u@h.example.com:443\"") << "V2Board" << kNone;
    }

    void dispatch()
    {
        QFETCH(QByteArray, node);
        QFETCH(QString, backendType);
        QFETCH(QString, prefix);
        const auto link = SingboxSubscription::nativeToUri(
            kUuid, json::parse(node.toStdString()), corvana::panelDialect(backendType));
        // Without a link kNone is compared with the expected prefix, so one line covers both
        // outcomes.
        QCOMPARE(link ? link->left(prefix.size()) : kNone, prefix);
        // Whatever the writer hands out, the reader must accept, or the node would be lost on
        // import.
        if (link)
            QVERIFY2(SingboxSubscription::parseNodeUri(*link), qPrintable(*link));
    }

    // Only the exact spelling "XBoard" reads the nested form; everything else is V2Board.
    void dialectChoice_data()
    {
        QTest::addColumn<QString>("backendType");
        QTest::addColumn<QString>("expected");
        // One node, two clearly different links: the XBoard form uses the node's own password and
        // writes false, the V2Board form uses the uuid, writes 0 and adds type=tcp. The text
        // therefore shows which writer ran.
        const QString xboard = QStringLiteral("trojan://node-pass@h.example.com:443?allowInsecure=false#N");
        const QString v2board = QStringLiteral("trojan://%1@h.example.com:443?allowInsecure=0&type=tcp#N").arg(kUuid);
        QTest::addRow("XBoard") << "XBoard" << xboard;
        QTest::addRow("xboard") << "xboard" << v2board;
        QTest::addRow("XBOARD") << "XBOARD" << v2board;
        QTest::addRow("V2Board") << "V2Board" << v2board;
        QTest::addRow("XiaoV2Board") << "XiaoV2Board" << v2board;
        QTest::addRow("empty") << "" << v2board;
    }

    void dialectChoice()
    {
        QFETCH(QString, backendType);
        QFETCH(QString, expected);
        // Holds a password and an empty protocol_settings, so either writer can work on it and
        // only the form decides the result.
        const json n = node("{\"type\":\"trojan\",\"name\":\"N\",\"host\":\"h.example.com\",\"port\":443,"
                            "\"password\":\"node-pass\",\"protocol_settings\":{}}");
        QCOMPARE(linkOrNone(SingboxSubscription::nativeToUri(kUuid, n, corvana::panelDialect(backendType))), expected);
        // The codec makes the same choice when it is asked directly, without going through
        // nativeToUri().
        QCOMPARE(corvana::codecForPanelType("trojan")->write(corvana::panelDialect(backendType), kUuid, n), expected);
    }

    // The form of the links follows the table's backend type; the V2Board form ignores the
    // node's own password.
    void dialectFollowsTheBuildSetting_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<bool>("xboard");
        QTest::addColumn<QString>("link");
        // clang-format off
        QTest::addRow("XBoard") << QByteArray("{\"backend_type\": \"XBoard\"}") << true
            << "trojan://tr-pass@tx.example.com:443?allowInsecure=false#TX";
        QTest::addRow("V2Board") << QByteArray("{\"backend_type\": \"V2Board\"}") << false
            << "trojan://b831381d-6324-4d53-ad4f-8cda48b30811@tx.example.com:443?allowInsecure=0&type=tcp#TX";
        // A table without a backend type still loads and falls back to the V2Board form.
        QTest::addRow("no backend type") << QByteArray("{\"theme\": \"#336699\"}") << false
            << "trojan://b831381d-6324-4d53-ad4f-8cda48b30811@tx.example.com:443?allowInsecure=0&type=tcp#TX";
        // clang-format on
    }
    void dialectFollowsTheBuildSetting()
    {
        QFETCH(QByteArray, table);
        QFETCH(bool, xboard);
        QFETCH(QString, link);
        const auto config = corvana::BuildConfig::fromTableJson(table);
        QVERIFY(config);
        // Checks the choice itself before the link, so a failure tells a wrong reading of the
        // table from a wrong writer.
        QCOMPARE(corvana::configuredPanelDialect(*config) == PanelDialect::Xboard, xboard);
        const json n = node("{\"type\":\"trojan\",\"name\":\"TX\",\"host\":\"tx.example.com\",\"port\":443,"
                            "\"password\":\"tr-pass\",\"protocol_settings\":{\"network\":\"tcp\"}}");
        QCOMPARE(
            SingboxSubscription::nativeToUri(kUuid, n, corvana::configuredPanelDialect(*config)).value_or(kNone), link);
    }

    // The form without a backend type is the one acquisition calls: it follows the table
    // compiled into this build (config/default.json, an XBoard panel).
    void acquisitionUsesTheCompiledDialect()
    {
        // The node carries its own password, and finding it in the link proves the XBoard form. If
        // the compiled table named another backend type, the uuid would stand there and this test
        // would fail.
        const json n = node("{\"type\":\"trojan\",\"name\":\"TX\",\"host\":\"tx.example.com\",\"port\":443,"
                            "\"password\":\"tr-pass\",\"protocol_settings\":{\"network\":\"tcp\"}}");
        QCOMPARE(SingboxSubscription::nativeToUri(kUuid, n).value_or(kNone),
            QStringLiteral("trojan://tr-pass@tx.example.com:443?allowInsecure=false#TX"));
    }

    // Names are the one free text of every link: whatever the panel calls a node must come back
    // unchanged from every converter of both forms.
    void namesSurviveTheRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addRow("CJK, bar and multiplier") << "香港 01 | 1.5x";
        // Each mark has a meaning in a link. An unescaped # alone would start the name too early,
        // and a + could come back as a space.
        QTest::addRow("URI delimiters") << "a+b%c#d?e&f=g/h@i";
        QTest::addRow("flag emoji") << "🇯🇵 Tokyo";
        // No hex digits follow the percent sign, so it survives only if it is written as %25 and
        // decoded exactly once.
        QTest::addRow("percent sign alone") << "100%";
        // An empty name must come back empty, not replaced by the host or some default.
        QTest::addRow("empty") << "";
    }

    void namesSurviveTheRoundTrip()
    {
        QFETCH(QString, name);
        for (const char *type : {"vmess", "vless", "trojan", "shadowsocks", "hysteria2", "anytls"}) {
            // Holds only what both forms need for a link; the type and the name are added for each
            // round, so nothing carries over from one protocol to the next.
            json n = node("{\"host\":\"h.example.com\",\"port\":443,\"protocol_settings\":{}}");
            n["type"] = type;
            n["name"] = name.toStdString();
            for (const char *backend : {"V2Board", "XBoard"}) {
                const auto link
                    = SingboxSubscription::nativeToUri(kUuid, n, corvana::panelDialect(QString::fromLatin1(backend)));
                QVERIFY(link);
                const auto parsed = SingboxSubscription::parseNodeUri(*link);
                QVERIFY2(parsed, qPrintable(*link));
                // at() also demands that the reader sets a name for every protocol, even when it
                // is empty.
                QCOMPARE(QString::fromStdString(parsed->at("name").get<std::string>()), name);
            }
        }
    }

    // V2Board's own Hysteria rows carry the server name and the certificate switch at the top
    // level; TLS settings, where a panel has them, still win.
    void hysteriaTopLevelTls_data()
    {
        QTest::addColumn<QByteArray>("node");
        QTest::addColumn<QString>("link");
        // The part all rows share, with the uuid as the credential. The rows add only the query
        // and the name.
        const QString head = QStringLiteral("hysteria2://%1@hy.example.com:443/?").arg(kUuid);
        QTest::addRow("top level only") << QByteArray(
            R"({"type":"hysteria","version":2,"name":"HY","host":"hy.example.com","port":443,)"
            R"("server_name":"sni.example.com","insecure":1})")
                                        << head + "insecure=1&sni=sni.example.com#HY";
        // Both places are filled with different values, and the link shows insecure=0 and
        // tls.example, so nothing of the top level gets through.
        QTest::addRow("TLS settings win") << QByteArray(
            R"({"type":"hysteria","name":"HY","host":"hy.example.com","port":443,"server_name":"top.example",)"
            R"("insecure":1,"tls_settings":{"server_name":"tls.example","allow_insecure":0}})")
                                          << head + "insecure=0&sni=tls.example#HY";
        // The choice is made for each value, not for the object as a whole: the server name comes
        // from tls_settings, and the switch, which is missing there, from the top level.
        QTest::addRow("each from where it is")
            << QByteArray(R"({"type":"hysteria","name":"HY","host":"hy.example.com","port":443,"insecure":0,)"
                          R"("tls_settings":{"server_name":"tls.example"}})")
            << head + "insecure=0&sni=tls.example#HY";
        // sni= is written even without a value, unlike in buildQuery(), which drops empty values.
        QTest::addRow("neither") << QByteArray(R"({"type":"hysteria","name":"HY","host":"hy.example.com","port":443})")
                                 << head + "insecure=0&sni=#HY";
    }

    void hysteriaTopLevelTls()
    {
        QFETCH(QByteArray, node);
        QFETCH(QString, link);
        const auto made
            = SingboxSubscription::nativeToUri(kUuid, json::parse(node.toStdString()), PanelDialect::V2Board);
        QCOMPARE(linkOrNone(made), link);
        // The link equals the made one at this point, so this also shows that the reader accepts
        // the form with an empty sni.
        const auto record = SingboxSubscription::parseNodeUri(link);
        QVERIFY(record);
    }

    // Panel values of unexpected types (outside input) give a link or none, never a failure.
    void oddValueTypesAreTolerated()
    {
        // Nearly every member has a type its reader does not expect, such as a list for network or
        // text where an object belongs. 1e300 is a number far beyond any integer, so a plain
        // conversion would not be defined.
        const json odd = node("{\"name\":123,\"host\":\"h.example.com\",\"port\":443.0,\"tls\":1e300,"
                              "\"network\":[\"ws\"],\"network_settings\":\"{}\",\"tls_settings\":[],"
                              "\"cipher\":{\"a\":1},\"created_at\":-1.5,\"obfs\":\"http\",\"mport\":{},"
                              "\"protocol_settings\":{\"tls\":\"x\",\"utls\":[],\"network\":7,\"obfs\":[],"
                              "\"tls_settings\":5,\"reality_settings\":null,\"encryption\":{\"enabled\":true}}}");
        for (const char *type : {"vmess", "vless", "trojan", "shadowsocks", "hysteria2", "anytls"}) {
            // A fresh copy for each type, so the shared node stays as written.
            json n = odd;
            n["type"] = type;
            for (const char *backend : {"V2Board", "XBoard"}) {
                const auto link
                    = SingboxSubscription::nativeToUri(kUuid, n, corvana::panelDialect(QString::fromLatin1(backend)));
                // Host and port are present, so a link must come out for every type and both forms
                // in spite of the odd values.
                QVERIFY2(link, type);
                // A float port is no port a reader accepts, so the link is dropped there.
                QVERIFY2(!SingboxSubscription::parseNodeUri(*link) || QLatin1String(type) == QLatin1String("vmess"),
                    qPrintable(*link));
            }
        }
    }
};

// Nothing here needs a window or a clipboard, so the test also runs where there is no display.
QTEST_GUILESS_MAIN(TestPanelLinks)
#include "tst_panel_links.moc"
