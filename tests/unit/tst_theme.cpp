/*
 * Checks the theme from stored setting to final colours: reading and writing the mode, building
 * light and dark themes from a seed colour, and combining the mode with the system's dark flag.
 * The preference tests each open their own ini file in a temporary directory, so no stored value
 * reaches another test. They meet at the "theme_mode" key, seeded before load() in one direction
 * and read back after set() in the other.
 */
#include "app/theme.h"
#include "base/preferences.h"
#include "services/theme_prefs.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace corvana;

class TestTheme : public QObject
{
    Q_OBJECT

private slots:
    void storedModeReading_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("mode");
        QTest::addRow("light") << "light" << int(ThemePrefs::Light);
        QTest::addRow("dark") << "dark" << int(ThemePrefs::Dark);
        QTest::addRow("system") << "system" << int(ThemePrefs::System);
        // Matching is case sensitive, so "Dark" falls back to System just as an unknown word does.
        QTest::addRow("capital Dark") << "Dark" << int(ThemePrefs::System);
        QTest::addRow("garbage") << "night" << int(ThemePrefs::System);
        QTest::addRow("absent") << "" << int(ThemePrefs::System);
    }

    void storedModeReading()
    {
        QFETCH(QString, stored);
        QFETCH(int, mode);
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
        // The "absent" row skips the write, so it covers a missing key and not a stored empty
        // string.
        if (!stored.isEmpty())
            prefs.settings().setValue(QStringLiteral("theme_mode"), stored);
        ThemePrefs themePrefs(prefs);
        // load() is a coroutine; waitFor() blocks until it has finished, so mode() is not read too
        // early.
        QCoro::waitFor(themePrefs.load());
        QCOMPARE(int(themePrefs.mode()), mode);
    }

    void setNotifiesThenStores()
    {
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
        ThemePrefs themePrefs(prefs);
        // Starting from "unset" tells an observer that never ran from one that ran and found
        // nothing stored, which leaves an empty string.
        QString storedWhenNotified = QStringLiteral("unset");
        connect(&themePrefs, &ThemePrefs::modeChanged, this,
            [&] { storedWhenNotified = prefs.settings().value(QStringLiteral("theme_mode")).toString(); });
        themePrefs.set(ThemePrefs::Dark);
        QCOMPARE(themePrefs.mode(), ThemePrefs::Dark);
        QCOMPARE(storedWhenNotified, QString()); // observers hear of it before it is stored
        QCOMPARE(prefs.settings().value(QStringLiteral("theme_mode")).toString(), QStringLiteral("dark"));
        themePrefs.set(ThemePrefs::System);
        QCOMPARE(prefs.settings().value(QStringLiteral("theme_mode")).toString(), QStringLiteral("system"));
    }

    void moderateButtonRadiusKeepsOtherProperties()
    {
        ThemeData theme;
        ButtonStyle outlined;
        outlined.minimumHeight = 48;
        outlined.foreground = QColor(Qt::red);
        outlined.cornerRadius = 2;
        theme.outlinedButton = outlined;
        const ThemeData out = applyModerateButtonRadius(theme);
        QCOMPARE(out.filledButton->cornerRadius, 12.0);
        QCOMPARE(out.elevatedButton->cornerRadius, 12.0);
        QCOMPARE(out.outlinedButton->cornerRadius, 12.0);
        QCOMPARE(out.outlinedButton->minimumHeight, 48.0);
        QCOMPARE(out.outlinedButton->foreground, QColor(Qt::red));
        // The filled style did not exist in the input, so it was created for the radius alone and
        // its background stays unset.
        QVERIFY(!out.filledButton->background);
    }

    void themesFollowSeedAndMode()
    {
        const QColor seed = QColor::fromRgba(0xFF4213B2);
        const ThemeData light = lightTheme(seed);
        const ThemeData dark = darkTheme(seed);
        QCOMPARE(light.colors.primary, seed);
        QCOMPARE(light.scaffoldBackground.rgba(), 0xFFF2F2F7u);
        QCOMPARE(dark.scaffoldBackground.rgba(), 0xFF121212u);
        QVERIFY(!light.colors.dark && dark.colors.dark);
        // Dark text on light surfaces and the other way round.
        QVERIFY(light.colors.onSurface.lightnessF() < 0.3);
        QVERIFY(dark.colors.onSurface.lightnessF() > 0.7);
        // The dark primary keeps the seed's hue.
        QVERIFY(qAbs(dark.colors.primary.hslHue() - seed.hslHue()) <= 2);
    }

    void controllerFollowsPreference()
    {
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
        ThemePrefs themePrefs(prefs);
        ThemeController controller(themePrefs, QColor::fromRgba(0xFF22B83D));
        // Done before the spy is attached, so a signal from this call cannot enter the count
        // below.
        controller.setSystemDark(false);
        QVERIFY(!controller.dark());
        QSignalSpy changed(&controller, &ThemeController::changed);
        controller.setSystemDark(true);
        QVERIFY(controller.dark()); // system mode follows the system
        themePrefs.set(ThemePrefs::Light);
        QVERIFY(!controller.dark());
        // One signal for the system turning dark, one for the Light mode overriding it.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(controller.buttonRadius(), 12.0);
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
