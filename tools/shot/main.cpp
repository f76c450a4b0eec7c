// corvana-shot: renders a screen of the client to a PNG, headless, for reviewing the UI.
//
//   corvana-shot --screen loading|error|login|register|reset|dashboard [--status KEY] [--error KEY] [--theme
//   light|dark]
//                [--locale zh-CN|en|…] [--toast success|info|error:TEXT] --out FILE.png
//   corvana-shot --gallery FILE.qml [--theme light|dark] [--locale …] --out FILE.png
//
// --gallery renders any QML file (its root an Item, sized by itself) with the Corvana module
// and the client's singletons available, for looking at components outside a screen.
//
// With --panel URL --token TOKEN the dashboard talks to that panel (the mock panel) signed in;
// --call NAME[:JSON-ARRAY] then calls one of the dashboard's QML functions with those arguments
// (selectTab:[1], openOrders, openOrderDetail:["…"], showBuySheet:[{"id":1,"name":"…"},1500,
// "month_price",false], openDeposit, openRedeem), and --press OBJECTNAME clicks a button of that
// name shortly before the capture (the buy sheet's "submitOrderButton").

#include "app/application.h"
#include "app/localization.h"
#include "app/startup_app.h"
#include "app/theme.h"
#include "app/theme_prefs.h"
#include "services/panel_access.h"
#include "services/toast.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(CorvanaPlugin)

using namespace corvana;

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ClientContext::prepareApplication(app);

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("screen"), QStringLiteral("loading, error, login, register, reset or dashboard"),
            QStringLiteral("name"), QStringLiteral("loading")},
        {QStringLiteral("status"), QStringLiteral("status key of the loading screen"), QStringLiteral("key"),
            QStringLiteral("app.connecting_server")},
        {QStringLiteral("error"), QStringLiteral("error key of the error screen"), QStringLiteral("key"),
            QStringLiteral("app.server_unreachable")},
        {QStringLiteral("theme"), QStringLiteral("light or dark"), QStringLiteral("mode"), QStringLiteral("light")},
        {QStringLiteral("locale"), QStringLiteral("locale to show"), QStringLiteral("locale"), QStringLiteral("zh-CN")},
        {QStringLiteral("toast"), QStringLiteral("show a toast, kind:text"), QStringLiteral("toast")},
        {QStringLiteral("delay"), QStringLiteral("milliseconds to wait before the capture"), QStringLiteral("ms"),
            QStringLiteral("600")},
        {QStringLiteral("gallery"), QStringLiteral("render this QML file instead of a screen"), QStringLiteral("file")},
        {QStringLiteral("out"), QStringLiteral("PNG file to write"), QStringLiteral("file")},
        {QStringLiteral("panel"), QStringLiteral("panel address for the dashboard"), QStringLiteral("url")},
        {QStringLiteral("token"), QStringLiteral("session token for --panel"), QStringLiteral("token")},
        {QStringLiteral("call"), QStringLiteral("dashboard function to call, NAME[:JSON-ARRAY]"),
            QStringLiteral("call")},
        {QStringLiteral("press"), QStringLiteral("object name of a button to click"), QStringLiteral("name")},
    });
    parser.process(app);
    if (!parser.isSet(QStringLiteral("out"))) {
        std::fputs("--out is required\n", stderr);
        return 2;
    }

    ClientContext context;
    if (!context.load(parser.value(QStringLiteral("locale"))))
        return 1;
    context.localization().setLocale(parser.value(QStringLiteral("locale")));
    context.theme().setSystemDark(parser.value(QStringLiteral("theme")) == QLatin1String("dark"));

    if (parser.isSet(QStringLiteral("panel"))) {
        ApiClientOptions options = context.panel().clientOptions();
        const QString token = parser.value(QStringLiteral("token"));
        options.authToken = [token]() -> std::optional<QString> { return token; };
        context.panel().activate(parser.value(QStringLiteral("panel")), options);
    }

    const QString screen = parser.value(QStringLiteral("screen"));
    if (screen == QLatin1String("error"))
        context.startup().showState(StartupApp::Error, parser.value(QStringLiteral("error")));
    else if (screen == QLatin1String("login") || screen == QLatin1String("register")
        || screen == QLatin1String("reset"))
        context.startup().showSignIn();
    else if (screen == QLatin1String("dashboard"))
        context.startup().showDashboard();
    else
        context.startup().showState(StartupApp::Loading, parser.value(QStringLiteral("status")));
    if (screen == QLatin1String("register") || screen == QLatin1String("reset")) {
        // Opened the way a user does: through the sign-in screen's links.
        QTimer::singleShot(0, [&context, screen] {
            if (auto *login = context.window()->findChild<QObject *>(QStringLiteral("loginScreen")))
                QMetaObject::invokeMethod(login, screen == QLatin1String("register") ? "openRegister" : "openReset");
        });
    }

    QQuickWindow *window = context.window();
    std::unique_ptr<QQuickView> gallery;
    if (parser.isSet(QStringLiteral("gallery"))) {
        window->hide();
        gallery = std::make_unique<QQuickView>(&context.engine(), nullptr);
        gallery->setResizeMode(QQuickView::SizeViewToRootObject);
        gallery->setColor(context.theme().scaffold());
        gallery->setSource(QUrl::fromLocalFile(parser.value(QStringLiteral("gallery"))));
        if (gallery->status() != QQuickView::Ready) {
            for (const auto &error : gallery->errors())
                std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
            return 1;
        }
        window = gallery.get();
    } else {
        window->resize(400, 647);
    }
    window->show();

    if (parser.isSet(QStringLiteral("toast"))) {
        const QString toastArg = parser.value(QStringLiteral("toast"));
        const QString kind = toastArg.section(QLatin1Char(':'), 0, 0);
        const QString text = toastArg.section(QLatin1Char(':'), 1);
        QTimer::singleShot(50, [kind, text] {
            auto &toast = AppToast::instance();
            kind == QLatin1String("success")     ? toast.success(text)
                : kind == QLatin1String("error") ? toast.error(text)
                                                 : toast.info(text);
        });
    }

    if (parser.isSet(QStringLiteral("call"))) {
        const QString call = parser.value(QStringLiteral("call"));
        QTimer::singleShot(1200, [window, call] {
            const QString name = call.section(QLatin1Char(':'), 0, 0);
            const QVariantList args
                = QJsonDocument::fromJson(call.section(QLatin1Char(':'), 1).toUtf8()).array().toVariantList();
            // The dashboard is the item that has the function.
            QObject *target = nullptr;
            for (QObject *item : window->findChildren<QObject *>()) {
                const QMetaObject *meta = item->metaObject();
                for (int i = meta->methodOffset(); i < meta->methodCount() && !target; ++i) {
                    if (meta->method(i).name() == name.toUtf8())
                        target = item;
                }
                if (target)
                    break;
            }
            if (!target) {
                std::fprintf(stderr, "no item has a function %s\n", qPrintable(name));
                return;
            }
            QVariant a[4];
            for (int i = 0; i < 4 && i < args.size(); ++i)
                a[i] = args[i];
            switch (args.size()) {
            case 0:
                QMetaObject::invokeMethod(target, name.toUtf8().constData());
                break;
            case 1:
                QMetaObject::invokeMethod(target, name.toUtf8().constData(), Q_ARG(QVariant, a[0]));
                break;
            case 2:
                QMetaObject::invokeMethod(
                    target, name.toUtf8().constData(), Q_ARG(QVariant, a[0]), Q_ARG(QVariant, a[1]));
                break;
            default:
                QMetaObject::invokeMethod(target, name.toUtf8().constData(), Q_ARG(QVariant, a[0]),
                    Q_ARG(QVariant, a[1]), Q_ARG(QVariant, a[2]), Q_ARG(QVariant, a[3]));
            }
        });
    }
    if (parser.isSet(QStringLiteral("press"))) {
        const QString name = parser.value(QStringLiteral("press"));
        QTimer::singleShot(std::max(400, parser.value(QStringLiteral("delay")).toInt() - 1500), [window, name] {
            for (QObject *item : window->findChildren<QObject *>(name)) {
                if (item->metaObject()->indexOfSignal("clicked()") >= 0)
                    QMetaObject::invokeMethod(item, "clicked");
            }
        });
    }

    int status = 0;
    QTimer::singleShot(parser.value(QStringLiteral("delay")).toInt(), [&] {
        const QImage image = window->grabWindow();
        if (image.isNull() || !image.save(parser.value(QStringLiteral("out")))) {
            std::fputs("could not capture the window\n", stderr);
            status = 1;
        }
        QCoreApplication::exit(status);
    });
    return app.exec();
}
