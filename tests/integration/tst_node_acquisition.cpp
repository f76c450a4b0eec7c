// Getting the user's nodes from the mock panel: the panel's own list first, the subscription
// download as the fallback.

#include "base/address_text.h"
#include "base/app_logger.h"
#include "nodes/subscription.h"
#include "services/panel_access.h"
#include "services/request.h"
#include "services/session.h"
#include "services/singbox/node_acquisition.h"
#include "support/local_http_server.h"
#include "support/panel_requests.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryFile>
#include <QtTest>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

using namespace corvana;
using corvana::test::MockPanelProcess;

namespace {

// The tests pass this as the user's id to the node conversion and expect it back as the uuid of
// the first native node. It also has to stay out of the log, which the unreadable-link test checks
// by searching for this exact text.
const QString kDemoUuid = QStringLiteral("3b1f7c2e-5d4a-4e8b-9c61-0a2f8e7d4b15");
// Must equal the token the mock panel puts into the demo account's subscribe_url, because two
// tests compare the link they are given with one built from this constant.
const QString kDemoSubscribeToken = QStringLiteral("5f2c8e1a9b7d4c3e");

// Points the shared access object at a panel under one user's token. Calling it again replaces the
// user, which is how the test for an account without a plan switches over.
void useClientOf(PanelAccess &access, const MockPanelProcess &panel, const QByteArray &token)
{
    ApiClientOptions options;
    const QString bearer = QString::fromUtf8(token);
    // The callback captures its own copy of the token, so it stays valid after this function
    // returns and the caller's byte array changes or goes away.
    options.authToken = [bearer]() -> std::optional<QString> { return bearer; };
    access.activate(panel.base(), options);
}

// Returns matches in log order. The buffer is emptied before every test and data row, so a count
// of 1 means that the current run logged the line exactly once.
QStringList logMessagesContaining(const QString &needle)
{
    QStringList found;
    for (const LogEntry &entry : LogBuffer::instance().entries()) {
        if (entry.message.contains(needle))
            found << entry.message;
    }
    return found;
}

// A record without a name contributes an empty string instead of being dropped, so positions in
// the result still match positions in the node list and a missing name shows up in the comparison.
QStringList names(const NodeList &nodes)
{
    QStringList out;
    for (const NodeRecord &node : nodes)
        out << QString::fromStdString(node.value("name", std::string()));
    return out;
}

// Whether the panel has served the subscription download since the last reset.
bool subscriptionWasFetched(const MockPanelProcess &panel)
{
    // The mock reports its last recorded request for a path. An answer without a "method" field,
    // including one that is not JSON at all, reads as not fetched.
    const QByteArray answer
        = test::panelRequest("GET", panel.url(QStringLiteral("/__mock/last-request?path=client/subscribe"))).body;
    return QJsonDocument::fromJson(answer).object().contains(QStringLiteral("method"));
}

// Order matters: the comparisons are element by element, and the native-list test picks nodes by
// index, for instance 4 for the 2022 Shadowsocks entry and 7 for the IPv6 one. Both the native
// list and the download have to give this sequence.
const QStringList kServerNames = {
    QStringLiteral("香港 01 | HK Reality"),
    QStringLiteral("日本 02 | Tokyo"),
    QStringLiteral("美国 03 | Los Angeles"),
    QStringLiteral("新加坡 04 | SG"),
    QStringLiteral("台湾 05 | Taipei 2022"),
    QStringLiteral("香港 06 | Hysteria2"),
    QStringLiteral("日本 07 | AnyTLS"),
    QStringLiteral("美国 08 | Seattle IPv6"),
};

} // namespace

// The tests share one running mock panel, one access object and one log buffer. State is reset
// before each test instead of the panel being restarted, so a test that changes a setting the
// reset does not cover has to put it back itself.
class TestNodeAcquisition : public QObject
{
    Q_OBJECT

    MockPanelProcess m_panel;
    QByteArray m_token;
    // Declared before m_nodes because members are initialised in declaration order and m_nodes is
    // built from this object. The tokens are kept in a memory store.
    PanelAccess m_access{std::make_shared<Session>(std::make_shared<MemoryTokenStore>())};
    NodeAcquisition m_nodes{m_access};

    // The link already has a query, so the flag is joined with "&". This is the finished form of a
    // link with the suffix applied, which lets most tests run without withSuffix.
    QString subscriptionLink() const
    {
        return m_panel.api(QStringLiteral("client/subscribe?token=") + kDemoSubscribeToken).toString()
            + QStringLiteral("&flag=");
    }

private slots:
    // Qt Test runs this once, before the first init(). The sign-in needs the panel to be up, and
    // init() needs the token, hence the order.
    void initTestCase()
    {
        QVERIFY(m_panel.start());
        m_token
            = test::signIn(m_panel, QStringLiteral("demo@corvana.test"), QStringLiteral("demo12345")).token.toUtf8();
        QVERIFY(!m_token.isEmpty());
    }

    // Qt Test runs this before each test function and again before each data row, so faults and
    // settings from one row do not reach the next. It also restores the demo user after a test
    // that activated another one.
    void init()
    {
        useClientOf(m_access, m_panel, m_token);
        QCOMPARE(test::panelRequest("DELETE", m_panel.url(QStringLiteral("/__mock/faults"))).status, 200);
        // Null withdraws the override and returns the panel to its default list form, which the
        // current-XBoard test relies on. False would not be the same thing: it is a setting of its
        // own, used by one fallback row.
        QCOMPARE(test::panelRequest(
                     "PATCH", m_panel.url(QStringLiteral("/__mock/settings")), R"({"server_fetch_details":null})")
                     .status,
            200);
        // Forgetting the last request is what lets a test conclude from an empty record that no
        // subscription download took place.
        QCOMPARE(test::panelRequest("DELETE", m_panel.url(QStringLiteral("/__mock/last-request"))).status, 200);
        LogBuffer::instance().clear();
    }

    // Older XBoard versions (and V2Board) list whole nodes: those are used as they come.
    void nativeListIsPreferred()
    {
        // With details on, the list carries host, port and protocol settings, so its entries can
        // be converted without the subscription.
        QCOMPARE(test::panelRequest(
                     "PATCH", m_panel.url(QStringLiteral("/__mock/settings")), R"({"server_fetch_details":true})")
                     .status,
            200);
        const NodeList nodes = test::await(m_nodes.fetchNodes(subscriptionLink(), kDemoUuid));
        QCOMPARE(names(nodes), kServerNames);
        QCOMPARE(QString::fromStdString(nodes[4]["protocol"]), QStringLiteral("shadowsocks"));
        QCOMPARE(QString::fromStdString(nodes[5]["protocol"]), QStringLiteral("hysteria2"));
        // The address is expected without the square brackets that an IPv6 host has inside a URL.
        QCOMPARE(QString::fromStdString(nodes[7]["address"]), QStringLiteral("2001:db8::8"));
        QCOMPARE(QString::fromStdString(nodes[0]["uuid"]), kDemoUuid);

        // The panel lists nine servers and one, of type tuic, is not converted: 9 in, 8 out, with
        // a single warning that names the type and the node.
        const QStringList skipped = logMessagesContaining(QStringLiteral("[节点获取] 跳过无法识别的原生节点: type="));
        QCOMPARE(skipped.size(), 1);
        // Warnings carry the log's warning mark in front of the message.
        QVERIFY(skipped.first().endsWith(
            QStringLiteral("[节点获取] 跳过无法识别的原生节点: type=tuic, name=香港 09 | TUIC")));
        QCOMPARE(logMessagesContaining(QStringLiteral("[节点获取] 原生接口返回 8 个节点")).size(), 1);
        QVERIFY(!subscriptionWasFetched(m_panel));
    }

    // The V2Board vocabulary of the same servers gives the same connection details.
    void bothDialectsAgree()
    {
        // A second mock process speaks the other dialect next to the shared one. Its requests need
        // a token from its own sign-in, not m_token.
        MockPanelProcess v2board;
        QVERIFY(v2board.start({QStringLiteral("--dialect"), QStringLiteral("v2board")}));
        const QByteArray token
            = test::signIn(v2board, QStringLiteral("demo@corvana.test"), QStringLiteral("demo12345")).token.toUtf8();
        const auto v2List = nlohmann::ordered_json::parse(
            test::panelRequest("GET", v2board.api(QStringLiteral("user/server/fetch")), {}, token).body.toStdString());
        QCOMPARE(test::panelRequest(
                     "PATCH", m_panel.url(QStringLiteral("/__mock/settings")), R"({"server_fetch_details":true})")
                     .status,
            200);
        const auto xbList = nlohmann::ordered_json::parse(
            test::panelRequest("GET", m_panel.api(QStringLiteral("user/server/fetch")), {}, m_token)
                .body.toStdString());

        // The whole answer goes in, including its "data" wrapper, and the dialect is told to the
        // parser explicitly. No client or fallback is involved here.
        const NodeList fromV2
            = SingboxSubscription::nodesFromPanelList(v2List, kDemoUuid, corvana::PanelDialect::V2Board);
        const NodeList fromXb
            = SingboxSubscription::nodesFromPanelList(xbList, kDemoUuid, corvana::PanelDialect::Xboard);
        QCOMPARE(names(fromV2), kServerNames);
        QCOMPARE(names(fromXb), kServerNames);
        // Both name lists were just found equal to the expected one, so the two node lists have
        // the same length and one index is valid for both.
        for (std::size_t i = 0; i < fromV2.size(); ++i) {
            // Comparing the dumped JSON also compares types: a port held as the number 443 dumps
            // differently from the string "443".
            for (const char *key : {"protocol", "address", "port"})
                QCOMPARE(fromV2[i][key].dump(), fromXb[i][key].dump());
            const auto &rawV2 = fromV2[i]["rawConfig"];
            const auto &rawXb = fromXb[i]["rawConfig"];
            // The check runs one way. A key that the V2Board node has with a non-null value must
            // be the same on the XBoard side, where a missing key becomes null and fails. Keys
            // found only on the XBoard side are not compared.
            for (const char *key : {"password", "sni", "pbk", "sid", "obfs_password", "method"}) {
                if (rawV2.contains(key) && !rawV2[key].is_null())
                    QCOMPARE(rawXb.value(key, nlohmann::ordered_json()).dump(), rawV2[key].dump());
            }
        }
    }

    void fallsBackToTheSubscription_data()
    {
        // A row sets up its case through either a settings patch or a fault; the one left empty is
        // skipped by the test body.
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("logLine");

        // Nodes without host and port: none converts, which counts as an empty list.
        QTest::newRow("nodes without details") << QByteArray(R"({"server_fetch_details":false})") << QByteArray()
                                               << QStringLiteral("[节点获取] 原生接口无数据，回退订阅链接");
        QTest::newRow("empty list") << QByteArray() << QByteArray(R"({"path":"user/server/fetch","body":{"data":[]}})")
                                    << QStringLiteral("[节点获取] 原生接口无数据，回退订阅链接");
        QTest::newRow("data is not a list")
            << QByteArray() << QByteArray(R"({"path":"user/server/fetch","body":{"data":{"id":1}}})")
            << QStringLiteral("[节点获取] 原生接口无数据，回退订阅链接");
        // The expected text is only the beginning of the line, since the failure's own message
        // follows the colon. Failure is logged differently from a list that yields no nodes.
        QTest::newRow("panel fails") << QByteArray() << QByteArray(R"({"path":"user/server/fetch","status":500})")
                                     << QStringLiteral("[节点获取] 原生接口失败，回退订阅链接: ");
    }

    void fallsBackToTheSubscription()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QByteArray, fault);
        QFETCH(QString, logLine);
        if (!settings.isEmpty())
            QCOMPARE(
                test::panelRequest("PATCH", m_panel.url(QStringLiteral("/__mock/settings")), settings).status, 200);
        if (!fault.isEmpty())
            QCOMPARE(test::panelRequest("POST", m_panel.url(QStringLiteral("/__mock/faults")), fault).status, 200);

        const NodeList nodes = test::await(m_nodes.fetchNodes(subscriptionLink(), kDemoUuid));
        // The panel's information entries (traffic left, reset, expiry) are filtered out once.
        QCOMPARE(names(nodes), kServerNames);
        QCOMPARE(logMessagesContaining(logLine).size(), 1);
        // The download holds 11 entries, of which 3 are information entries, leaving the 8
        // servers. Requiring exactly one such line shows that the filter does not run a second
        // time over the result.
        QCOMPARE(logMessagesContaining(QStringLiteral("[订阅解析] 节点过滤: 11 → 8 (过滤 3 个)")).size(), 1);

        const auto last = QJsonDocument::fromJson(
            test::panelRequest("GET", m_panel.url(QStringLiteral("/__mock/last-request?path=client/subscribe"))).body);
        const QJsonObject headers = last.object().value(QStringLiteral("headers")).toObject();
        // The download is expected to carry the cached user agent, or the plain client name when
        // none has been cached. The mock records header names in lower case.
        QCOMPARE(headers.value(QStringLiteral("user-agent")).toString(),
            cachedUserAgent().value_or(QStringLiteral("CorvanaClient")));
    }

    // Current XBoard answers its node resource (no host, port or settings): nothing converts,
    // one warning covers the lot, and the nodes come from the subscription link with the
    // build's suffix joined to the link's query.
    void currentXboardFallsBackThroughTheLink()
    {
        const auto list = nlohmann::ordered_json::parse(
            test::panelRequest("GET", m_panel.api(QStringLiteral("user/server/fetch")), {}, m_token)
                .body.toStdString());
        const auto &first = list.at("data").at(0);
        // The exact count together with the name checks below pins the full set of fields: nine
        // names present among nine fields leaves no room for a tenth.
        QCOMPARE(first.size(), std::size_t(9));
        for (const char *key :
            {"id", "type", "version", "name", "rate", "tags", "is_online", "cache_key", "last_check_at"})
            QVERIFY2(first.contains(key), key);
        QVERIFY(!first.contains("host") && !first.contains("port") && !first.contains("protocol_settings"));

        const QJsonObject subscribe = QJsonDocument::fromJson(
            test::panelRequest("GET", m_panel.api(QStringLiteral("user/getSubscribe")), {}, m_token).body)
                                          .object()
                                          .value(QStringLiteral("data"))
                                          .toObject();
        const QString link = subscribe.value(QStringLiteral("subscribe_url")).toString();
        QCOMPARE(link, m_panel.api(QStringLiteral("client/subscribe?token=") + kDemoSubscribeToken).toString());

        // The suffix is written with "?" although the link already has a query. The token check at
        // the end shows it was joined properly: a second "?" would have become part of the token's
        // value.
        const NodeList nodes = test::await(
            m_nodes.fetchNodes(SingboxSubscription::withSuffix(link, QStringLiteral("?flag=")), kDemoUuid));
        QCOMPARE(names(nodes), kServerNames);
        const QStringList skipped = logMessagesContaining(QStringLiteral("[节点获取] 跳过无法识别的原生节点: type="));
        QCOMPARE(skipped.size(), 1);
        // One node is named and the other 8 are only counted, which accounts for all nine listed
        // servers in one line.
        QVERIFY2(skipped.first().endsWith(QStringLiteral("[节点获取] 跳过无法识别的原生节点: type=vless, name=香港 01 "
                                                         "| HK Reality（另有 8 个节点同样没有地址或端口）")),
            qPrintable(skipped.first()));
        QCOMPARE(logMessagesContaining(QStringLiteral("[节点获取] 原生接口无数据，回退订阅链接")).size(), 1);

        const QJsonObject last = QJsonDocument::fromJson(
            test::panelRequest("GET", m_panel.url(QStringLiteral("/__mock/last-request?path=client/subscribe"))).body)
                                     .object();
        const QJsonObject query = last.value(QStringLiteral("query")).toObject();
        QCOMPARE(query.value(QStringLiteral("token")).toString(), kDemoSubscribeToken);
        QVERIFY(query.contains(QStringLiteral("flag")));
    }

    // A panel with a subscribe path of its own hands out "/s/<token>"; the suffix opens the
    // query there.
    void pathFormLinkServesTheNodes()
    {
        QCOMPARE(
            test::panelRequest("PATCH", m_panel.url(QStringLiteral("/__mock/settings")), R"({"subscribe_path":"s"})")
                .status,
            200);
        const QJsonObject subscribe = QJsonDocument::fromJson(
            test::panelRequest("GET", m_panel.api(QStringLiteral("user/getSubscribe")), {}, m_token).body)
                                          .object()
                                          .value(QStringLiteral("data"))
                                          .toObject();
        // The per-test reset does not touch subscribe_path, so it is withdrawn here, as soon as
        // the link has been read. The path link is still expected to serve nodes afterwards.
        QCOMPARE(
            test::panelRequest("PATCH", m_panel.url(QStringLiteral("/__mock/settings")), R"({"subscribe_path":null})")
                .status,
            200);
        const QString link = subscribe.value(QStringLiteral("subscribe_url")).toString();
        QCOMPARE(link, m_panel.url(QStringLiteral("/s/") + kDemoSubscribeToken).toString());
        const QString joined = SingboxSubscription::withSuffix(link, QStringLiteral("?flag="));
        QCOMPARE(joined, link + QStringLiteral("?flag="));
        // The download is a static call that takes just the link, so neither the signed-in client
        // nor the native list plays a part.
        const NodeList nodes = test::await(NodeAcquisition::fetchNodesFromSubscription(joined));
        QCOMPARE(names(nodes), kServerNames);
    }

    // The link is blanks only, so it must count as empty. With the native list failing as well,
    // there is no source left, and the caller has to get an error instead of an empty node list.
    void emptyLinkAfterAFailedPanelRaises()
    {
        QCOMPARE(test::panelRequest("POST", m_panel.url(QStringLiteral("/__mock/faults")),
                     R"({"path":"user/server/fetch","status":403})")
                     .status,
            200);
        try {
            test::await(m_nodes.fetchNodes(QStringLiteral("  "), kDemoUuid));
            QFAIL("an empty subscription link must raise");
        } catch (const SubscriptionLinkError &error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("订阅地址为空"));
        }
    }

    // Both sources fail here: the list by an injected fault, the download by a token the panel
    // does not know. The download's HTTP error must reach the caller.
    void failedDownloadRaises()
    {
        QCOMPARE(test::panelRequest("POST", m_panel.url(QStringLiteral("/__mock/faults")),
                     R"({"path":"user/server/fetch","status":500})")
                     .status,
            200);
        const QString badToken = m_panel.api(QStringLiteral("client/subscribe?token=nope")).toString();
        QVERIFY_THROWS_EXCEPTION(HttpError, test::await(m_nodes.fetchNodes(badToken, kDemoUuid)));
    }

    // A subscription answer larger than the subscription limit is refused while it streams
    // in; the client does not read it to the end.
    void oversizedSubscriptionIsRefused()
    {
        test::LocalHttpServer host;
        QVERIFY(host.start());
        test::LocalHttpServer::Route route;
        // Far past the 32 MiB limit: the socket buffers and the reader's read-ahead together
        // hold several MiB, so a body just over the limit could be sent whole before the
        // client's refusal reaches the server.
        route.streamBytes = 256LL * 1024 * 1024;
        // Without an announced length the client cannot refuse on the headers and has to count the
        // bytes as they arrive.
        route.sendLength = false;
        route.contentType = "text/plain";
        host.route(QStringLiteral("/sub"), route);
        // The spy is attached before the download starts, since the stream may end while the
        // download is still being awaited.
        QSignalSpy ended(&host, &test::LocalHttpServer::streamEnded);
        try {
            test::await(NodeAcquisition::fetchNodesFromSubscription(host.url(QStringLiteral("sub")).toString()));
            QFAIL("an oversized subscription must raise");
        } catch (const HttpError &error) {
            QCOMPARE(error.kind(), HttpError::Kind::ResponseTooLarge);
        }
        // The server learns of the refusal only once its connection breaks, which can be after the
        // client has raised. The macro keeps the event loop running while it waits.
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() > 0, 30000);
        QVERIFY(!host.streams().first().complete);
        // Half of the 256 MiB on offer: four times the limit, which leaves ample room for buffered
        // data, yet clearly less than the whole body.
        QVERIFY2(host.streams().first().written < 128LL * 1024 * 1024,
            qPrintable(QString::number(host.streams().first().written)));
    }

    // A subscription link holds the user's token in its path or query; a failed download is
    // told, and so logged and exported, with the link's scheme and host only.
    void failedDownloadNamesOnlySchemeAndHost_data()
    {
        QTest::addColumn<QString>("failure");
        // The error kind travels as an int, so the column needs no meta type for the enum.
        QTest::addColumn<int>("kind");
        QTest::addRow("connection refused") << "refused" << int(HttpError::Kind::ConnectionError);
        QTest::addRow("HTTP 404") << "404" << int(HttpError::Kind::BadResponse);
        QTest::addRow("redirect to a file") << "redirect" << int(HttpError::Kind::RedirectRefused);
    }

    void failedDownloadNamesOnlySchemeAndHost()
    {
        QFETCH(QString, failure);
        QFETCH(int, kind);
        test::LocalHttpServer host;
        QVERIFY(host.start());
        test::LocalHttpServer::Route route;
        route.contentType = "text/plain";
        if (failure == u"404") {
            route.status = 404;
            route.body = "no such subscription";
        } else {
            // The refused row also sets up this answer but never sees it, because its link points
            // at another port.
            route.status = 302;
            // The redirect target repeats the path token, so the message must not quote the target
            // either.
            route.headers.append(std::pair<QByteArray, QByteArray>("Location", "file:///s/PathTokenC0ffee/again"));
        }
        host.route(QStringLiteral("/s/PathTokenC0ffee"), route);
        const quint16 port = failure == u"refused" ? test::LocalHttpServer::refusingPort() : host.url().port();
        // The path and the query hold different markers, so a leak shows which part of the link it
        // came from.
        const QString link = QStringLiteral("http://127.0.0.1:%1/s/PathTokenC0ffee?token=QueryTokenBeef").arg(port);
        LogBuffer::instance().clear();
        QString text;
        try {
            test::await(NodeAcquisition::fetchNodesFromSubscription(link));
            QFAIL("the download must fail");
        } catch (const HttpError &error) {
            QCOMPARE(int(error.kind()), kind);
            text = QString::fromUtf8(error.what());
        }
        // Logs the error text as a caller would, so the export below covers both this line and
        // whatever the download logged itself.
        appLogger().w(QStringLiteral("[Home] parse subscription nodes failed: ") + text);
        QVERIFY2(text.contains(QStringLiteral("GET http://127.0.0.1:%1").arg(port)), qPrintable(text));
        const QString exported = LogBuffer::instance().exportText();
        // Looking for "/s/" as well catches a path that is still shown with only its token
        // removed.
        for (const char *secret : {"PathTokenC0ffee", "QueryTokenBeef", "/s/"})
            QVERIFY2(!exported.contains(QLatin1String(secret)), qPrintable(exported));
    }

    void schemeAndHostOnly_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");
        // clang-format off
        QTest::addRow("token in the path") << "https://sub.example.com/s/abc123" << "https://sub.example.com";
        QTest::addRow("token in the query, port") << "http://127.0.0.1:8080/api/v1/client/subscribe?token=abc" << "http://127.0.0.1:8080";
        // User info, path and fragment go, while an explicitly written port stays even though 443
        // is the default for https.
        QTest::addRow("user info and fragment") << "https://u:pw@sub.example.com:443/x#frag" << "https://sub.example.com:443";
        QTest::addRow("IPv6 host") << "http://[2001:db8::1]:2096/s/t" << "http://[2001:db8::1]:2096";
        // Without a host nothing of the input may be shown, so a fixed placeholder stands in for
        // the whole text.
        QTest::addRow("no host") << "/s/abc123" << "<address>";
        QTest::addRow("not an address") << "s/abc 123" << "<address>";
        // clang-format on
    }

    void schemeAndHostOnly()
    {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        QCOMPARE(schemeAndHost(QUrl(address)), shown);
    }

    // A user without a plan gets an empty list from the panel and an empty download.
    void userWithoutPlanHasNoNodes()
    {
        const QByteArray token
            = test::signIn(m_panel, QStringLiteral("new@corvana.test"), QStringLiteral("new12345")).token.toUtf8();
        // Switches the shared client to this user; the next init() switches it back.
        useClientOf(m_access, m_panel, token);
        const QString link = m_panel.api(QStringLiteral("client/subscribe?token=a81d3f6c0e2b9d47")).toString();
        const NodeList nodes = test::await(m_nodes.fetchNodes(link, QStringLiteral("x")));
        // No nodes from either source is a normal result, not an error, in contrast to a blank
        // link or a failed download.
        QVERIFY(nodes.empty());
        QCOMPARE(logMessagesContaining(QStringLiteral("原生接口无数据")).size(), 1);
    }

    // The warning for a link that does not read back must not carry the user's credential.
    void unreadableLinkIsLoggedWithoutCredential()
    {
        // The space in the host makes the node's vless link unparsable, although host and port are
        // both present. The entry therefore gets past the missing-address case and reaches the
        // link-parsing warning.
        nlohmann::ordered_json body = nlohmann::ordered_json::parse(R"({"data":[
            {"id":1,"type":"vless","name":"bad","host":"bad host","port":443,"protocol_settings":{}}]})");
        const NodeList nodes = SingboxSubscription::nodesFromPanelList(body, kDemoUuid, corvana::PanelDialect::Xboard);
        QVERIFY(nodes.empty());
        // The search text includes the masked user part, so the line is found only if the mask
        // stands where the uuid would be.
        const QStringList lines
            = logMessagesContaining(QStringLiteral("[节点获取] 原生节点 URI 解析失败: type=vless, uri=vless://***@"));
        QCOMPARE(lines.size(), 1);
        QVERIFY(!lines.first().contains(kDemoUuid));
    }
};

// Provides a main with a core application and no GUI, enough for the event loop that the network
// calls and timers need.
QTEST_GUILESS_MAIN(TestNodeAcquisition)
#include "tst_node_acquisition.moc"
