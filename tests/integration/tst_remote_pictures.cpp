// Pictures in text from the panel, against real sockets: a local server counts what reaches
// this machine, and a second one plays an HTTP proxy so that an allowed (public) picture can be
// fetched without leaving 127.0.0.1. Each scene also holds an allowed picture; once its request
// reached the proxy the scene has loaded, and the local server's count tells the rest.

#include "app/theme.h"
#include "base/preferences.h"
#include "services/remote_content_access.h"
#include "services/theme_prefs.h"
#include "services/toast.h"
#include "support/local_http_server.h"

#include <QGuiApplication>
#include <QNetworkProxy>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(CorvanaPlugin)

using namespace corvana;
using namespace corvana::test;

class TestRemotePictures : public QObject
{
    Q_OBJECT

    LocalHttpServer m_local; // stands for a router or a service on this machine
    LocalHttpServer m_proxy; // the way out for allowed pictures
    QTemporaryDir m_dir;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<ThemePrefs> m_themePrefs;
    std::unique_ptr<ThemeController> m_theme;
    std::unique_ptr<AppToast> m_toast;
    QQuickWindow m_window;
    int m_scene = 0;

    // A fresh address each time: the image cache is shared by every engine of the process.
    QString localPicture() { return QStringLiteral("http://127.0.0.1:%1/x%2.png").arg(m_local.port()).arg(++m_scene); }
    QString publicPicture() { return QStringLiteral("http://203.0.113.10/p%1.png").arg(++m_scene); }

    std::unique_ptr<QQuickItem> show(QQmlEngine &engine, const QByteArray &qml)
    {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/Corvana/qml/test_scene.qml")));
        auto *item = qobject_cast<QQuickItem *>(component.create());
        if (!item)
            qWarning() << component.errors();
        if (item)
            item->setParentItem(m_window.contentItem());
        return std::unique_ptr<QQuickItem>(item);
    }

    void withFactory(QQmlEngine &engine, RemoteContentAccessFactory &factory)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.setNetworkAccessManagerFactory(&factory);
    }

    RemoteContentAccessFactory factory()
    {
        return RemoteContentAccessFactory(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_proxy.port()));
    }

    static QByteArray quoted(const QString &text)
    {
        QByteArray out = text.toUtf8();
        out.replace('\\', "\\\\").replace('"', "\\\"");
        return '"' + out + '"';
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_local.start());
        QVERIFY(m_proxy.start());
        m_prefs = std::make_unique<Preferences>(m_dir.filePath(QStringLiteral("prefs.ini")));
        m_themePrefs = std::make_unique<ThemePrefs>(*m_prefs);
        m_theme = std::make_unique<ThemeController>(*m_themePrefs, QColor::fromRgba(0xFF4213B2));
        ThemeController::setInstance(m_theme.get());
        m_toast = std::make_unique<AppToast>(nullptr);
        AppToast::setInstance(m_toast.get());
        m_window.resize(400, 600);
        m_window.show();
    }
    void cleanupTestCase()
    {
        AppToast::setInstance(nullptr);
        ThemeController::setInstance(nullptr);
    }

    // The fault itself: rich text on an engine without the gate fetches from this machine.
    void withoutTheGateRichTextFetchesLocally()
    {
        QQmlEngine engine;
        const int before = int(m_local.requests().size());
        const auto item = show(engine,
            "import QtQuick\nText { textFormat: Text.RichText; text: \"<img src='" + localPicture().toUtf8()
                + "'>\" }");
        QVERIFY(item);
        QTRY_VERIFY(m_local.requests().size() > before);
    }

    // Markup that reaches rich text unsanitised still cannot fetch from this machine through
    // the engine; an allowed picture goes out (here through the proxy).
    void theGateRefusesLocalHosts()
    {
        QQmlEngine engine;
        auto gate = factory();
        withFactory(engine, gate);
        const int localBefore = int(m_local.requests().size());
        const int proxyBefore = int(m_proxy.requests().size());
        const QString allowed = publicPicture();
        const auto item = show(engine,
            "import QtQuick\nText { textFormat: Text.RichText; text: \"<img src='" + localPicture().toUtf8()
                + "'> <img src='http://169.254.169.254/m.png'> <img src='" + allowed.toUtf8() + "'>\" }");
        QVERIFY(item);
        QTRY_VERIFY(m_proxy.requests().size() > proxyBefore);
        QCOMPARE(m_proxy.lastRequest().target, allowed.toUtf8());
        QCOMPARE(int(m_proxy.requests().size()), proxyBefore + 1);
        QCOMPARE(int(m_local.requests().size()), localBefore);
    }

    // Redirects come back through the gate: a public picture cannot send the load on to a host
    // on the local network.
    void redirectsAreCheckedAgain()
    {
        QQmlEngine engine;
        auto gate = factory();
        withFactory(engine, gate);
        const QString allowed = publicPicture();
        const QString local = localPicture();
        LocalHttpServer::Route redirect;
        redirect.status = 302;
        redirect.headers.append({QByteArrayLiteral("Location"), local.toUtf8()});
        m_proxy.route(QUrl(allowed).path(), redirect);
        const int localBefore = int(m_local.requests().size());
        const int proxyBefore = int(m_proxy.requests().size());
        const auto item = show(engine, "import QtQuick\nImage { source: " + quoted(allowed) + " }");
        QVERIFY(item);
        QTRY_VERIFY(m_proxy.requests().size() > proxyBefore);
        QTRY_COMPARE(item->property("status").toInt(), 3); // Image.Error
        QCOMPARE(int(m_local.requests().size()), localBefore);
    }

    // A notice or description through RichContent, and a toast carrying the panel's message:
    // neither fetches from this machine; the description's allowed picture loads.
    void noticeAndToastFetchNothingLocal()
    {
        QQmlEngine engine;
        auto gate = factory();
        withFactory(engine, gate);
        const int localBefore = int(m_local.requests().size());
        const int proxyBefore = int(m_proxy.requests().size());
        const QString allowed = publicPicture();
        const QString notice
            = QStringLiteral("<p>Maintenance</p><img src=\"%1\"><img src=\"%2\">").arg(localPicture(), allowed);
        const QString message = QStringLiteral("Too many tries <img src=\"%1\">").arg(localPicture());
        const auto item = show(engine,
            "import QtQuick\nimport Corvana\nColumn { width: 360\n"
            "  RichContent { width: 360; text: "
                + quoted(notice)
                + " }\n"
                  "  ToastCard { objectName: \"toast\"; message: "
                + quoted(message) + "; duration: 60000 }\n}");
        QVERIFY(item);
        QTRY_VERIFY(m_proxy.requests().size() > proxyBefore);
        QCOMPARE(m_proxy.lastRequest().target, allowed.toUtf8());
        QCOMPARE(int(m_local.requests().size()), localBefore);
        // The toast shows the message as it was sent, markup and all.
        bool shownAsText = false;
        for (QObject *text : item->findChild<QObject *>(QStringLiteral("toast"))->findChildren<QObject *>()) {
            if (text->property("text").toString() == message)
                shownAsText = text->property("textFormat").toInt() == 0; // Text.PlainText
        }
        QVERIFY(shownAsText);
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TestRemotePictures test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_remote_pictures.moc"
