#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace corvana {

class ThemePrefs;

struct ColorScheme
{
    bool dark = false;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant, surfaceContainer;
    QColor outline, outlineVariant, shadow;
    QColor error, onError, errorContainer, onErrorContainer;
};

// One button style; unset members keep the toolkit's defaults.
struct ButtonStyle
{
    std::optional<double> cornerRadius;
    std::optional<double> minimumHeight;
    std::optional<QColor> background;
    std::optional<QColor> foreground;
};

struct ThemeData
{
    ColorScheme colors;
    QColor scaffoldBackground;
    QString fontFamily;
    std::optional<ButtonStyle> filledButton;
    std::optional<ButtonStyle> outlinedButton;
    std::optional<ButtonStyle> elevatedButton;
};

// Tonal colour scheme around the seed: the seed itself is the light primary colour.
ColorScheme colorSchemeFromSeed(const QColor &seed, bool dark);
ThemeData lightTheme(const QColor &seed);
ThemeData darkTheme(const QColor &seed);
// Filled, outlined and elevated buttons get a 12-pixel corner radius; nothing else changes.
ThemeData applyModerateButtonRadius(ThemeData theme);

inline const QString kFontFamily = QStringLiteral("Noto Sans SC");

// Noto Sans SC under the name this system knows it by (Linux packages ship it inside
// "Noto Sans CJK SC"); the platform's CJK UI font where neither exists.
QString resolvedFontFamily();

// The active theme for QML: follows the saved mode and the system's light/dark setting.
class ThemeController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(double buttonRadius READ buttonRadius NOTIFY changed)
    Q_PROPERTY(QColor scaffold READ scaffold NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor primaryText READ primaryText NOTIFY changed)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY changed)
    Q_PROPERTY(QColor primaryContainerText READ primaryContainerText NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY changed)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant NOTIFY changed)
    Q_PROPERTY(QColor textMuted READ textMuted NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainer READ surfaceContainer NOTIFY changed)
    Q_PROPERTY(QColor outline READ outline NOTIFY changed)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY changed)
    Q_PROPERTY(QColor error READ error NOTIFY changed)
    Q_PROPERTY(QColor errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QColor errorContainer READ errorContainer NOTIFY changed)
    Q_PROPERTY(QColor errorContainerText READ errorContainerText NOTIFY changed)
public:
    ThemeController(ThemePrefs &prefs, const QColor &seed, QObject *parent = nullptr);

    // QML gets the application's instance (set with setInstance before the engine loads).
    static ThemeController *create(QQmlEngine *, QJSEngine *);
    static void setInstance(ThemeController *instance);

    // Whether the system asks for dark colours; overridable for screenshots and tests.
    void setSystemDark(bool dark);
    static bool detectSystemDark();

    [[nodiscard]] const ThemeData &theme() const { return m_theme; }
    [[nodiscard]] bool dark() const { return m_theme.colors.dark; }
    [[nodiscard]] QString fontFamily() const { return m_theme.fontFamily; }
    [[nodiscard]] double buttonRadius() const { return m_theme.filledButton->cornerRadius.value_or(12); }
    [[nodiscard]] QColor scaffold() const { return m_theme.scaffoldBackground; }
    [[nodiscard]] QColor primary() const { return m_theme.colors.primary; }
    [[nodiscard]] QColor primaryText() const { return m_theme.colors.onPrimary; }
    [[nodiscard]] QColor primaryContainer() const { return m_theme.colors.primaryContainer; }
    [[nodiscard]] QColor primaryContainerText() const { return m_theme.colors.onPrimaryContainer; }
    [[nodiscard]] QColor surface() const { return m_theme.colors.surface; }
    [[nodiscard]] QColor textColor() const { return m_theme.colors.onSurface; }
    [[nodiscard]] QColor surfaceVariant() const { return m_theme.colors.surfaceVariant; }
    [[nodiscard]] QColor textMuted() const { return m_theme.colors.onSurfaceVariant; }
    [[nodiscard]] QColor surfaceContainer() const { return m_theme.colors.surfaceContainer; }
    [[nodiscard]] QColor outline() const { return m_theme.colors.outline; }
    [[nodiscard]] QColor outlineVariant() const { return m_theme.colors.outlineVariant; }
    [[nodiscard]] QColor error() const { return m_theme.colors.error; }
    [[nodiscard]] QColor errorText() const { return m_theme.colors.onError; }
    [[nodiscard]] QColor errorContainer() const { return m_theme.colors.errorContainer; }
    [[nodiscard]] QColor errorContainerText() const { return m_theme.colors.onErrorContainer; }

signals:
    void changed();

private:
    void rebuild();

    ThemePrefs &m_prefs;
    QColor m_seed;
    bool m_systemDark = false;
    ThemeData m_theme;
};

} // namespace corvana
