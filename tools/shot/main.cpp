// corvana-shot: renders a screen of the client to a PNG, headless, for reviewing the UI.
//
//   corvana-shot --screen loading|error|login|register|reset|dashboard [--status KEY] [--error KEY] [--theme
//   light|dark]
//                [--locale zh-CN|en|…] [--toast success|info|error:TEXT] --out FILE.png
//   corvana-shot --gallery FILE.qml [--theme light|dark] [--locale …] [--panel URL --token T] --out FILE.png
//   corvana-shot --screen dashboard --panel http://127.0.0.1:PORT/ --sign-in EMAIL:PASSWORD
//                [--size 900x600] [--tab 0|1|2] [--call OBJECT:METHOD …] --delay 4000 --out FILE.png
//
// --sign-in signs in on the given panel (the mock panel) the way the sign-in screen does and
// then opens the dashboard, so the capture shows live data: the subscription, the core the
// home tab started, the nodes. --call invokes a QML method on the object of that objectName
// (a Loader's item when the object is a Loader; "home" is the home tab's state) shortly before
// the capture (or --call-at ms after start), to open a sheet or start a speed test; the method
// "press" runs the action of the named pressable, as a tap would; a call ending in "@MS" runs
// that many milliseconds later, for what an earlier call opens.
// --frame-gaps prints the longest time between two rendered frames from the calls to the
// capture: how long the window stood still while that work ran.
//   corvana-shot --screen dashboard --tab 2 [--open language|advanced|rules] [--panel URL --token T] …
//
// --tab shows a tab of the dashboard, --open a page of the settings tab; --panel and --token
// point the client at a running panel (the mock panel) with that session token, held in
// memory only.
//
// --gallery renders any QML file (its root an Item, sized by itself) with the Corvana module
// and the client's singletons available, for looking at components outside a screen. With
// --panel the client's PanelAccess is activated on that panel (with the token, if given) and
// handed to the file as the context property `galleryPanel`, for pages that load data.

#include "app/application.h"
#include "app/startup_app.h"
#include "app/theme.h"
#include "screens/auth/login_state.h"
#include "screens/dash/dashboard_state.h"
#include "screens/dash/home/home_page_state.h"
#include "services/localization.h"
#include "services/panel_access.h"
#include "services/singbox/singbox_binary.h"
#include "services/theme_prefs.h"
#include "services/toast.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJSValue>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(CorvanaPlugin)

using namespace corvana;

namespace {

// Delegates of lists and repeaters are not always QObject children of the window: walk the
// visual tree too.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ClientContext::prepareProcess();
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
        {QStringLiteral("panel"), QStringLiteral("panel address to use"), QStringLiteral("url")},
        {QStringLiteral("sign-in"), QStringLiteral("sign in first, email:password"), QStringLiteral("account")},
        {QStringLiteral("size"), QStringLiteral("window size, WxH"), QStringLiteral("size"), QStringLiteral("400x647")},
        {QStringLiteral("tab"), QStringLiteral("dashboard tab to show"), QStringLiteral("index")},
        {QStringLiteral("call"), QStringLiteral("invoke OBJECT:METHOD before the capture"), QStringLiteral("call")},
        {QStringLiteral("call-at"), QStringLiteral("milliseconds after start for the calls"), QStringLiteral("ms")},
        {QStringLiteral("frame-gaps"), QStringLiteral("print the longest gap between frames after the calls")},
        {QStringLiteral("height"), QStringLiteral("window height (with the width of --size)"),
            QStringLiteral("pixels")},
        {QStringLiteral("open"), QStringLiteral("settings page to open: language, advanced, rules"),
            QStringLiteral("page")},
        {QStringLiteral("token"), QStringLiteral("session token for --panel"), QStringLiteral("token")},
    });
    parser.process(app);
    if (!parser.isSet(QStringLiteral("out"))) {
        std::fputs("--out is required\n", stderr);
        return 2;
    }

    // With a panel (the mock panel), the exit-location lookup asks it too: it answers as the
    // geolocation services do, and a picture never depends on a public service.
    ClientSetup setup;
    if (parser.isSet(QStringLiteral("panel"))) {
        QUrl origin(parser.value(QStringLiteral("panel")));
        origin.setPath(QString());
        setup.ipLocation = IpLocationOptions{};
        setup.ipLocation->primaryBase = origin;
        setup.ipLocation->fallbackBase = origin;
    }
    ClientContext context(std::move(setup));
    if (!context.load(parser.value(QStringLiteral("locale"))))
        return 1;
    context.localization().setLocale(parser.value(QStringLiteral("locale")));
    context.theme().setSystemDark(parser.value(QStringLiteral("theme")) == QLatin1String("dark"));

    if (parser.isSet(QStringLiteral("panel")) && parser.isSet(QStringLiteral("token"))) {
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
    else if (screen == QLatin1String("dashboard") && parser.isSet(QStringLiteral("sign-in"))) {
        const QString account = parser.value(QStringLiteral("sign-in"));
        if (parser.isSet(QStringLiteral("panel")))
            context.panel().activate(parser.value(QStringLiteral("panel")));
        // The start-up sequence puts the core's rule sets in place; it does not run here.
        context.singboxBinary().copyRuleSetsFromAssets();
        auto *form = new LoginState(context.panel(), &app);
        QObject::connect(form, &LoginState::loggedIn, &app, [&context, &parser] {
            context.startup().showDashboard();
            if (parser.isSet(QStringLiteral("tab")))
                context.dashboard().selectTab(parser.value(QStringLiteral("tab")).toInt());
            if (const QString page = parser.value(QStringLiteral("open")); !page.isEmpty()) {
                QTimer::singleShot(300, [&context, page] {
                    if (auto *settings = context.window()->findChild<QObject *>(QStringLiteral("settingsPage")))
                        QMetaObject::invokeMethod(settings, "openSubPage", Q_ARG(QVariant, page));
                });
            }
        });
        form->handleLogin(account.section(QLatin1Char(':'), 0, 0), account.section(QLatin1Char(':'), 1));
    } else if (screen == QLatin1String("dashboard"))
        context.startup().showDashboard();
    else
        context.startup().showState(StartupApp::Loading, parser.value(QStringLiteral("status")));
    if (screen == QLatin1String("register") || screen == QLatin1String("reset")) {
        // Opened the way a user does: through the sign-in screen's links.
        QTimer::singleShot(0, [&context, screen] {
            auto *login = context.window()->findChild<QObject *>(QStringLiteral("loginScreen"));
            if (!login)
                return;
            // The reset screen takes the address typed so far; none is typed here.
            if (screen == QLatin1String("register"))
                QMetaObject::invokeMethod(login, "openRegister");
            else
                QMetaObject::invokeMethod(login, "openReset", Q_ARG(QString, QString()));
        });
    }

    if (parser.isSet(QStringLiteral("tab")) && !parser.isSet(QStringLiteral("sign-in"))) {
        const int tab = parser.value(QStringLiteral("tab")).toInt();
        const QString page = parser.value(QStringLiteral("open"));
        QTimer::singleShot(0, [&context, tab, page] {
            context.dashboard().selectTab(tab);
            if (page.isEmpty())
                return;
            QTimer::singleShot(300, [&context, page] {
                if (auto *settings = context.window()->findChild<QObject *>(QStringLiteral("settingsPage")))
                    QMetaObject::invokeMethod(settings, "openSubPage", Q_ARG(QVariant, page));
            });
        });
    }

    QQuickWindow *window = context.window();
    std::unique_ptr<QQuickView> gallery;
    if (parser.isSet(QStringLiteral("gallery"))) {
        window->hide();
        gallery = std::make_unique<QQuickView>(&context.engine(), nullptr);
        if (parser.isSet(QStringLiteral("panel"))) {
            ApiClientOptions options = context.panel().clientOptions();
            const QString token = parser.value(QStringLiteral("token"));
            options.authToken = [token]() -> std::optional<QString> {
                return token.isEmpty() ? std::nullopt : std::optional<QString>(token);
            };
            context.panel().activate(parser.value(QStringLiteral("panel")), options);
            gallery->rootContext()->setContextProperty(QStringLiteral("galleryPanel"), &context.panel());
        }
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
        const QStringList size = parser.value(QStringLiteral("size")).split(QLatin1Char('x'));
        const int height = parser.isSet(QStringLiteral("height")) ? parser.value(QStringLiteral("height")).toInt()
                                                                  : size.value(1).toInt();
        window->resize(size.value(0).toInt(), height);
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

    const int delay = parser.value(QStringLiteral("delay")).toInt();
    const int callAt
        = parser.isSet(QStringLiteral("call-at")) ? parser.value(QStringLiteral("call-at")).toInt() : delay - 700;
    QElapsedTimer sinceCalls;
    qint64 lastFrame = -1;
    qint64 longestGap = 0;
    int frames = 0;
    // A speed test animates the sheet the whole time it runs, so every gap while it runs is the
    // window standing still; once it ends, an idle window draws nothing and gaps mean nothing.
    bool measureEnded = false;
    qint64 speedTestMs = -1;
    if (parser.isSet(QStringLiteral("frame-gaps"))) {
        QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
            if (!sinceCalls.isValid() || measureEnded)
                return;
            const qint64 now = sinceCalls.elapsed();
            if (lastFrame >= 0)
                longestGap = std::max(longestGap, now - lastFrame);
            lastFrame = now;
            ++frames;
        });
    }
    QTimer::singleShot(std::max(0, callAt),
        [&context, &sinceCalls, &measureEnded, &speedTestMs, calls = parser.values(QStringLiteral("call"))] {
            sinceCalls.start();
            if (HomePageState *home = context.dashboard().home()) {
                auto seen = std::make_shared<bool>(false);
                QObject::connect(home, &HomePageState::speedTestingChanged, home,
                    [home, seen, &sinceCalls, &measureEnded, &speedTestMs] {
                        *seen = *seen || home->speedTesting();
                        if (*seen && !measureEnded && !home->speedTesting()) {
                            speedTestMs = sinceCalls.elapsed();
                            measureEnded = true;
                        }
                    });
            }
            const auto run = [&context](const QString &call) {
                const QString name = call.section(QLatin1Char(':'), 0, 0);
                QObject *target = name == QLatin1String("home") ? static_cast<QObject *>(context.dashboard().home())
                                                                : context.window()->findChild<QObject *>(name);
                if (!target)
                    target = findItem(context.window()->contentItem(), name);
                if (target && target->inherits("QQuickLoader"))
                    target = QQmlProperty::read(target, QStringLiteral("item")).value<QObject *>();
                const QString method = call.section(QLatin1Char(':'), 1);
                bool done = false;
                if (target && method == QLatin1String("press")) {
                    // A tap on a pressable (or the pressable around the named item): its action.
                    for (QObject *item = target; item && !done; item = item->parent()) {
                        QJSValue action = QQmlProperty::read(item, QStringLiteral("action")).value<QJSValue>();
                        if (action.isCallable()) {
                            action.call();
                            done = true;
                        }
                    }
                    // A button: its clicked signal.
                    if (!done)
                        done = QMetaObject::invokeMethod(target, "clicked");
                } else if (target) {
                    done = QMetaObject::invokeMethod(target, qPrintable(method));
                }
                if (!done)
                    std::fprintf(stderr, "cannot call %s\n", qPrintable(call));
            };
            for (const QString &call : calls) {
                // "OBJECT:METHOD@MS" waits that long, for what an earlier call opens.
                const qsizetype at = call.lastIndexOf(QLatin1Char('@'));
                if (at < 0)
                    run(call);
                else
                    QTimer::singleShot(call.mid(at + 1).toInt(), [run, call = call.left(at)] { run(call); });
            }
        });

    int status = 0;
    QTimer::singleShot(delay, [&] {
        if (parser.isSet(QStringLiteral("frame-gaps")))
            std::printf("longest frame gap: %lld ms over %d frames (speed test %lld ms)\n",
                static_cast<long long>(longestGap), frames, static_cast<long long>(speedTestMs));
        const QImage image = window->grabWindow();
        if (image.isNull() || !image.save(parser.value(QStringLiteral("out")))) {
            std::fputs("could not capture the window\n", stderr);
            status = 1;
        }
        QCoreApplication::exit(status);
    });
    return app.exec();
}
