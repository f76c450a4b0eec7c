/*
 * Derives a full light or dark colour set from one seed colour and offers it to QML. The scheme is
 * built mostly from tones of the seed, wrapped into a theme with background, font and button
 * radius, and stored by the controller. The controller rebuilds the whole theme at construction,
 * when the saved mode changes and when the system's darkness changes, then sends one signal for
 * all colours. The instance must be set before QML first asks for the singleton.
 */
#include "app/theme.h"

#include "services/theme_prefs.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QJSEngine>
#include <QPalette>

#include <algorithm>

namespace corvana {

namespace {

// A colour of the seed's hue at a perceived lightness ("tone", 0 dark … 100 white),
// with the saturation capped so pale and deep tones stay calm.
QColor tone(const QColor &seed, double t, double maxSaturation = 1.0)
{
    float h = 0, s = 0, l = 0;
    seed.getHslF(&h, &s, &l);
    // Qt gives a grey the hue -1. Hue 0 stands in for it and shows no red, since the saturation is
    // 0 as well.
    if (h < 0)
        h = 0;
    const double sat = std::min<double>(s, maxSaturation);
    return QColor::fromHslF(h, float(sat), float(std::clamp(t / 100.0, 0.0, 1.0)));
}

QColor neutral(const QColor &seed, double t)
{
    return tone(seed, t, 0.08);
}

} // namespace

QString resolvedFontFamily()
{
    // Looked up on the first call and kept for the process. The font database needs a
    // QGuiApplication, so that call must come after it is created.
    static const QString family = [] {
        const QStringList candidates = {kFontFamily, QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("Microsoft YaHei UI"), QStringLiteral("PingFang SC")};
        const QStringList available = QFontDatabase::families();
        for (const auto &name : candidates) {
            if (available.contains(name))
                return name;
        }
        return QGuiApplication::font().family();
    }();
    return family;
}

ColorScheme colorSchemeFromSeed(const QColor &seed, bool dark)
{
    ColorScheme c;
    c.dark = dark;
    const QColor errorSeed = QColor::fromRgb(0xB3, 0x26, 0x1E);
    if (!dark) {
        c.primary = seed;
        // Text on the primary colour turns near-black once the seed is lighter than 0.7: a
        // lightness of 0.8 gets dark text, 0.5 gets white.
        c.onPrimary = seed.lightnessF() > 0.7 ? QColor(0x1C, 0x1B, 0x1F) : QColor(Qt::white);
        c.primaryContainer = tone(seed, 92, 0.9);
        c.onPrimaryContainer = tone(seed, 14);
        c.secondary = tone(seed, 40, 0.25);
        c.onSecondary = Qt::white;
        c.secondaryContainer = tone(seed, 92, 0.35);
        c.onSecondaryContainer = tone(seed, 12, 0.3);
        c.surface = QColor(Qt::white);
        c.onSurface = neutral(seed, 10);
        c.surfaceVariant = neutral(seed, 93);
        c.onSurfaceVariant = neutral(seed, 38);
        c.surfaceContainer = neutral(seed, 96);
        c.outline = neutral(seed, 58);
        c.outlineVariant = neutral(seed, 86);
        c.shadow = QColor(0, 0, 0, 30);
        c.error = errorSeed;
        c.onError = Qt::white;
        c.errorContainer = QColor(0xF9, 0xDE, 0xDC);
        c.onErrorContainer = QColor(0x41, 0x0E, 0x0B);
    } else {
        // The dark side mirrors the light one: the seed is moved to tone 78 to stand out from a
        // surface at 13, and the container and variant surfaces are lighter than the base (16, 22)
        // instead of darker (96, 93).
        c.primary = tone(seed, 78, 0.85);
        c.onPrimary = tone(seed, 18);
        c.primaryContainer = tone(seed, 28, 0.7);
        c.onPrimaryContainer = tone(seed, 90, 0.9);
        c.secondary = tone(seed, 78, 0.3);
        c.onSecondary = tone(seed, 18, 0.3);
        c.secondaryContainer = tone(seed, 28, 0.25);
        c.onSecondaryContainer = tone(seed, 90, 0.3);
        c.surface = neutral(seed, 13);
        c.onSurface = neutral(seed, 90);
        c.surfaceVariant = neutral(seed, 22);
        c.onSurfaceVariant = neutral(seed, 72);
        c.surfaceContainer = neutral(seed, 16);
        c.outline = neutral(seed, 50);
        c.outlineVariant = neutral(seed, 28);
        c.shadow = QColor(0, 0, 0, 90);
        c.error = QColor(0xF2, 0xB8, 0xB5);
        c.onError = QColor(0x60, 0x14, 0x10);
        c.errorContainer = QColor(0x8C, 0x1D, 0x18);
        c.onErrorContainer = QColor(0xF9, 0xDE, 0xDC);
    }
    return c;
}

ThemeData lightTheme(const QColor &seed)
{
    ThemeData t;
    t.colors = colorSchemeFromSeed(seed, false);
    t.scaffoldBackground = QColor::fromRgba(0xFFF2F2F7);
    t.fontFamily = resolvedFontFamily();
    return applyModerateButtonRadius(t);
}

ThemeData darkTheme(const QColor &seed)
{
    ThemeData t;
    t.colors = colorSchemeFromSeed(seed, true);
    t.scaffoldBackground = QColor::fromRgba(0xFF121212);
    t.fontFamily = resolvedFontFamily();
    return applyModerateButtonRadius(t);
}

ThemeData applyModerateButtonRadius(ThemeData theme)
{
    for (auto *style : {&theme.filledButton, &theme.outlinedButton, &theme.elevatedButton}) {
        // Members already set survive. Afterwards each of the three optionals holds a style, which
        // ThemeController::buttonRadius() relies on when it dereferences filledButton.
        ButtonStyle s = style->value_or(ButtonStyle{});
        s.cornerRadius = 12.0;
        *style = s;
    }
    return theme;
}

static ThemeController *g_instance = nullptr;

ThemeController::ThemeController(ThemePrefs &prefs, const QColor &seed, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_seed(seed)
    , m_systemDark(detectSystemDark())
{
    rebuild();
    connect(&m_prefs, &ThemePrefs::modeChanged, this, &ThemeController::rebuild);
}

ThemeController *ThemeController::create(QQmlEngine *, QJSEngine *)
{
    Q_ASSERT(g_instance);
    // Otherwise the QML engine would own the singleton and delete an object that belongs to the
    // application.
    QJSEngine::setObjectOwnership(g_instance, QJSEngine::CppOwnership);
    return g_instance;
}

void ThemeController::setInstance(ThemeController *instance)
{
    g_instance = instance;
}

bool ThemeController::detectSystemDark()
{
    // Without a GUI application there is no palette to read, so light is assumed.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    const QPalette palette = QGuiApplication::palette();
    // A window darker than its text means dark: 30 against 240 gives true, equal values give
    // false.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

void ThemeController::setSystemDark(bool dark)
{
    if (m_systemDark == dark)
        return;
    m_systemDark = dark;
    rebuild();
}

void ThemeController::rebuild()
{
    const auto mode = m_prefs.mode();
    // The system setting counts in System mode only; Dark wins over a light system, and any other
    // mode gives light.
    const bool dark = mode == ThemePrefs::Dark || (mode == ThemePrefs::System && m_systemDark);
    m_theme = dark ? darkTheme(m_seed) : lightTheme(m_seed);
    emit changed();
}

} // namespace corvana
