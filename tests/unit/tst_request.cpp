#include "base/app_logger.h"
#include "base/preferences.h"
#include "services/crypto_helper.h"
#include "services/keychain_access.h"
#include "services/panel_access.h"
#include "services/request.h"
#include "services/session.h"
#include "support/local_http_server.h"
#include "support/localized_prefs.h"
#include "support/scripted_keychain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <qt6keychain/keychain.h>

using namespace corvana;
using corvana::test::await;
using corvana::test::LocalHttpServer;
using corvana::test::ScriptedKeychain;
using json = nlohmann::ordered_json;

// Lets the pointer travel as a test data column. Holding the base class by pointer keeps the real
// type of the exception, which a copy into std::exception would slice away.
Q_DECLARE_METATYPE(std::shared_ptr<std::exception>)

namespace {

const QString kSecret = QStringLiteral("panel-secret");

// Builds an answer without any network. The content type can be changed on its own, so a body that
// looks like JSON can be labelled as something else.
HttpResponse jsonAnswer(
    int status, const QByteArray &body, const QString &contentType = QStringLiteral("application/json"))
{
    return HttpResponse{status, {}, body, contentType};
}

QString plainToken(Preferences &prefs)
{
    return prefs.settings().value(QStringLiteral("auth_token"), QStringLiteral("<none>")).toString();
}

} // namespace

class TestRequest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::LocalizedPrefs> m_fixture;
    // Borrowed from m_fixture, set in initTestCase() and valid only as long as the fixture lives.
    Preferences *m_prefs = nullptr;
    std::shared_ptr<Session> m_session;
    std::unique_ptr<PanelAccess> m_access;
    LocalHttpServer m_server;

    // Activates a client for the local server and returns it. Needs a started server, for its
    // port, and the session made by init().
    std::shared_ptr<ApiClient> setup(bool encrypt = false, const QString &secret = QString())
    {
        ApiClientOptions options;
        options.timeouts = {3000, 3000, 3000};
        options.encrypt = encrypt;
        options.secret = secret;
        // The lambda holds its own share of the session, which keeps it alive as long as the
        // callback exists. It asks for the token when called instead of copying it now, so a
        // client made before login still sends a token saved later.
        options.authToken = [session = m_session] { return session->heldToken(); };
        // Only the host and port are given here. The API prefix is added by the client, so
        // get("ua") arrives at the server as /api/v1/ua.
        return m_access->activate(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.port()), options);
    }

private slots:
    void initTestCase()
    {
        // Must come first, as setup() puts the server's port into the address.
        QVERIFY(m_server.start());
        m_fixture = std::make_unique<test::LocalizedPrefs>();
        m_prefs = &m_fixture->prefs();
    }

    void init()
    {
        // The session has to be replaced before the panel access, which is handed the session it
        // will work with.
        m_session = std::make_shared<Session>(std::make_shared<PreferenceTokenStore>(*m_prefs));
        m_access = std::make_unique<PanelAccess>(m_session);
        // The preferences outlive the single test, so a token saved by the previous one would
        // still be in them and would log this one in.
        await(m_session->clearAuthToken());
    }

    // Slashes at both ends are dropped and one is put at the end, so "//api/v2//" becomes
    // "api/v2/". When nothing is left the prefix is empty, not "/", which would otherwise add a
    // second slash to the address.
    void apiPrefix_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("prefix");
        // clang-format off
        QTest::addRow("canonical") << "api/v1/" << "api/v1/";
        QTest::addRow("leading slash") << "/api/v1" << "api/v1/";
        QTest::addRow("bare") << "api/v1" << "api/v1/";
        QTest::addRow("many slashes") << "//api/v2//" << "api/v2/";
        QTest::addRow("root") << "/" << "";
        QTest::addRow("empty") << "" << "";
        // clang-format on
    }

    void apiPrefix()
    {
        QFETCH(QString, configured);
        QFETCH(QString, prefix);
        QCOMPARE(corvana::apiPrefix(configured), prefix);
    }

    // The routes in the tests below are registered under /api/v1/, so they would no longer match
    // if this default changed.
    void apiPrefixFromConfigDefaultsToV1() { QCOMPARE(corvana::apiPrefix(), QStringLiteral("api/v1/")); }

    // The first dotted number in the system text is taken and the rest dropped: "6.1.0-18-amd64"
    // gives 6.1.0, and "Version 11.4 (Build 20F71)" gives 11.4 without looking at the build. A
    // text without a number is used whole. The word "windows" is there whatever the system text
    // says.
    void userAgentText_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("agent");
        // clang-format off
        QTest::addRow("windows build") << "10.0.19045" << "tamsu666/v1.2.3 windows 10.0.19045";
        QTest::addRow("linux kernel") << "6.1.0-18-amd64" << "tamsu666/v1.2.3 windows 6.1.0";
        QTest::addRow("two parts") << "Version 11.4 (Build 20F71)" << "tamsu666/v1.2.3 windows 11.4";
        QTest::addRow("no number") << "rolling" << "tamsu666/v1.2.3 windows rolling";
        // clang-format on
    }

    void userAgentText()
    {
        QFETCH(QString, os);
        QFETCH(QString, agent);
        QCOMPARE(corvana::userAgentText(QStringLiteral("tamsu666"), QStringLiteral("1.2.3"), os), agent);
    }

    void userAgentIsCachedAndSent()
    {
        const QString first = await(buildUserAgent());
        // The version is joined in by the compiler, so CORVANA_VERSION must be a string literal.
        // Only the start is compared because the end depends on the machine.
        QVERIFY(first.startsWith(QStringLiteral("tamsu666/v" CORVANA_VERSION " windows ")));
        const QString second = await(buildUserAgent());
        QCOMPARE(second, first);
        m_server.respond(QStringLiteral("/api/v1/ua"), 200, "{}");
        await(setup()->get(QStringLiteral("ua")));
        QCOMPARE(m_server.lastRequest().header("user-agent"), first.toUtf8());
    }

    void notActivatedFailsWithoutHttpKind()
    {
        // init() made the panel access but nothing has activated it. Asking for the client throws
        // instead of returning a null pointer, and as the error says nothing about HTTP, its
        // message is the caller's fallback.
        QVERIFY_THROWS_EXCEPTION(NotActivatedError, (void)m_access->client());
        try {
            (void)m_access->client();
        } catch (const std::exception &error) {
            QCOMPARE(corvana::extractErrorMessage(error, QStringLiteral("fallback")), QStringLiteral("fallback"));
        }
    }

    // The content type decides first: JSON types, including text/json and the +json suffix, are
    // parsed, and the rest becomes a JSON string. A dump shows the difference: {"a":1} sent as
    // text/plain comes out in quotes with its inner quotes escaped.
    void decodeBody_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("decoded"); // dump of the value
        // clang-format off
        QTest::addRow("json") << QByteArray("{\"a\":1}") << "application/json" << "{\"a\":1}";
        QTest::addRow("json charset") << QByteArray("[1]") << "application/json; charset=utf-8" << "[1]";
        QTest::addRow("text/json") << QByteArray("true") << "text/json" << "true";
        QTest::addRow("suffix +json") << QByteArray("{\"b\":2}") << "application/vnd.api+json" << "{\"b\":2}";
        QTest::addRow("plain text stays text") << QByteArray("{\"a\":1}") << "text/plain" << "\"{\\\"a\\\":1}\"";
        QTest::addRow("html") << QByteArray("<p>hi</p>") << "text/html" << "\"<p>hi</p>\"";
        // A body that claims to be JSON but does not parse is kept as text instead of throwing, so
        // callers must expect a string even under a JSON content type.
        QTest::addRow("broken json is text") << QByteArray("{oops") << "application/json" << "\"{oops\"";
        QTest::addRow("no type") << QByteArray("ok") << "" << "\"ok\"";
        // clang-format on
    }

    void decodeBody()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, contentType);
        QFETCH(QString, decoded);
        QCOMPARE(QString::fromStdString(ApiClient::decodeBody(body, contentType).dump()), decoded);
    }

    void extractData()
    {
        QCOMPARE(corvana::extractData(ApiResponse{200, json::parse("{\"data\":{\"x\":1}}")}).value(),
            json::parse("{\"x\":1}"));
        // A null under "data" is a value, while a missing "data" key is no value at all.
        // listData() treats the two differently as well.
        QCOMPARE(corvana::extractData(ApiResponse{200, json::parse("{\"data\":null}")}).value(), json(nullptr));
        QVERIFY(!corvana::extractData(ApiResponse{200, json::parse("{\"message\":\"x\"}")}));
        // Calling json(...) on a text makes a JSON string, whereas json::parse() would make the
        // object.
        QVERIFY(!corvana::extractData(ApiResponse{200, json("{\"data\":1}")})); // text is not decoded
        QVERIFY(!corvana::extractData(ApiResponse{200, json::parse("[1]")}));
    }

    // A list request's answer either holds a list or is a failure; an HTML page or a cut-off
    // document the server sent with 200 must never read as "nothing here".
    void listData_data()
    {
        QTest::addColumn<QString>("body"); // JSON of ApiResponse::body
        QTest::addColumn<QString>("list"); // empty: throws PanelListError

        // clang-format off
        QTest::addRow("array") << "{\"data\":[{\"id\":1}]}" << "[{\"id\":1}]";
        QTest::addRow("empty array") << "{\"data\":[]}" << "[]";
        // Null counts as an empty list, but a missing "data" key, an object or a number is a
        // failure.
        QTest::addRow("null is no entries") << "{\"data\":null}" << "[]";
        QTest::addRow("object") << "{\"data\":{\"id\":1}}" << "";
        QTest::addRow("number") << "{\"data\":0}" << "";
        QTest::addRow("no data") << "{\"status\":\"success\"}" << "";
        // The column itself is parsed as JSON, so the outer quotes turn this row into a string
        // body, the form decodeBody() gives to a page or a broken document.
        QTest::addRow("html page kept as text") << "\"<html><body>Bad gateway</body></html>\"" << "";
        QTest::addRow("cut-off document kept as text") << "\"{\\\"data\\\":[{\\\"id\\\"\"" << "";
        QTest::addRow("bare array") << "[1]" << "";
        // clang-format on
    }

    void listData()
    {
        QFETCH(QString, body);
        QFETCH(QString, list);
        const ApiResponse response{200, json::parse(body.toStdString())};
        // The empty list is written "[]", which is not an empty text, so those rows still go to
        // the comparison below.
        if (list.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(PanelListError, corvana::listData(response));
        } else {
            QCOMPARE(QString::fromStdString(corvana::listData(response).dump()), list);
        }
    }

    // The rows fix an order of choice: a message text from the panel that is not blank, then the
    // wording for a timeout or a failed connection, then the caller's fallback.
    void extractErrorMessage_data()
    {
        using K = HttpError::Kind;
        QTest::addColumn<std::shared_ptr<std::exception>>("error");
        QTest::addColumn<QString>("message");
        const QString timeout = QStringLiteral("The request timed out. Please check your connection and try again.");
        const QString unreachable = QStringLiteral("Can't reach the server. Please check your network.");
        // Returns the base pointer because the type streamed into a row must be exactly the type
        // of its column.
        const auto http = [](K kind, std::optional<HttpResponse> r = std::nullopt) {
            return std::shared_ptr<std::exception>(
                std::make_shared<HttpError>(kind, QStringLiteral("x"), std::move(r)));
        };
        QTest::addRow("not an http failure")
            << std::shared_ptr<std::exception>(std::make_shared<std::runtime_error>("x")) << "fallback";
        QTest::addRow("panel message") << http(K::BadResponse, jsonAnswer(400, "{\"message\":\"Wrong password\"}"))
                                       << "Wrong password";
        QTest::addRow("numeric message") << http(K::BadResponse, jsonAnswer(500, "{\"message\":42}")) << "fallback";
        QTest::addRow("empty message") << http(K::BadResponse, jsonAnswer(400, "{\"message\":\"\"}")) << "fallback";
        // A message of only spaces and line breaks counts as none, so the kind of failure decides
        // although the server did answer.
        QTest::addRow("blank message, timed out")
            << http(K::ReceiveTimeout, jsonAnswer(504, "{\"message\":\" \\n\"}")) << timeout;
        QTest::addRow("empty message, unreachable")
            << http(K::ConnectionError, jsonAnswer(502, "{\"message\":\"\"}")) << unreachable;
        // The same JSON labelled text/html is read as a string, which has no "message" member to
        // look up.
        QTest::addRow("message in text body")
            << http(K::BadResponse, jsonAnswer(400, "{\"message\":\"m\"}", "text/html")) << "fallback";
        QTest::addRow("connect timeout") << http(K::ConnectionTimeout) << timeout;
        QTest::addRow("send timeout") << http(K::SendTimeout) << timeout;
        QTest::addRow("receive timeout") << http(K::ReceiveTimeout) << timeout;
        QTest::addRow("connection error") << http(K::ConnectionError) << unreachable;
        QTest::addRow("other") << http(K::Other) << "fallback";
        // Here the body is a JSON string that merely contains JSON. It is not parsed a second
        // time, so the message inside is not found.
        QTest::addRow("encrypted error body stays text") << std::shared_ptr<std::exception>(std::make_shared<ApiError>(
            HttpError(K::BadResponse, QStringLiteral("x")), ApiResponse{400, json("{\"message\":\"m\"}")}))
                                                         << "fallback";
    }

    void extractErrorMessage()
    {
        QFETCH(std::shared_ptr<std::exception>, error);
        QFETCH(QString, message);
        // Passing the object by reference keeps its real type, so the function can still tell HTTP
        // failures from other exceptions.
        QCOMPARE(corvana::extractErrorMessage(*error, QStringLiteral("fallback")), message);
    }

    // Takes the messages from failures that really happened, one answered with 400 and one where
    // no connection was made, and passes them on as exception pointers.
    void extractErrorMessageFromRealFailures()
    {
        m_server.respond(QStringLiteral("/api/v1/passport/auth/login"), 400, "{\"message\":\"Bad credentials\"}");
        const auto client = setup();
        std::exception_ptr failure;
        try {
            await(client->post(QStringLiteral("passport/auth/login"), json{{"email", "a@b.c"}}));
        } catch (...) {
            // The captured pointer keeps the exception alive after the catch block has ended.
            failure = std::current_exception();
        }
        QCOMPARE(corvana::extractErrorMessage(failure, QStringLiteral("fallback")), QStringLiteral("Bad credentials"));

        ApiClientOptions options;
        // Made directly and not through m_access, since this client must point at a port where
        // nothing answers.
        const auto refused
            = setupApiClient(QStringLiteral("http://127.0.0.1:%1").arg(LocalHttpServer::refusingPort()), options);
        try {
            await(refused->get(QStringLiteral("user/info")));
            QFAIL("a refused connection must fail");
        } catch (...) {
            failure = std::current_exception();
        }
        QCOMPARE(corvana::extractErrorMessage(failure, QStringLiteral("fallback")),
            QStringLiteral("Can't reach the server. Please check your network."));
    }

    // One client is used for all three requests; only the session changes between them. A client
    // that copied the token when it was made would fail the second and third check.
    void authorizationFollowsTheSessionAtSendTime()
    {
        m_server.respond(QStringLiteral("/api/v1/user/info"), 200, "{\"data\":{}}");
        const auto client = setup();

        await(client->get(QStringLiteral("user/info")));
        QVERIFY(!m_server.lastRequest().hasHeader("Authorization"));

        await(m_session->saveAuthToken(QStringLiteral("Bearer-less token 42")));
        await(client->get(QStringLiteral("user/info")));
        // The token is sent exactly as it was saved, with no "Bearer " put in front. A scheme the
        // panel expects has to be part of the token.
        QCOMPARE(m_server.lastRequest().header("Authorization"), QByteArray("Bearer-less token 42"));

        await(m_session->logout());
        await(client->get(QStringLiteral("user/info")));
        QVERIFY(!m_server.lastRequest().hasHeader("Authorization"));
    }

    void tokenPersistsInAnOwnerOnlyFile()
    {
        await(m_session->saveAuthToken(QStringLiteral("tok-1")));
        Session restarted(std::make_shared<PreferenceTokenStore>(*m_prefs));
        // A new session holds nothing until getAuthToken() has read the store. As setup() sends
        // only the held token, that read has to come before the first request that needs a login.
        QCOMPARE(restarted.heldToken(), std::nullopt);
        QCOMPARE(await(restarted.getAuthToken()), std::optional<QString>(QStringLiteral("tok-1")));
        // Masks out everything but the read bits of group and others; both must be off because the
        // token is in this file as plain text.
        QCOMPARE(QFile::permissions(m_prefs->filePath()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());

        await(restarted.logout());
        // A third session is needed: the one that logged out could answer from memory, while this
        // one must go to the store.
        Session afterLogout(std::make_shared<PreferenceTokenStore>(*m_prefs));
        QCOMPARE(await(afterLogout.getAuthToken()), std::nullopt);
    }

    // Once a session holds a token it does not look at the store again, so a change made directly
    // in the settings goes unseen.
    void memoryTokenIsAuthoritativeOnceRead()
    {
        await(m_session->saveAuthToken(QStringLiteral("held")));
        m_prefs->settings().setValue(QStringLiteral("auth_token"), QStringLiteral("changed behind our back"));
        QCOMPARE(await(m_session->getAuthToken()), std::optional<QString>(QStringLiteral("held")));
    }

    void keychainStoreRoundTrip()
    {
        // Uses the platform keychain where one answers, the owner-only preference otherwise.
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("kc.ini")));
        KeychainTokenStore store(prefs, std::make_shared<QtKeychainAccess>(QStringLiteral("CorvanaTest")));
        await(store.write(QStringLiteral("kc-token")));
        QCOMPARE(await(store.read()), std::optional<QString>(QStringLiteral("kc-token")));
        // Holds on both kinds of machine: the plain copy exists exactly when the store has fallen
        // back to the file.
        QCOMPARE(prefs.settings().contains(QStringLiteral("auth_token")), store.usingFallback());
        await(store.remove());
        QCOMPARE(await(store.read()), std::nullopt);
        QVERIFY(!prefs.settings().contains(QStringLiteral("auth_token")));
    }

    // Where a saved token ends up, for each kind of keychain; "<none>" is no plain copy.
    void keychainStoreSaves_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("plainBefore");
        QTest::addColumn<QString>("plainAfter");
        QTest::addColumn<QString>("keychainAfter");
        QTest::addColumn<QString>("afterRestart");
        // clang-format off
        QTest::addRow("keychain works") << "works" << "<none>" << "<none>" << "new" << "new";
        QTest::addRow("works, stale plain copy removed") << "works" << "old" << "<none>" << "new" << "new";
        QTest::addRow("no keychain service: the file") << "none" << "<none>" << "new" << "<none>" << "new";
        // A locked keychain does not send the token to the file. It lives in memory for this run,
        // and after a restart the user is logged out.
        QTest::addRow("locked: memory only") << "locked" << "<none>" << "<none>" << "<none>" << "<none>";
        // The old plain copy goes even though the new token could not be stored; otherwise a
        // restart would bring back "old", a token that has already been replaced.
        QTest::addRow("locked: stale plain copy removed") << "locked" << "old" << "<none>" << "<none>" << "<none>";
        // clang-format on
    }

    void keychainStoreSaves()
    {
        QFETCH(QString, mode);
        QFETCH(QString, plainBefore);
        QFETCH(QString, plainAfter);
        QFETCH(QString, keychainAfter);
        QFETCH(QString, afterRestart);
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("kc.ini")));
        // The marker stands for a missing key, so the key is left out instead of being set to this
        // text.
        if (plainBefore != u"<none>")
            prefs.settings().setValue(QStringLiteral("auth_token"), plainBefore);
        auto keychain = std::make_shared<ScriptedKeychain>();
        keychain->mode = mode;

        Session session(std::make_shared<KeychainTokenStore>(prefs, keychain));
        await(session.saveAuthToken(QStringLiteral("new")));
        // True in every mode: the running session keeps the token even when nothing could store
        // it.
        QCOMPARE(session.heldToken(), std::optional<QString>(QStringLiteral("new")));
        QCOMPARE(plainToken(prefs), plainAfter);
        QCOMPARE(keychain->entry.value_or(QStringLiteral("<none>")), keychainAfter);

        // A new session and a new store over the same file and keychain play the part of a
        // restart, as only those two outlast a run.
        Session restarted(std::make_shared<KeychainTokenStore>(prefs, keychain));
        QCOMPARE(await(restarted.getAuthToken()).value_or(QStringLiteral("<none>")), afterRestart);
    }

    // The first read of a run: a plain copy an earlier run left in the file.
    void keychainStoreReadsAtStart_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("plainBefore");
        QTest::addColumn<QString>("keychainBefore");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("plainAfter");
        QTest::addColumn<QString>("keychainAfter");
        QTest::addRow("plain copy moves into the keychain")
            // clang-format off
            << "works" << "plain" << "<none>" << "plain" << "<none>" << "plain";
        // With both present the keychain wins: "kept" is returned, "plain" is deleted and is not
        // copied over the entry.
        QTest::addRow("keychain entry wins, plain copy removed")
            << "works" << "plain" << "kept" << "kept" << "<none>" << "kept";
        QTest::addRow("nothing anywhere") << "works" << "<none>" << "<none>" << "<none>" << "<none>" << "<none>";
        QTest::addRow("no keychain service reads the file")
            << "none" << "plain" << "<none>" << "plain" << "plain" << "<none>";
        // Reading with a locked keychain leaves the plain copy in place, unlike saving, which
        // removes it. Here it is still the current token and the only copy, so deleting it would
        // lose the login.
        QTest::addRow("locked keeps the plain copy for later")
            << "locked" << "plain" << "<none>" << "plain" << "plain" << "<none>";
        // clang-format on
    }

    void keychainStoreReadsAtStart()
    {
        QFETCH(QString, mode);
        QFETCH(QString, plainBefore);
        QFETCH(QString, keychainBefore);
        QFETCH(QString, read);
        QFETCH(QString, plainAfter);
        QFETCH(QString, keychainAfter);
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("kc.ini")));
        if (plainBefore != u"<none>")
            prefs.settings().setValue(QStringLiteral("auth_token"), plainBefore);
        auto keychain = std::make_shared<ScriptedKeychain>();
        keychain->mode = mode;
        if (keychainBefore != u"<none>")
            keychain->entry = keychainBefore;

        Session session(std::make_shared<KeychainTokenStore>(prefs, keychain));
        // The read comes first because it is what moves or deletes the plain copy; the two checks
        // after it look at the result.
        QCOMPARE(await(session.getAuthToken()).value_or(QStringLiteral("<none>")), read);
        QCOMPARE(plainToken(prefs), plainAfter);
        QCOMPARE(keychain->entry.value_or(QStringLiteral("<none>")), keychainAfter);
    }

    // Only a definite absence of any keychain service lets the token go to the file.
    void keychainOutcomes_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<bool>("serviceAbsent");
        QTest::addColumn<int>("status");
        // clang-format off
        QTest::addRow("answered") << int(QKeychain::NoError) << false << false << int(KeychainReply::Ok);
        QTest::addRow("no such entry") << int(QKeychain::EntryNotFound) << false << false << int(KeychainReply::NotFound);
        QTest::addRow("no backend") << int(QKeychain::NoBackendAvailable) << false << false << int(KeychainReply::NoService);
        QTest::addRow("not implemented") << int(QKeychain::NotImplemented) << false << false << int(KeychainReply::NoService);
        QTest::addRow("generic error, no service on the bus") << int(QKeychain::OtherError) << false << true << int(KeychainReply::NoService);
        QTest::addRow("generic error, a service on the bus") << int(QKeychain::OtherError) << false << false << int(KeychainReply::Failed);
        QTest::addRow("locked") << int(QKeychain::AccessDenied) << false << false << int(KeychainReply::Failed);
        QTest::addRow("prompt dismissed") << int(QKeychain::AccessDeniedByUser) << false << false << int(KeychainReply::Failed);
        QTest::addRow("no answer in time") << int(QKeychain::OtherError) << true << false << int(KeychainReply::Failed);
        QTest::addRow("no answer in time, no service seen") << int(QKeychain::OtherError) << true << true << int(KeychainReply::Failed);
        // clang-format on
    }

    void keychainOutcomes()
    {
        QFETCH(int, error);
        QFETCH(bool, timedOut);
        QFETCH(bool, serviceAbsent);
        QFETCH(int, status);
        QCOMPARE(int(keychainStatusFor(error, timedOut, serviceAbsent)), status);
    }

    // The real QtKeychain on a session without a keychain service answers with its generic
    // error: the file only when the bus confirms there is no service.
    void qtKeychainWithoutAService_data()
    {
        QTest::addColumn<bool>("serviceAbsent");
        QTest::addColumn<QString>("plainAfter");
        QTest::addColumn<bool>("fallback");
        QTest::addRow("bus has no keychain service: the file") << true << "t" << true;
        QTest::addRow("a service that fails: memory only") << false << "<none>" << false;
    }

    void qtKeychainWithoutAService()
    {
        if (!keychainServiceAbsent())
            QSKIP("this session has a keychain service");
        QFETCH(bool, serviceAbsent);
        QFETCH(QString, plainAfter);
        QFETCH(bool, fallback);
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("kc.ini")));
        KeychainTokenStore store(prefs,
            std::make_shared<QtKeychainAccess>(
                QStringLiteral("CorvanaTest"), QStringLiteral("auth_token"), [=] { return serviceAbsent; }));
        await(store.write(QStringLiteral("t")));
        QCOMPARE(plainToken(prefs), plainAfter);
        QCOMPARE(store.usingFallback(), fallback);
    }

    // A keychain that keeps refusing: memory only, said once however often the token is saved.
    void memoryOnlyIsSaidOnce()
    {
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("kc.ini")));
        auto keychain = std::make_shared<ScriptedKeychain>();
        keychain->mode = QStringLiteral("locked");
        int notices = 0;
        Session session(std::make_shared<KeychainTokenStore>(prefs, keychain, [&] { ++notices; }));
        LogBuffer::instance().clear();
        await(session.saveAuthToken(QStringLiteral("first")));
        await(session.saveAuthToken(QStringLiteral("second")));
        QCOMPARE(notices, 1);
        QCOMPARE(keychain->writes, 2);
        QCOMPARE(plainToken(prefs), QStringLiteral("<none>"));
        QCOMPARE(session.heldToken(), std::optional<QString>(QStringLiteral("second")));
        QStringList said;
        for (const LogEntry &entry : LogBuffer::instance().entries()) {
            if (entry.message.contains(QStringLiteral("kept in memory for this run only")))
                said << entry.message;
        }
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().endsWith(QStringLiteral("scripted refusal")), qPrintable(said.first()));
    }

    void keychainStoreUnlockedLaterTakesOver()
    {
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("kc.ini")));
        auto keychain = std::make_shared<ScriptedKeychain>();
        keychain->mode = QStringLiteral("locked");
        // The pointer is kept beside the session so that the test can ask the store itself whether
        // it fell back.
        auto store = std::make_shared<KeychainTokenStore>(prefs, keychain);
        Session session(store);
        await(session.saveAuthToken(QStringLiteral("first")));
        QVERIFY(!store->usingFallback()); // a locked keychain is no reason to use the file
        QCOMPARE(plainToken(prefs), QStringLiteral("<none>"));

        // The refusal is not remembered: the next save tries the keychain again with the same
        // session and store.
        keychain->mode = QStringLiteral("works");
        await(session.saveAuthToken(QStringLiteral("second")));
        QCOMPARE(keychain->entry, std::optional<QString>(QStringLiteral("second")));

        await(session.logout());
        QCOMPARE(keychain->entry, std::nullopt);
        QCOMPARE(plainToken(prefs), QStringLiteral("<none>"));
    }

    void checkLogin_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<int>("requests");
        QTest::addRow("accepted") << "tok" << 200 << true << 1;
        QTest::addRow("expired") << "tok" << 401 << false << 1;
        QTest::addRow("server error") << "tok" << 500 << false << 1;
        // The server would answer 200, so a false result together with zero requests shows that
        // without a token the check ends before anything is sent.
        QTest::addRow("no token") << "" << 200 << false << 0;
    }

    void checkLogin()
    {
        QFETCH(QString, token);
        QFETCH(int, status);
        QFETCH(bool, loggedIn);
        QFETCH(int, requests);
        m_server.respond(QStringLiteral("/api/v1/user/info"), status, "{\"message\":\"x\"}");
        // Called for its effect on m_access, which checkLogin() uses; the returned client is not
        // needed.
        setup();
        if (!token.isEmpty())
            await(m_session->saveAuthToken(token));
        // The server keeps the requests of earlier tests and rows, so only the difference counts.
        const auto before = m_server.requests().size();
        QCOMPARE(await(m_access->checkLogin()), loggedIn);
        QCOMPARE(m_server.requests().size() - before, requests);
    }

    // There is a token but no client was activated. The check answers false here and does not let
    // the NotActivatedError from client() through.
    void checkLoginWithoutClientIsFalse()
    {
        await(m_session->saveAuthToken(QStringLiteral("tok")));
        QCOMPARE(await(m_access->checkLogin()), false);
    }

    void encryptedPostSendsCiphertext()
    {
        m_server.respond(QStringLiteral("/api/v1/user/update"), 200, "{}");
        const auto client = setup(true, kSecret);
        QVERIFY(client->encrypts());
        const json body = {{"remind_expire", 1}, {"remind_traffic", 0}};
        await(client->post(QStringLiteral("user/update"), body));

        const auto sent = m_server.lastRequest();
        QCOMPARE(sent.header("Content-Type"), QByteArray("text/plain"));
        QVERIFY(!sent.body.contains("remind_expire"));
        // Comparing the text exactly works because the json alias is ordered: members are written
        // in the order they were added, not sorted by name.
        QCOMPARE(CryptoHelper::decrypt(QString::fromUtf8(sent.body), kSecret), QString::fromStdString(body.dump()));
    }

    // Encryption covers only the body. The query stays readable, and the space in "T 1" shows that
    // the value survives URL encoding. With no body there is no content type either.
    void encryptedGetKeepsQueryReadable()
    {
        m_server.respond(QStringLiteral("/api/v1/user/order/detail"), 200, "{}");
        await(setup(true, kSecret)
                  ->get(QStringLiteral("user/order/detail"), {{QStringLiteral("trade_no"), QStringLiteral("T 1")}}));
        const auto sent = m_server.lastRequest();
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.query.queryItemValue(QStringLiteral("trade_no"), QUrl::FullyDecoded), QStringLiteral("T 1"));
        QVERIFY(sent.body.isEmpty());
        QVERIFY(!sent.hasHeader("Content-Type"));
    }

    void encryptedAnswersAreDecryptedOnSuccessOnly_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("body"); // dump of the value the caller sees
        const QByteArray cipher = CryptoHelper::encrypt(QStringLiteral("{\"data\":{\"id\":7}}"), kSecret).toUtf8();
        QTest::addRow("ciphertext") << 200 << cipher << "{\"data\":{\"id\":7}}";
        // A successful answer that is not ciphertext is still accepted and parsed, so a panel may
        // answer in plain JSON to a client that encrypts.
        QTest::addRow("plain json passes through") << 200 << QByteArray("{\"data\":1}") << "{\"data\":1}";
        QTest::addRow("plain text stays text") << 200 << QByteArray("hello") << "\"hello\"";
        QTest::addRow("empty") << 200 << QByteArray() << "\"\"";
        // An error body is neither decrypted nor parsed, whatever its content type says, and
        // reaches the caller as a JSON string.
        QTest::addRow("error left as is")
            << 400 << QByteArray("{\"message\":\"m\"}") << "\"{\\\"message\\\":\\\"m\\\"}\"";
    }

    void encryptedAnswersAreDecryptedOnSuccessOnly()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, body);
        m_server.respond(QStringLiteral("/api/v1/user/info"), status, answer, "application/json");
        const auto client = setup(true, kSecret);
        ApiResponse response;
        // A 400 arrives as an exception and a 200 as a return value. Taking the response out of
        // the error lets both end in the same checks.
        try {
            response = await(client->get(QStringLiteral("user/info")));
        } catch (const ApiError &error) {
            QVERIFY(error.apiResponse());
            response = *error.apiResponse();
            // The body is text here, so the "m" inside it is not found as a message.
            QCOMPARE(corvana::extractErrorMessage(error, QStringLiteral("fallback")), QStringLiteral("fallback"));
        }
        QCOMPARE(response.status, status);
        QCOMPARE(QString::fromStdString(response.body.dump()), body);
    }

    // Asking for encryption is not enough: with an empty secret the client reports that it does
    // not encrypt and sends the body as ordinary JSON.
    void encryptionNeedsASecret()
    {
        m_server.respond(QStringLiteral("/api/v1/user/update"), 200, "{}");
        const auto client = setup(true, QString());
        QVERIFY(!client->encrypts());
        await(client->post(QStringLiteral("user/update"), json{{"a", 1}}));
        QCOMPARE(m_server.lastRequest().header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(m_server.lastRequest().body, QByteArray("{\"a\":1}"));
    }

    void replacedClientFinishesItsCalls()
    {
        LocalHttpServer::Route slow;
        slow.body = "{\"data\":\"old\"}";
        // The delay keeps the answer from coming before the client has been replaced.
        slow.delayMs = 200;
        m_server.route(QStringLiteral("/api/v1/slow"), slow);
        // The pointer returned by setup() is gone at the end of this statement, which leaves the
        // client to m_access and to the running call.
        auto task = setup()->get(QStringLiteral("slow"));
        // Now m_access holds the new client, so the old call must itself keep alive what it needs
        // until its answer is in. The new address is never requested.
        const auto replacement = m_access->activate(QStringLiteral("http://127.0.0.1:1"), ApiClientOptions{});
        QCOMPARE(m_access->client(), replacement);
        QCOMPARE(await(std::move(task)).body, json::parse("{\"data\":\"old\"}"));
    }
};

// Provides a main() with an event loop but no display. The moc output is included after it because
// the class with Q_OBJECT is declared in a source file and must be complete at that point.
QTEST_GUILESS_MAIN(TestRequest)
#include "tst_request.moc"
