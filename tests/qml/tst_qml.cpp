#include "app/application.h"
#include "app/preferences.h"
#include "app/theme.h"
#include "app/theme_prefs.h"
#include "services/toast.h"

#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(CorvanaPlugin)

using namespace corvana;

// Gives the QML test cases the same singletons the client has.
class Setup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        m_prefs = std::make_unique<Preferences>(m_dir.filePath(QStringLiteral("prefs.ini")));
        m_themePrefs = std::make_unique<ThemePrefs>(*m_prefs);
        m_theme = std::make_unique<ThemeController>(*m_themePrefs, QColor::fromRgba(0xFF4213B2));
        ThemeController::setInstance(m_theme.get());
        m_toast = std::make_unique<AppToast>(nullptr);
        AppToast::setInstance(m_toast.get());
    }
    void qmlEngineAvailable(QQmlEngine *engine) { engine->addImportPath(QStringLiteral("qrc:/")); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<ThemePrefs> m_themePrefs;
    std::unique_ptr<ThemeController> m_theme;
    std::unique_ptr<AppToast> m_toast;
};

QUICK_TEST_MAIN_WITH_SETUP(corvana_qml, Setup)
#include "tst_qml.moc"
