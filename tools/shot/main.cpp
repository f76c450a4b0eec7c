// corvana-shot: renders a screen of the client to a PNG, headless, for reviewing the UI.
//
//   corvana-shot --screen loading|error [--status KEY] [--error KEY] [--theme light|dark]
//                [--locale zh-CN|en|…] [--toast success|info|error:TEXT] --out FILE.png

#include "app/application.h"
#include "app/localization.h"
#include "app/startup_app.h"
#include "app/theme.h"
#include "app/theme_prefs.h"
#include "services/toast.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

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
        {QStringLiteral("screen"), QStringLiteral("loading or error"), QStringLiteral("name"), QStringLiteral("loading")},
        {QStringLiteral("status"), QStringLiteral("status key of the loading screen"), QStringLiteral("key"),
         QStringLiteral("app.connecting_server")},
        {QStringLiteral("error"), QStringLiteral("error key of the error screen"), QStringLiteral("key"),
         QStringLiteral("app.server_unreachable")},
        {QStringLiteral("theme"), QStringLiteral("light or dark"), QStringLiteral("mode"), QStringLiteral("light")},
        {QStringLiteral("locale"), QStringLiteral("locale to show"), QStringLiteral("locale"), QStringLiteral("zh-CN")},
        {QStringLiteral("toast"), QStringLiteral("show a toast, kind:text"), QStringLiteral("toast")},
        {QStringLiteral("delay"), QStringLiteral("milliseconds to wait before the capture"), QStringLiteral("ms"),
         QStringLiteral("600")},
        {QStringLiteral("out"), QStringLiteral("PNG file to write"), QStringLiteral("file")},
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

    const QString screen = parser.value(QStringLiteral("screen"));
    if (screen == QLatin1String("error"))
        context.startup().showState(StartupApp::Error, parser.value(QStringLiteral("error")));
    else
        context.startup().showState(StartupApp::Loading, parser.value(QStringLiteral("status")));

    QQuickWindow *window = context.window();
    window->resize(400, 647);
    window->show();

    if (parser.isSet(QStringLiteral("toast"))) {
        const QString spec = parser.value(QStringLiteral("toast"));
        const QString kind = spec.section(QLatin1Char(':'), 0, 0);
        const QString text = spec.section(QLatin1Char(':'), 1);
        QTimer::singleShot(50, [kind, text] {
            auto &toast = AppToast::instance();
            kind == QLatin1String("success") ? toast.success(text)
                : kind == QLatin1String("error") ? toast.error(text)
                                                 : toast.info(text);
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
