#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace corvana {

class Preferences;

// The saved theme mode ("theme_mode": "light", "dark" or "system").
class ThemePrefs : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application")
    Q_PROPERTY(Mode themeNotifier READ mode NOTIFY modeChanged)
public:
    enum Mode { System, Light, Dark };
    Q_ENUM(Mode)

    explicit ThemePrefs(Preferences &prefs, QObject *parent = nullptr);

    QCoro::Task<> load();
    Q_INVOKABLE void set(corvana::ThemePrefs::Mode mode);

    [[nodiscard]] Mode mode() const { return m_mode; }

    static Mode parse(const QString &stored);
    static QString toText(Mode mode);

signals:
    void modeChanged();

private:
    Preferences &m_prefs;
    Mode m_mode = System;
};

} // namespace corvana
