#include "app/application.h"
#include "app/theme.h"
#include "base/json_read.h"
#include "base/preferences.h"
#include "base/translation.h"
#include "models/plan_data.h"
#include "platform/core_channel.h"
#include "screens/dash/purchase/billing_views.h"
#include "screens/dash/settings/app_picker_state.h"
#include "services/app_list_service.h"
#include "services/panel_access.h"
#include "services/remote_content_access.h"
#include "services/session.h"
#include "services/theme_prefs.h"
#include "services/toast.h"
#include "services/update_checker.h"
#include "support/qml_warnings.h"

#include <QDesktopServices>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(CorvanaPlugin)

using namespace corvana;

// What the views asked the desktop to open; no test starts a browser.
class UrlRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QString last READ last NOTIFY changed)
public:
    [[nodiscard]] int count() const { return int(m_urls.size()); }
    [[nodiscard]] QString last() const { return m_urls.isEmpty() ? QString() : m_urls.last().toString(); }
public slots:
    void open(const QUrl &url)
    {
        m_urls << url;
        emit changed();
    }
signals:
    void changed();

private:
    QList<QUrl> m_urls;
};

// Builds application pickers over a fixed list of running programs, the way the settings tab
// builds them over the real one.
class PickerFactory : public QObject
{
    Q_OBJECT
public:
    PickerFactory()
        : m_service(m_channel, [this]() -> QCoro::Task<QStringList> {
            // A copy: g++ 12 moves a member named in co_return.
            const QStringList running = m_running;
            co_return running;
        })
    { }

    Q_INVOKABLE corvana::AppPickerState *create(bool packageMode, const QStringList &initialNames)
    {
        auto *picker = new AppPickerState(&m_service, packageMode, initialNames);
        QQmlEngine::setObjectOwnership(picker, QQmlEngine::JavaScriptOwnership);
        return picker;
    }

private:
    // Only the running-program list is asked for; nothing is ever started.
    class IdleChannel : public CoreChannel
    {
    public:
        QCoro::Task<bool> start(QString, QString, bool) override { co_return false; }
        QCoro::Task<> stop() override { co_return; }
        QCoro::Task<std::optional<bool>> isRunning() override { co_return false; }
        QCoro::Task<bool> installBinary(QString) override { co_return true; }
        QCoro::Task<QList<InstalledApp>> getInstalledApps() override { co_return {}; }
    };

    IdleChannel m_channel;
    QStringList m_running{QStringLiteral("steam.exe"), QStringLiteral("Chrome.exe"), QStringLiteral("steam.exe")};
    AppListService m_service;
};

// Plan cards as the shop makes them from the panel's plan objects, with the English texts, so
// the card tests start from what the panel sends rather than from a hand-made card.
class PlanCards : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE corvana::ShopPlan fromJson(const QString &text) const
    {
        const json::Value object = json::parse(text.toUtf8());
        JsonTranslator english;
        english.loadLocale(QStringLiteral(":/assets/translations"), QStringLiteral("en"), QStringLiteral("zh-CN"));
        setActiveTranslator(&english);
        const ShopPlan card(PlanData::fromJson(object));
        setActiveTranslator(nullptr);
        return card;
    }
};

// Gives the QML test cases the same singletons the client has.
class Setup : public QObject
{
    Q_OBJECT
public:
    // Before the application exists, as the client does: the live-chat page may load the web
    // engine, whose Chromium cannot use its sandbox as root (the tests run so here).
    Setup()
    {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
    }

    ~Setup() override
    {
        UpdateChecker::setInstance(nullptr);
        for (const char *scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

public slots:
    void applicationAvailable()
    {
        // The views name no font family: they show the application font, set as the client
        // sets it.
        ClientContext::prepareFonts();
        m_prefs = std::make_unique<Preferences>(m_dir.filePath(QStringLiteral("prefs.ini")));
        m_themePrefs = std::make_unique<ThemePrefs>(*m_prefs);
        m_theme = std::make_unique<ThemeController>(*m_themePrefs, QColor::fromRgba(0xFF4213B2));
        ThemeController::setInstance(m_theme.get());
        m_toast = std::make_unique<AppToast>(nullptr);
        AppToast::setInstance(m_toast.get());
        // Never activated: the views under test reach no panel.
        m_panel = std::make_unique<PanelAccess>(std::make_shared<Session>(std::make_shared<MemoryTokenStore>()));
        m_updateChecker = std::make_unique<UpdateChecker>(*m_panel);
        UpdateChecker::setInstance(m_updateChecker.get());
        for (const char *scheme : kSchemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_urls, "open");
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        corvana::test::QmlWarningGuard::watch(engine);
        engine->addImportPath(QStringLiteral("qrc:/"));
        // The client's own gate on what rich text may load.
        engine->setNetworkAccessManagerFactory(&m_contentAccess);
        engine->rootContext()->setContextProperty(QStringLiteral("openedUrls"), &m_urls);
        engine->rootContext()->setContextProperty(QStringLiteral("pickerFactory"), &m_pickers);
        engine->rootContext()->setContextProperty(QStringLiteral("planCards"), &m_planCards);
    }

private:
    static constexpr const char *kSchemes[] = {"http", "https", "file"};
    QTemporaryDir m_dir;
    RemoteContentAccessFactory m_contentAccess;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<ThemePrefs> m_themePrefs;
    std::unique_ptr<ThemeController> m_theme;
    std::unique_ptr<AppToast> m_toast;
    std::unique_ptr<PanelAccess> m_panel;
    std::unique_ptr<UpdateChecker> m_updateChecker;
    UrlRecorder m_urls;
    PickerFactory m_pickers;
    PlanCards m_planCards;
};

int main(int argc, char **argv)
{
    QTEST_SET_MAIN_SOURCE_PATH
    Setup setup;
    const int result = quick_test_main_with_setup(argc, argv, "corvana_qml", nullptr, &setup);
    return corvana::test::QmlWarningGuard::exitCode(result);
}
#include "tst_qml.moc"
