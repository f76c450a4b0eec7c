// The update checker against real peers: a scripted HTTP server for the custom version
// document and corvana-mock-panel processes for the panel's version endpoint.

#include "base/app_logger.h"
#include "base/preferences.h"
#include "services/crypto_helper.h"
#include "services/panel_access.h"
#include "services/request.h"
#include "services/session.h"
#include "services/toast.h"
#include "services/update_checker.h"
#include "support/local_http_server.h"
#include "support/localized_prefs.h"
#include "support/mock_panel_process.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace corvana;
using corvana::test::LocalHttpServer;
using json = nlohmann::ordered_json;

namespace {

// Set as the application's version in initTestCase(), so it is what the checker compares with.
// Against it the test data counts 0.9.0 as older and 1.2.0 as newer.
const QString kAppVersion = QStringLiteral("1.0.0");
// The demo account's subscription token in the mock panel's seed.
const QString kDemoToken = QStringLiteral("5f2c8e1a9b7d4c3e");
// The default address of versionDocument(), whichever version that document names. Tests only
// compare it as text; nothing is downloaded.
const QString kDownload = QStringLiteral("https://corvana.test/download/Corvana-1.2.0-setup.exe");

// One running corvana-mock-panel, with its control endpoints.
class MockPanel : public test::MockPanelProcess
{
public:
    // A control endpoint of the mock; its status.
    int control(const QByteArray &method, const QString &path, const QByteArray &body = {})
    {
        // Control calls use a client of their own, so they leave no trace in the panel client that
        // the checker works with.
        HttpRequest request;
        request.method = method;
        request.url = QUrl(base() + path);
        request.body = body;
        // A call without a body, such as the reset, goes out without a content type.
        if (!body.isEmpty())
            request.headers.append(HttpHeader("Content-Type", "application/json"));
        try {
            return test::await(m_http.send(std::move(request))).status;
        } catch (const HttpError &error) {
            // An error status still arrives as that status, while a request that got no response
            // gives -1. Neither equals the 200 that callers compare with.
            return error.response() ? error.response()->status : -1;
        }
    }

    // The panels outlive the single tests, so a test starts here to drop the faults and version
    // changes an earlier one left behind.
    void reset() { QCOMPARE(control("POST", QStringLiteral("/__mock/reset")), 200); }

private:
    HttpClient m_http;
};

// Builds the version document in the form a custom address serves it. The panel endpoint wraps the
// same object in "data", which callers add themselves.
QByteArray versionDocument(const QString &version, const QString &url = kDownload)
{
    json document = json::object();
    document["windows_version"] = version.toStdString();
    document["windows_download_url"] = url.toStdString();
    // A higher version for another system. It must not influence the result, and picking it up
    // would show at once in the expected versions.
    document["macos_version"] = "9.9.9";
    return QByteArray::fromStdString(document.dump());
}

// The checker of a Windows build: the version document's installers are for it.
UpdateSources windowsBuild(const QString &updateUrl = {})
{
    // The platform is fixed so that results don't depend on the machine running the tests. An
    // empty updateUrl makes the checker ask the panel instead of a custom address.
    UpdateSources sources;
    sources.updateUrl = updateUrl;
    sources.platform = QStringLiteral("windows");
    return sources;
}

// Records what the application asked the desktop to open instead of starting a browser.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // In the order of opening; emptied before each test.
    QList<QUrl> opened;
public slots:
    // A slot, because QDesktopServices calls its handlers by method name.
    void open(const QUrl &url) { opened << url; }
};

} // namespace

// The mock panels, the texts and the URL handlers live for the whole run, while the panel access,
// the log and the recorded messages start afresh for each test. Checkers are locals built on the
// current panel access and must not outlive their test.
class TestUpdateChecker : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::LocalizedPrefs> m_fixture;
    // Has no client until a test calls activate(), a state that the test without a panel client
    // relies on.
    std::unique_ptr<PanelAccess> m_access;
    // The messages the checker under test asks the window to show.
    std::unique_ptr<QSignalSpy> m_toasts;
    // One process for each dialect, started once. Tests choose between them through panel().
    std::unique_ptr<MockPanel> m_xboard;
    std::unique_ptr<MockPanel> m_v2board;
    UrlRecorder m_urls;

    // The message signal carries the kind first and the text second. Without a spy or a message
    // the result is an empty string.
    QString lastToast() const
    {
        return !m_toasts || m_toasts->isEmpty() ? QString() : m_toasts->last().at(1).toString();
    }
    // The value -1 means that no message came.
    int lastToastKind() const { return !m_toasts || m_toasts->isEmpty() ? -1 : m_toasts->last().at(0).toInt(); }
    QString text(const char *key) const { return m_fixture->text(QString::fromLatin1(key)); }
    // Call this before starting a check, since messages sent earlier aren't recorded. Tests that
    // read m_toasts directly depend on it, because init() leaves the pointer null.
    void watch(UpdateChecker &checker)
    {
        m_toasts = std::make_unique<QSignalSpy>(&checker, &UpdateChecker::showMessage);
    }
    // Everything logged since init() cleared the buffer, so a match belongs to the current test or
    // row.
    static QString log() { return LogBuffer::instance().exportText(); }

    // Every dialect other than v2board gets the XBoard panel.
    MockPanel &panel(const QString &dialect) { return dialect == QLatin1String("v2board") ? *m_v2board : *m_xboard; }

private slots:
    void initTestCase()
    {
        // The checker reports this as the current version, so it has to be set before the first
        // check.
        QCoreApplication::setApplicationVersion(kAppVersion);
        // Toasts carry real texts, so arguments such as the version are seen filled in.
        m_fixture = std::make_unique<test::LocalizedPrefs>();
        // The handlers catch more than web addresses. If a file, mail or script address were
        // passed on, it would land in the recorder and fail the test instead of reaching the
        // desktop.
        for (const char *scheme : {"http", "https", "file", "mailto", "javascript"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_urls, "open");

        m_xboard = std::make_unique<MockPanel>();
        m_v2board = std::make_unique<MockPanel>();
        // Started without arguments, the mock speaks its default dialect; the other panel is
        // switched by an option.
        QVERIFY(m_xboard->start({}));
        QVERIFY(m_v2board->start({QStringLiteral("--dialect"), QStringLiteral("v2board")}));
    }

    void cleanupTestCase()
    {
        // URL handlers are registered for the whole process and by scheme, so the list must match
        // the one in initTestCase().
        for (const char *scheme : {"http", "https", "file", "mailto", "javascript"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        m_fixture.reset();
    }

    // Qt Test calls this before each test and each data row, so rows can't see one another's
    // messages, opened addresses or log lines.
    void init()
    {
        m_toasts.reset();
        m_urls.opened.clear();
        LogBuffer::instance().clear();
        // A new access also drops the client a previous test had activated.
        m_access = std::make_unique<PanelAccess>(std::make_shared<Session>(std::make_shared<MemoryTokenStore>()));
    }

    // Only the first three pieces count, each read as a whole number, and whatever can't be read
    // becomes 0. The rows take these rules one by one.
    void needsUpdate_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("update");
        // clang-format off
        QTest::addRow("pieces compare as numbers") << "1.2.10" << "1.2.9" << false;
        // As text, "10" would sort before "9"; as numbers, 10 is greater, so this is an update.
        QTest::addRow("numbers, other way") << "1.2.9" << "1.2.10" << true;
        QTest::addRow("missing piece is 0, equal") << "1.2" << "1.2.0" << false;
        // "1.2" is read as 1.2.0, which is below 1.2.1.
        QTest::addRow("missing piece is 0, newer") << "1.2" << "1.2.1" << true;
        QTest::addRow("build part ignored") << "1.2.3+45" << "1.2.3" << false;
        // What follows the plus sign is dropped, so both sides are 1.2.3.
        QTest::addRow("build part ignored, target") << "1.2.3" << "1.2.3+99" << false;
        // The last piece, "0-beta", isn't a number and becomes 0. The result is decided earlier,
        // by 2 against 1.
        QTest::addRow("pre-release piece reads as 0") << "1.9.9" << "2.0.0-beta" << true;
        QTest::addRow("major decides first") << "2.0.0" << "1.9.9" << false;
        // Both sides are 1.2.3 after three pieces; 4 and 9 are not compared.
        QTest::addRow("fourth piece ignored") << "1.2.3.4" << "1.2.3.9" << false;
        // "1.x.3" becomes 1.0.3, which is below 1.0.4.
        QTest::addRow("garbage piece is 0") << "1.x.3" << "1.0.4" << true;
        QTest::addRow("garbage piece equals 0") << "1.x.3" << "1.0.3" << false;
        // "v2" isn't a number, so the current version becomes 0.0.0 and even 1.0.0 looks newer.
        QTest::addRow("letter prefix is garbage") << "v2.0.0" << "1.0.0" << true;
        QTest::addRow("empty current") << "" << "0.0.1" << true;
        // An empty target becomes 0.0.0 and so can't be newer than anything.
        QTest::addRow("empty target") << "1.0.0" << "" << false;
        QTest::addRow("same") << "1.0.0" << "1.0.0" << false;
        // The last piece doesn't fit the integer type and becomes 0, leaving 1.0.0 against 1.0.1.
        QTest::addRow("huge piece overflows to 0") << "1.0.99999999999999999999" << "1.0.1" << true;
        // clang-format on
    }

    // The argument order matters: the installed version comes first, and true means that the
    // second one is newer. Equal versions give false.
    void needsUpdate()
    {
        QFETCH(QString, current);
        QFETCH(QString, target);
        QFETCH(bool, update);
        QCOMPARE(isNewerVersion(current, target), update);
    }

    void offerNeedsBothTexts_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("offered");
        // Plain literals: moc misreads raw strings holding a URL.
        QTest::addRow("both") << QByteArray(
            "{\"windows_version\":\"1.1\",\"windows_download_url\":\"https://x.test/a\"}")
                              << true;
        // A key that is present but empty counts the same as a missing one.
        QTest::addRow("empty version") << QByteArray(
            "{\"windows_version\":\"\",\"windows_download_url\":\"https://x\"}")
                                       << false;
        QTest::addRow("no url") << QByteArray(R"({"windows_version":"1.1"})") << false;
        // The version has to be a JSON string; a number isn't converted.
        QTest::addRow("number version") << QByteArray("{\"windows_version\":2,\"windows_download_url\":\"https://x\"}")
                                        << false;
        QTest::addRow("null url") << QByteArray(R"({"windows_version":"1.1","windows_download_url":null})") << false;
    }

    // An unusable document gives an empty optional and doesn't throw, so a caller has a single
    // case to handle.
    void offerNeedsBothTexts()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, offered);
        QCOMPARE(UpdateOffer::fromDocument(json::parse(document.toStdString())).has_value(), offered);
    }

    // ---- Custom version document ------------------------------------------------------

    void customUrl_data()
    {
        // An empty `logged` means that the row makes no demand on the log beyond the checks common
        // to all rows.
        QTest::addColumn<QString>("secret");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("logged");
        const QByteArray plain = versionDocument(QStringLiteral("1.2.0"));
        // Encrypted with the same secret that the "encrypted" row hands to the checker, so that
        // row covers the way back to the plain document.
        const QByteArray cipher = CryptoHelper::encrypt(QString::fromUtf8(plain), QStringLiteral("s3cret")).toUtf8();
        QTest::addRow("plain, no secret") << "" << 200 << plain << true << "[UpdateChecker] raw response: {";
        // A configured secret doesn't make encryption compulsory: a plain document is still
        // accepted and goes to the log as the decrypted text.
        QTest::addRow("plain, secret set") << "s3cret" << 200 << plain << true << "[UpdateChecker] decrypted: {";
        QTest::addRow("encrypted") << "s3cret" << 200 << cipher << true << "[UpdateChecker] decrypted: {";
        // Without a secret the cipher text is parsed as it stands, and since it isn't JSON it ends
        // like any other failed request.
        QTest::addRow("encrypted, no secret")
            << "" << 200 << cipher << false << "[UpdateChecker] custom update URL request failed: ";
        QTest::addRow("not found") << "" << 404 << plain << false << "";
        QTest::addRow("server error") << "s3cret" << 500 << plain << false << "";
        // The body is a good document, yet only status 200 is accepted, not the whole 2xx range.
        QTest::addRow("2xx but not 200") << "" << 201 << plain << false << "";
        // Valid JSON, so it is logged as a response, but it isn't an object and gives no document.
        QTest::addRow("array") << "" << 200 << QByteArray("[1,2]") << false << "[UpdateChecker] raw response: [1,2]";
        QTest::addRow("not JSON") << "" << 200 << QByteArray("<html>") << false
                                  << "[UpdateChecker] custom update URL request failed: ";
    }

    void customUrl()
    {
        QFETCH(QString, secret);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, found);
        QFETCH(QString, logged);
        LocalHttpServer server;
        QVERIFY(server.start());
        // Served as plain text on purpose: the document is recognised by its content, not by its
        // content type.
        server.respond(QStringLiteral("/version.json"), status, body, "text/plain");
        UpdateChecker checker(*m_access, windowsBuild());
        watch(checker);
        // await() runs the event loop until the task is done, so the server in this process can
        // answer meanwhile.
        const auto document
            = test::await(checker.fetchFromCustomUrl(server.url(QStringLiteral("version.json")).toString(), secret));

        QCOMPARE(document.has_value(), found);
        if (found) {
            QCOMPARE((*document)["windows_version"], "1.2.0");
            QCOMPARE((*document)["windows_download_url"], kDownload.toStdString());
        }
        if (!logged.isEmpty())
            QVERIFY2(log().contains(logged), qPrintable(log()));
        // The body of an answer with another status must not be logged as a response.
        if (status != 200)
            QVERIFY2(!log().contains(QStringLiteral("[UpdateChecker] raw response")), qPrintable(log()));
        // The client's own User-Agent goes with the request.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(QString::fromUtf8(server.lastRequest().header("User-Agent")), test::await(buildUserAgent()));
        QVERIFY(server.lastRequest().header("User-Agent").contains(" windows "));
    }

    // Two ways to get no answer: a port that refuses the connection, and a server that accepts the
    // request and then stays silent.
    void customUrlUnreachable_data()
    {
        QTest::addColumn<bool>("hang");
        QTest::addRow("refused") << false;
        QTest::addRow("silent server") << true;
    }

    void customUrlUnreachable()
    {
        QFETCH(bool, hang);
        LocalHttpServer server;
        QVERIFY(server.start());
        LocalHttpServer::Route silent;
        // This route never answers. The "refused" row doesn't reach it, since its address points
        // to another port.
        silent.hang = true;
        server.route(QStringLiteral("/version.json"), silent);
        UpdateSources sources;
        // Three limits of 300 ms each, so the silent server can't hold up the test for long.
        sources.timeouts = {300, 300, 300};
        UpdateChecker checker(*m_access, sources);
        watch(checker);
        const QString url = hang
            ? server.url(QStringLiteral("version.json")).toString()
            : QStringLiteral("http://127.0.0.1:%1/version.json").arg(LocalHttpServer::refusingPort());

        QElapsedTimer clock;
        clock.start();
        const auto document = test::await(checker.fetchFromCustomUrl(url, QString()));
        // Neither a refusal nor a timeout throws out of the task; the caller only sees that there
        // is no document.
        QVERIFY(!document);
        // Bounded by the checker's own limits, not the panel client's 10 s ones.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(
            log().contains(QStringLiteral("[UpdateChecker] custom update URL request failed: ")), qPrintable(log()));
    }

    // ---- Automatic check --------------------------------------------------------------

    // With an address of its own configured, the panel is never asked; only the first
    // check of the checker's life does anything, whatever the user chose in the sheet.
    void automaticCheckRunsOnceAndUsesCustomAddress()
    {
        // Two servers, so that the request counts at the end show which of them was asked.
        LocalHttpServer documents;
        LocalHttpServer panel;
        QVERIFY(documents.start());
        QVERIFY(panel.start());
        documents.respond(QStringLiteral("/version.json"), 200, versionDocument(QStringLiteral("1.2.0")));
        // The panel publishes a still higher version. If it were asked, either 9.0.0 would turn up
        // in the sheet or its request count would rise.
        panel.respond(QStringLiteral("/api/v1/client/app/getVersion"), 200,
            "{\"data\":" + versionDocument(QStringLiteral("9.0.0")) + "}");
        m_access->activate(QStringLiteral("http://127.0.0.1:%1").arg(panel.port()), ApiClientOptions{});
        UpdateChecker checker(*m_access, windowsBuild(documents.url(QStringLiteral("version.json")).toString()));
        watch(checker);
        QSignalSpy sheets(&checker, &UpdateChecker::updateSheetRequested);
        QObject screen;

        test::await(checker.runCheck(&screen, kDemoToken));
        QCOMPARE(sheets.size(), 1);
        // The sheet receives the current version, the new version, the address and a flag that is
        // true when the address is an installer and false when it is the website.
        QCOMPARE(sheets.first(), (QVariantList{kAppVersion, QStringLiteral("1.2.0"), kDownload, true}));
        QVERIFY(checker.autoChecked());
        QVERIFY(log().contains(QStringLiteral("[UpdateChecker] current=1.0.0, target=1.2.0")));

        // Later automatic checks end before asking anyone: at once, without a pending step.
        test::await(checker.runCheck(&screen, kDemoToken));
        // check() starts the work without handing back a task. As this checker has already run its
        // automatic check, busy() is false straight after the call.
        checker.check(&screen, kDemoToken);
        QVERIFY(!checker.busy());
        QCOMPARE(sheets.size(), 1);
        // Still the single request of the first check.
        QCOMPARE(documents.requests().size(), 1);
        QCOMPARE(panel.requests().size(), 0);
        QVERIFY(m_toasts->isEmpty());
    }

    // For each of these answers the manual check has something to say, but the automatic one must
    // not disturb the user.
    void automaticCheckStaysSilent_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addRow("same version") << 200 << versionDocument(kAppVersion);
        QTest::addRow("older version") << 200 << versionDocument(QStringLiteral("0.9.0"));
        // The version is newer but has no address, so there is nothing to offer.
        QTest::addRow("no download address") << 200 << QByteArray(R"({"windows_version":"3.0.0"})");
        QTest::addRow("panel failure") << 500 << QByteArray(R"({"message":"boom"})");
    }

    void automaticCheckStaysSilent()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        LocalHttpServer panel;
        QVERIFY(panel.start());
        // A success is wrapped in "data" as the panel does it, while the failure row sends its
        // message body unchanged.
        panel.respond(
            QStringLiteral("/api/v1/client/app/getVersion"), status, status == 200 ? "{\"data\":" + body + "}" : body);
        m_access->activate(QStringLiteral("http://127.0.0.1:%1").arg(panel.port()), ApiClientOptions{});
        UpdateChecker checker(*m_access, windowsBuild());
        watch(checker);
        QSignalSpy sheets(&checker, &UpdateChecker::updateSheetRequested);
        QObject screen;

        test::await(checker.runCheck(&screen, kDemoToken));
        QCOMPARE(sheets.size(), 0);
        QVERIFY(m_toasts->isEmpty());
        // Exactly one request, which also rules out a second try after the failure.
        QCOMPARE(panel.requests().size(), 1);
        QCOMPARE(panel.lastRequest().query.queryItemValue(QStringLiteral("token")), kDemoToken);
        // The log line names v2board although the server here is a plain scripted one: the name
        // belongs to the endpoint and not to the dialect in use.
        if (status != 200)
            QVERIFY(log().contains(QStringLiteral("[UpdateChecker] v2board version check failed: HTTP 500")));
        // The subscription token travels in the query; it must not reach the log.
        QVERIFY(!log().contains(kDemoToken));
    }

    void automaticCheckForClosedScreenShowsNothing()
    {
        LocalHttpServer panel;
        QVERIFY(panel.start());
        LocalHttpServer::Route slow;
        // The delay of 200 ms leaves time to destroy the screen while the answer is still on its
        // way.
        slow.delayMs = 200;
        // A newer version with an address, which would bring up the sheet if the screen were still
        // there.
        slow.body = "{\"data\":" + versionDocument(QStringLiteral("2.0.0")) + "}";
        panel.route(QStringLiteral("/api/v1/client/app/getVersion"), slow);
        m_access->activate(QStringLiteral("http://127.0.0.1:%1").arg(panel.port()), ApiClientOptions{});
        UpdateChecker checker(*m_access, windowsBuild());
        watch(checker);
        QSignalSpy sheets(&checker, &UpdateChecker::updateSheetRequested);
        auto screen = std::make_unique<QObject>();

        // Started but not awaited yet, so the check is still under way when the screen goes.
        auto task = checker.runCheck(screen.get(), kDemoToken);
        screen.reset();
        test::await(std::move(task));
        QCOMPARE(sheets.size(), 0);
        // The request did go out, so the missing sheet comes from the closed screen and not from a
        // check that never ran.
        QCOMPARE(panel.requests().size(), 1);
    }

    // The document names a Windows installer: only a Windows build is offered it; a Linux
    // build is sent to the website, or told nothing when there is none.
    void offerFitsTheMachine_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("website");
        // An empty list means that no sheet is expected.
        QTest::addColumn<QVariantList>("sheet");
        // When this is empty, the manual check is expected to show the same sheet as the automatic
        // one.
        QTest::addColumn<QString>("manualToast");
        const QString site = QStringLiteral("https://corvana.test/");
        QTest::addRow("windows: the installer")
            << "windows" << site << QVariantList{kAppVersion, QStringLiteral("1.2.0"), kDownload, true} << QString();
        QTest::addRow("linux with a website: the website")
            << "linux" << site << QVariantList{kAppVersion, QStringLiteral("1.2.0"), site, false} << QString();
        QTest::addRow("linux without a website: silent, the manual check says it exists")
            << "linux" << QString() << QVariantList{}
            << QStringLiteral("Version 1.2.0 has been published, but not yet for this system.");
    }
    void offerFitsTheMachine()
    {
        QFETCH(QString, platform);
        QFETCH(QString, website);
        QFETCH(QVariantList, sheet);
        QFETCH(QString, manualToast);
        LocalHttpServer documents;
        QVERIFY(documents.start());
        documents.respond(QStringLiteral("/version.json"), 200, versionDocument(QStringLiteral("1.2.0")));
        // The same server stands in for the panel's subscription the manual check reads.
        documents.respond(QStringLiteral("/api/v1/user/getSubscribe"), 200, R"({"data":{"token":"5f2c8e1a9b7d4c3e"}})");
        // One server plays both parts; the paths keep the version document and the subscription
        // apart.
        m_access->activate(QStringLiteral("http://127.0.0.1:%1").arg(documents.port()), ApiClientOptions{});
        UpdateSources sources;
        sources.updateUrl = documents.url(QStringLiteral("version.json")).toString();
        sources.platform = platform;
        sources.websiteUrl = website;
        UpdateChecker checker(*m_access, sources);
        watch(checker);
        QSignalSpy sheets(&checker, &UpdateChecker::updateSheetRequested);
        QObject screen;

        // The automatic check comes first and must not produce a message in any row, not even
        // where a version exists that doesn't fit the system.
        test::await(checker.runCheck(&screen, kDemoToken));
        QCOMPARE(sheets.size(), sheet.isEmpty() ? 0 : 1);
        if (!sheet.isEmpty())
            QCOMPARE(sheets.first(), sheet);
        QVERIFY(m_toasts->isEmpty());

        test::await(checker.runManualCheck(&screen));
        if (manualToast.isEmpty()) {
            // One sheet from each check, with the same contents.
            QCOMPARE(sheets.size(), 2);
            QCOMPARE(sheets.last(), sheet);
        } else {
            QCOMPARE(sheets.size(), 0);
            QCOMPARE(lastToast(), manualToast);
            QCOMPARE(lastToastKind(), int(AppToast::Info));
        }
    }

    // "Later" holds for that version across starts (a new checker on the same preferences);
    // a newer version is offered again, and the manual check still answers with the sheet.
    void laterIsRememberedForThatVersion()
    {
        LocalHttpServer documents;
        QVERIFY(documents.start());
        documents.respond(QStringLiteral("/version.json"), 200, versionDocument(QStringLiteral("1.2.0")));
        documents.respond(QStringLiteral("/api/v1/user/getSubscribe"), 200, R"({"data":{"token":"5f2c8e1a9b7d4c3e"}})");
        m_access->activate(QStringLiteral("http://127.0.0.1:%1").arg(documents.port()), ApiClientOptions{});
        // Shared by all three checkers, so they differ only in their preferences object and in
        // what the server publishes.
        const UpdateSources sources = windowsBuild(documents.url(QStringLiteral("version.json")).toString());
        QTemporaryDir dir;
        // The file lies in a temporary directory, so nothing remembered here reaches the user's
        // settings or another run.
        Preferences prefs(dir.filePath(QStringLiteral("prefs.ini")));
        QObject screen;
        {
            UpdateChecker first(*m_access, sources);
            first.setPreferences(&prefs);
            QSignalSpy sheets(&first, &UpdateChecker::updateSheetRequested);
            test::await(first.runCheck(&screen, kDemoToken));
            QCOMPARE(sheets.size(), 1);
            // Puts off exactly this version. The sheet itself doesn't do so, which is why the test
            // makes the call.
            first.postpone(QStringLiteral("1.2.0"));
        }
        {
            // A second object on the same file stands for the next start, so the version must have
            // been written to the file to be found here.
            Preferences reopened(dir.filePath(QStringLiteral("prefs.ini")));
            UpdateChecker next(*m_access, sources);
            next.setPreferences(&reopened);
            QCOMPARE(next.postponedVersion(), QStringLiteral("1.2.0"));
            QSignalSpy sheets(&next, &UpdateChecker::updateSheetRequested);
            test::await(next.runCheck(&screen, kDemoToken));
            // The version is newer and has an address; only the stored choice keeps the sheet
            // away, as the log line below confirms.
            QCOMPARE(sheets.size(), 0);
            QVERIFY(log().contains(QStringLiteral("[UpdateChecker] 1.2.0 was put off by the user")));
            test::await(next.runManualCheck(&screen));
            // The user asked this time, so the stored choice is set aside.
            QCOMPARE(sheets.size(), 1);
        }
        documents.respond(QStringLiteral("/version.json"), 200, versionDocument(QStringLiteral("1.3.0")));
        UpdateChecker later(*m_access, sources);
        // The object through which 1.2.0 was put off. The stored version doesn't match 1.3.0, so
        // the new one is offered.
        later.setPreferences(&prefs);
        QSignalSpy sheets(&later, &UpdateChecker::updateSheetRequested);
        test::await(later.runCheck(&screen, kDemoToken));
        QCOMPARE(sheets.size(), 1);
        QCOMPARE(sheets.first().at(1).toString(), QStringLiteral("1.3.0"));
    }

    // ---- Manual check against the mock panel ------------------------------------------

    void manualCheck_data()
    {
        QTest::addColumn<QString>("dialect");
        QTest::addColumn<QByteArray>("subscription"); // answer of user/getSubscribe
        QTest::addColumn<QByteArray>("published"); // merge patch over the published versions
        QTest::addColumn<int>("versionFault"); // status forced on client/app/getVersion
        QTest::addColumn<int>("toastKind"); // -1: the sheet instead
        QTest::addColumn<QString>("toastKey");

        const QByteArray demo = R"({"data":{"token":"5f2c8e1a9b7d4c3e","plan_id":1}})";
        // The whole table runs once for each dialect, and the expected results are the same for
        // both.
        for (const QString &dialect : {QStringLiteral("xboard"), QStringLiteral("v2board")}) {
            // Puts the dialect in front of the row's name, so that names stay unique across the
            // two passes.
            const auto row
                = [&](const char *name) -> QTestData & { return QTest::addRow("%s, %s", qPrintable(dialect), name); };
            // No subscription and an empty token end alike: without a token the panel can't be
            // asked for a version.
            row("no subscription data") << dialect << QByteArray(R"({"data":null})") << QByteArray() << 0
                                        << int(AppToast::Info) << "update.no_subscribe_info";
            row("empty token") << dialect << QByteArray(R"({"data":{"token":""}})") << QByteArray() << 0
                               << int(AppToast::Info) << "update.no_subscribe_info";
            // The patch changes only the version, so the download address stays the panel's own.
            // The test therefore expects a file name with 1.0.0 in it beside version 1.2.0.
            row("newer version") << dialect << demo << QByteArray(R"({"windows_version":"1.2.0"})") << 0 << -1 << "";
            // Without a patch the panel publishes its own version, which is the current one.
            row("same version") << dialect << demo << QByteArray() << 0 << int(AppToast::Success)
                                << "update.already_latest_v";
            row("older version") << dialect << demo << QByteArray(R"({"windows_version":"0.9.9"})") << 0
                                 << int(AppToast::Success) << "update.already_latest_v";
            // In a merge patch null removes the key. With no address there is no offer, and the
            // text used is the one without a version.
            row("no download address") << dialect << demo << QByteArray(R"({"windows_download_url":null})") << 0
                                       << int(AppToast::Success) << "update.already_latest";
            row("empty version") << dialect << demo << QByteArray(R"({"windows_version":""})") << 0
                                 << int(AppToast::Success) << "update.already_latest";
            // The panel turns this token down, which leads to the same message as a failing
            // version endpoint.
            row("token unknown to the panel") << dialect << QByteArray(R"({"data":{"token":"nobody"}})") << QByteArray()
                                              << 0 << int(AppToast::Info) << "update.check_failed";
            row("version endpoint fails")
                << dialect << demo << QByteArray() << 500 << int(AppToast::Info) << "update.check_failed";
            // The empty subscription tells the test to script a 500 here. This failure comes
            // before the version is asked for and gives an error to try again, not a notice.
            row("subscription call fails")
                << dialect << QByteArray() << QByteArray() << 0 << int(AppToast::Error) << "update.check_retry";
        }
    }

    void manualCheck()
    {
        QFETCH(QString, dialect);
        QFETCH(QByteArray, subscription);
        QFETCH(QByteArray, published);
        QFETCH(int, versionFault);
        QFETCH(int, toastKind);
        QFETCH(QString, toastKey);
        MockPanel &mock = panel(dialect);
        // Must come before the faults and the patch below, which it would otherwise wipe out.
        mock.reset();
        if (!subscription.isEmpty()) {
            // The subscription record belongs to the home screen's endpoint; scripted here.
            json fault = json::object();
            fault["path"] = "user/getSubscribe";
            // The fault replaces the endpoint's answer with this text, so the row decides which
            // token the checker sees.
            fault["body"] = subscription.toStdString();
            QCOMPARE(
                mock.control("POST", QStringLiteral("/__mock/faults"), QByteArray::fromStdString(fault.dump())), 200);
        } else {
            QCOMPARE(
                mock.control("POST", QStringLiteral("/__mock/faults"), R"({"path":"user/getSubscribe","status":500})"),
                200);
        }
        // Zero leaves the version endpoint working as usual.
        if (versionFault) {
            json fault = json::object();
            fault["path"] = "client/app/getVersion";
            fault["status"] = versionFault;
            QCOMPARE(
                mock.control("POST", QStringLiteral("/__mock/faults"), QByteArray::fromStdString(fault.dump())), 200);
        }
        if (!published.isEmpty())
            QCOMPARE(mock.control("PATCH", QStringLiteral("/__mock/app-version"), published), 200);
        m_access->activate(mock.base(), ApiClientOptions{});
        UpdateChecker checker(*m_access, windowsBuild());
        watch(checker);
        QSignalSpy sheets(&checker, &UpdateChecker::updateSheetRequested);
        QSignalSpy busy(&checker, &UpdateChecker::busyChanged);
        QObject screen;

        // Returns while the check is still running; busy() has already risen by then.
        checker.manualCheck(&screen);
        QVERIFY(checker.busy());
        // A second press while the first check runs is ignored.
        checker.manualCheck(&screen);
        QTRY_VERIFY_WITH_TIMEOUT(!checker.busy(), 10000);
        // Up once and down once. A second check started by the second press would have added
        // changes of its own.
        QCOMPARE(busy.size(), 2);

        // A negative kind marks the rows that end with the sheet, and these must not show a
        // message as well.
        if (toastKind < 0) {
            QVERIFY(m_toasts->isEmpty());
            QCOMPARE(sheets.size(), 1);
            QCOMPARE(sheets.first().at(0).toString(), kAppVersion);
            QCOMPARE(sheets.first().at(1).toString(), QStringLiteral("1.2.0"));
            QCOMPARE(sheets.first().at(2).toString(),
                QStringLiteral("https://corvana.test/download/Corvana-1.0.0-setup.exe"));
        } else {
            QCOMPARE(sheets.size(), 0);
            QCOMPARE(m_toasts->size(), 1);
            QCOMPARE(lastToastKind(), toastKind);
            // Built from the same texts that the checker uses, so a change of wording doesn't
            // break the test.
            QString expected = m_fixture->localization().text(toastKey);
            // This text has a place for the version. The extra check proves that the number really
            // appears in it, which comparing two equally unfilled texts would not.
            if (toastKey == QLatin1String("update.already_latest_v")) {
                expected = expected.arg(kAppVersion);
                QVERIFY(lastToast().contains(kAppVersion));
            }
            QCOMPARE(lastToast(), expected);
        }
        if (toastKey == QLatin1String("update.check_retry"))
            QVERIFY2(log().contains(QStringLiteral("[UpdateChecker] manual check failed: ")), qPrintable(log()));
        if (toastKey == QLatin1String("update.check_failed"))
            QVERIFY2(
                log().contains(QStringLiteral("[UpdateChecker] v2board version check failed: ")), qPrintable(log()));
        // The manual check neither needs nor spends the automatic one.
        QVERIFY(!checker.autoChecked());
    }

    void manualCheckAfterAutomaticCheckStillAnswers()
    {
        MockPanel &mock = *m_xboard;
        mock.reset();
        QCOMPARE(mock.control("POST", QStringLiteral("/__mock/faults"),
                     R"({"path":"user/getSubscribe","body":{"data":{"token":"5f2c8e1a9b7d4c3e"}}})"),
            200);
        // One step above the current version is enough for an offer.
        QCOMPARE(mock.control("PATCH", QStringLiteral("/__mock/app-version"), R"({"windows_version":"1.0.1"})"), 200);
        m_access->activate(mock.base(), ApiClientOptions{});
        UpdateChecker checker(*m_access, windowsBuild());
        watch(checker);
        QSignalSpy sheets(&checker, &UpdateChecker::updateSheetRequested);
        QObject screen;

        test::await(checker.runCheck(&screen, kDemoToken));
        // The second automatic check does nothing, so one sheet is expected after both.
        test::await(checker.runCheck(&screen, kDemoToken));
        QCOMPARE(sheets.size(), 1);
        test::await(checker.runManualCheck(&screen));
        test::await(checker.runManualCheck(&screen));
        // One sheet from the automatic checks and one from each of the two manual ones.
        QCOMPARE(sheets.size(), 3);
    }

    void manualCheckForClosedScreenShowsNothing()
    {
        MockPanel &mock = *m_xboard;
        mock.reset();
        // The delay sits on the version request, the second step of the manual check, so the check
        // can't be over before the screen is destroyed.
        QCOMPARE(mock.control(
                     "POST", QStringLiteral("/__mock/faults"), R"({"path":"client/app/getVersion","delay_ms":200})"),
            200);
        QCOMPARE(mock.control("POST", QStringLiteral("/__mock/faults"),
                     R"({"path":"user/getSubscribe","body":{"data":{"token":"5f2c8e1a9b7d4c3e"}}})"),
            200);
        m_access->activate(mock.base(), ApiClientOptions{});
        UpdateChecker checker(*m_access, windowsBuild());
        watch(checker);
        auto screen = std::make_unique<QObject>();

        auto task = checker.runManualCheck(screen.get());
        // Done before the task is awaited, while the check still has answers to receive.
        screen.reset();
        test::await(std::move(task));
        // The flag drops even though nobody is left to be told; otherwise the next press would be
        // ignored.
        QVERIFY(!checker.busy());
        // The panel publishes the current version here, which on an open screen ends with a
        // message.
        QVERIFY(m_toasts->isEmpty());
    }

    // init() leaves the panel access without a client. The check has to end with a message and a
    // lowered busy flag, as it does when the subscription call fails.
    void manualCheckWithoutPanelClient()
    {
        UpdateChecker checker(*m_access, windowsBuild());
        watch(checker);
        QObject screen;
        test::await(checker.runManualCheck(&screen));
        QCOMPARE(lastToastKind(), int(AppToast::Error));
        QCOMPARE(lastToast(), text("update.check_retry"));
        QVERIFY(!checker.busy());
    }

    // ---- Opening the download address -------------------------------------------------

    void browserUrl_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::addRow("https") << "https://corvana.test/a.exe" << true;
        QTest::addRow("http") << "http://corvana.test/a.exe?x=1" << true;
        // Schemes are compared without regard to case.
        QTest::addRow("upper-case scheme") << "HTTPS://corvana.test/a.exe" << true;
        // Blanks around the address are dropped before it is judged.
        QTest::addRow("surrounding blanks") << "  https://corvana.test/a.exe " << true;
        QTest::addRow("file") << "file:///C:/Windows/System32/cmd.exe" << false;
        // A host name doesn't turn a file address into a web address; the scheme decides.
        QTest::addRow("file on a share") << "file://server/share/setup.exe" << false;
        QTest::addRow("smb") << "smb://server/share/setup.exe" << false;
        QTest::addRow("ftp") << "ftp://corvana.test/setup.exe" << false;
        QTest::addRow("unc path") << "\\\\server\\share\\setup.exe" << false;
        // The drive letter in front of the colon can pass for a scheme, but it is neither http nor
        // https.
        QTest::addRow("bare path") << "C:\\Windows\\System32\\calc.exe" << false;
        QTest::addRow("custom scheme") << "ms-settings:privacy" << false;
        QTest::addRow("javascript") << "javascript:alert(1)" << false;
        QTest::addRow("mailto") << "mailto:a@b.test" << false;
        // The right scheme alone isn't enough, a host is needed too.
        QTest::addRow("no host") << "https:///a.exe" << false;
        QTest::addRow("relative") << "/download/a.exe" << false;
        QTest::addRow("empty") << "" << false;
    }

    // An accepted address comes back as a value and a refused one as an empty optional; nothing is
    // opened at this stage.
    void browserUrl()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        QCOMPARE(UpdateChecker::browserUrl(address).has_value(), allowed);
    }

    // Carries the rules of browserUrl() through to the desktop call. Each scheme used here has a
    // handler in initTestCase(), so the recorder would notice if a refused address were opened
    // after all.
    void openDownloadUrl_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::addRow("https") << kDownload << true;
        QTest::addRow("file") << "file:///etc/passwd" << false;
        QTest::addRow("file on a share") << "file://server/share/setup.exe" << false;
        QTest::addRow("javascript") << "javascript:alert(1)" << false;
        QTest::addRow("mailto") << "mailto:a@b.test" << false;
    }

    void openDownloadUrl()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        UpdateChecker checker(*m_access, windowsBuild());
        watch(checker);
        QCOMPARE(checker.openDownloadUrl(address), opened);
        if (opened) {
            // Opened exactly once and without changes to the address.
            QCOMPARE(m_urls.opened, QList<QUrl>{QUrl(address)});
            QVERIFY(m_toasts->isEmpty());
        } else {
            // A refused address never gets as far as the desktop, and the user sees an error
            // instead of a button that does nothing.
            QVERIFY(m_urls.opened.isEmpty());
            QCOMPARE(lastToastKind(), int(AppToast::Error));
            QCOMPARE(lastToast(), text("update.check_retry"));
        }
    }
};

// QDesktopServices belongs to Qt Gui, so this test needs more than the core application.
QTEST_MAIN(TestUpdateChecker)
#include "tst_update_checker.moc"
