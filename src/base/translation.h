#pragma once

#include <QHash>
#include <QString>
#include <QTranslator>

namespace corvana {

// Serves the JSON translation files: qsTr(key) in QML and trKey(key) in C++
// resolve a dotted key in the current locale, then in zh-CN, else show the key itself.
class JsonTranslator : public QTranslator
{
    Q_OBJECT
public:
    using QTranslator::QTranslator;

    // Loads "<dir>/<locale>.json" for the locale and the fallback; false if the locale's
    // file is missing or malformed.
    bool loadLocale(const QString &dir, const QString &locale, const QString &fallback);

    QString translate(const char *context, const char *sourceText, const char *disambiguation, int n) const override;
    bool isEmpty() const override { return m_texts.isEmpty() && m_fallback.isEmpty(); }

    [[nodiscard]] QString text(const QString &key) const;

    // A flat {"key": "text"} object; nested objects are flattened with ".".
    static QHash<QString, QString> readFile(const QString &path, bool *ok = nullptr);

private:
    QHash<QString, QString> m_texts;
    QHash<QString, QString> m_fallback;
};

// Translation of a key in the active locale; the key itself before any locale is loaded.
// Everything below the application shell translates through this one entry point.
QString trKey(const QString &key);
// The application's localisation installs its translator here whenever the locale changes.
void setActiveTranslator(const JsonTranslator *translator);

} // namespace corvana
