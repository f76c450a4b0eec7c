// The chat's web view in a real web engine, against a stand-in for the chat service's embed
// page whose chat object writes what it is given into the page title.

#include "models/subscribe_data.h"
#include "screens/dash/support/crisp_chat_state.h"
#include "services/external_address.h"
#include "support/local_http_server.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <optional>

using namespace corvana;
using namespace corvana::test;

namespace {

// The stand-in counts the polls scripts start (the session script polls for the chat object).
// Its chat object comes late, when the test asks for it after the view has run what it runs at
// the end of the load, and the page then tells the server how many polls had started.
const QByteArray kEmbedPage = "<html><head><title>waiting</title></head><body>chat<script>"
                              "var polls = 0; var startPoll = window.setInterval;"
                              "window.setInterval = function (f, ms) { polls++; return startPoll(f, ms); };"
                              "function makeChat() { window.$crisp = { push: function (a) {"
                              " document.title = JSON.stringify(a); } };"
                              " fetch('/chat/ready?polls=' + polls); }"
                              "</script></body></html>";

} // namespace

class TestCrispChat : public QObject
{
    Q_OBJECT

    LocalHttpServer m_server;
    QQmlEngine m_engine;
    QQuickWindow m_window;

    // The view as CrispChatPage builds it.
    std::unique_ptr<QQuickItem> openView(CrispChatState &state)
    {
        QQmlComponent component(
            &m_engine, QUrl(QStringLiteral("qrc:/Corvana/qml/screens/dash/settings/CrispWebView.qml")));
        if (component.isError())
            qWarning() << component.errors();
        auto *item = qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("script"), state.script()}, {QStringLiteral("url"), QUrl(state.url())},
                {QStringLiteral("chat"), QVariant::fromValue<QObject *>(&state)}}));
        if (item) {
            item->setParentItem(m_window.contentItem());
            item->setSize(QSizeF(400, 600));
        }
        return std::unique_ptr<QQuickItem>(item);
    }

    // Scripts a view runs go in the order they were handed to it: this one comes after the one
    // the view ran at the end of its first load.
    static bool makeChat(QQuickItem *view)
    {
        return QMetaObject::invokeMethod(view, "runJavaScript", Q_ARG(QString, QStringLiteral("makeChat()")));
    }

    // The request for the embed page made after the first `from` requests.
    LocalHttpServer::Recorded embedRequest(qsizetype from) const
    {
        const auto &requests = m_server.requests();
        for (qsizetype i = from; i < requests.size(); ++i) {
            if (requests[i].path == QLatin1String("/chat/embed/"))
                return requests[i];
        }
        return {};
    }

    // The poll count a stand-in page loaded after the first `from` requests reported once its
    // chat object existed, if it did yet.
    std::optional<QString> readyReport(qsizetype from) const
    {
        const auto &requests = m_server.requests();
        for (qsizetype i = from; i < requests.size(); ++i) {
            if (requests[i].path == QLatin1String("/chat/ready"))
                return requests[i].query.queryItemValue(QStringLiteral("polls"));
        }
        return std::nullopt;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_server.respond(QStringLiteral("/chat/embed/"), 200, kEmbedPage, "text/html; charset=utf-8");
        m_server.respond(QStringLiteral("/chat/ready"), 204, QByteArray(), "text/plain");
        m_window.resize(400, 600);
        m_window.show();
    }

    void sessionDataReachesTheChat()
    {
        CrispChatState state;
        state.setWebsiteId(QStringLiteral("site-1"));
        state.setEmbedPage(m_server.url(QStringLiteral("chat/embed/")).toString());
        state.prepareWith(SubscribeData::fromJson(
            json::parse(std::string_view("{\"email\":\"a+b@x.io\",\"transfer_enable\":1073741824,\"reset_day\":5,"
                                         "\"plan\":{\"id\":1,\"name\":\"Pro \\\"X\\\" \\\\ 1\\nY\"}}"))));
        QVERIFY(state.ready());

        const qsizetype from = m_server.requests().size();
        const auto view = openView(state);
        QVERIFY(view);
        QSignalSpy first(view.get(), SIGNAL(firstLoad(bool, QString)));
        QVERIFY(first.wait(30000));
        QCOMPARE(first[0][0].toBool(), true);

        const auto request = embedRequest(from);
        QVERIFY2(request.target.contains("website_id=site-1&locale=zh&user_email=a%2Bb%40x.io"), request.target);
        QVERIFY(makeChat(view.get()));

        QTRY_VERIFY_WITH_TIMEOUT(view->property("title").toString().startsWith(QLatin1Char('[')), 10000);
        const QJsonArray pushed = QJsonDocument::fromJson(view->property("title").toString().toUtf8()).array();
        QCOMPARE(pushed.size(), 3);
        QCOMPARE(pushed[0].toString(), QStringLiteral("set"));
        QCOMPARE(pushed[1].toString(), QStringLiteral("session:data"));
        const QJsonArray pairs = pushed[2].toArray();
        QCOMPARE(pairs[0].toArray()[0].toString(), QStringLiteral("plan"));
        QCOMPARE(pairs[0].toArray()[1].toString(), QStringLiteral("Pro \"X\" \\ 1\nY"));
        QCOMPARE(pairs.last().toArray()[1].toString(), QStringLiteral("5 天后"));
        // The session script's poll was counted: in the next test the count stands for a script.
        QTRY_VERIFY_WITH_TIMEOUT(readyReport(from).has_value(), 10000);
        QCOMPARE(*readyReport(from), QStringLiteral("1"));
    }

    // Without a record no script runs: the title stays the page's own.
    void withoutARecordNothingRuns()
    {
        CrispChatState state;
        state.setWebsiteId(QStringLiteral("site-2"));
        state.setEmbedPage(m_server.url(QStringLiteral("chat/embed/")).toString());
        state.prepareWith(std::nullopt);
        QCOMPARE(state.script(), QString());
        const qsizetype from = m_server.requests().size();
        const auto view = openView(state);
        QSignalSpy first(view.get(), SIGNAL(firstLoad(bool, QString)));
        QVERIFY(first.wait(30000));
        QVERIFY(embedRequest(from).target.startsWith("/chat/embed/"));
        QVERIFY(!embedRequest(from).target.contains("user_email"));
        // A script the view ran at the end of the load would have started its poll by the time
        // the chat object comes.
        QVERIFY(makeChat(view.get()));
        QTRY_VERIFY_WITH_TIMEOUT(readyReport(from).has_value(), 10000);
        QCOMPARE(*readyReport(from), QStringLiteral("0"));
        QCOMPARE(view->property("title").toString(), QStringLiteral("waiting"));
    }

    void anUnreachableChatReportsTheFailure()
    {
        CrispChatState state;
        state.setWebsiteId(QStringLiteral("site-3"));
        state.setEmbedPage(QStringLiteral("http://127.0.0.1:%1/chat/embed/").arg(LocalHttpServer::refusingPort()));
        state.prepareWith(std::nullopt);
        const auto view = openView(state);
        QSignalSpy first(view.get(), SIGNAL(firstLoad(bool, QString)));
        QVERIFY(first.wait(30000));
        // firstLoad also reports a failed load: false, with a text that must not be empty.
        QCOMPARE(first[0][0].toBool(), false);
        QVERIFY(!first[0][1].toString().isEmpty());
    }

    // The page tries to take the view elsewhere and to open windows: the chat's own page stays,
    // a web page goes to the browser, a file address goes nowhere.
    void theViewStaysOnTheChat()
    {
        // Same server under another name: another origin to the engine.
        const QByteArray elsewhere = "http://localhost:" + QByteArray::number(m_server.port()) + "/elsewhere";
        m_server.respond(QStringLiteral("/leaving/"), 200,
            "<html><head><title>chat</title></head><body><script>"
            "window.open('file:///etc/passwd');"
            "window.open('"
                + elsewhere
                + "?popup=1');"
                  "setTimeout(function () { location.href = 'file:///etc/hostname'; }, 100);"
                  "setTimeout(function () { location.href = '"
                + elsewhere
                + "'; }, 300);"
                  "</script></body></html>",
            "text/html; charset=utf-8");
        m_server.respond(QStringLiteral("/elsewhere"), 200, "<html><head><title>elsewhere</title></head></html>",
            "text/html; charset=utf-8");
        QList<QUrl> browser;
        setExternalAddressOpener([&browser](const QUrl &url) {
            browser << url;
            return true;
        });
        CrispChatState state;
        state.setWebsiteId(QStringLiteral("site-4"));
        state.setEmbedPage(m_server.url(QStringLiteral("leaving/")).toString());
        state.prepareWith(std::nullopt);
        const auto view = openView(state);
        QSignalSpy first(view.get(), SIGNAL(firstLoad(bool, QString)));
        QVERIFY(first.wait(30000));
        QTRY_COMPARE_WITH_TIMEOUT(browser.size(), 2, 10000);
        setExternalAddressOpener({});
        QCOMPARE(browser.at(0), QUrl(QString::fromLatin1(elsewhere + "?popup=1")));
        QCOMPARE(browser.at(1), QUrl(QString::fromLatin1(elsewhere)));
        QCOMPARE(view->property("url").toUrl().path(), QStringLiteral("/leaving/"));
        QCOMPARE(view->property("title").toString(), QStringLiteral("chat"));
        for (const auto &request : m_server.requests())
            QVERIFY(request.path != QLatin1String("/elsewhere"));
    }
};

int main(int argc, char *argv[])
{
    // What the client does before its application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Chromium refuses to run its sandbox as root, which is how the tests run here.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
    // The attribute and the environment variable above must be set before this object exists,
    // because Qt reads the sharing attribute while constructing it.
    QGuiApplication app(argc, argv);
    TestCrispChat test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crisp_chat.moc"
