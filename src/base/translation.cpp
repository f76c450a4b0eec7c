/*
 * Turns nested JSON text files into flat key tables and looks keys up in the locale's table first,
 * then in the fallback's. Qt reaches the tables through translate, while C++ code goes through
 * trKey and whichever translator was last made active.
 */
#include "base/translation.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvana {

// Joins the keys on the way down: {"a":{"b":"x"}} is stored as "a.b" with the text "x". Values
// that are neither objects nor strings are dropped.
static void flatten(const QJsonObject &obj, const QString &prefix, QHash<QString, QString> &out)
{
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const QString key = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('.') + it.key();
        if (it->isObject())
            flatten(it->toObject(), key, out);
        else if (it->isString())
            out.insert(key, it->toString());
    }
}

QHash<QString, QString> JsonTranslator::readFile(const QString &path, bool *ok)
{
    QHash<QString, QString> texts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (ok)
            *ok = false;
        return texts;
    }
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(file.readAll(), &error);
    // A valid document whose root is an array also counts as a failure; its object() is empty, so
    // the table stays empty.
    if (ok)
        *ok = error.error == QJsonParseError::NoError && doc.isObject();
    flatten(doc.object(), QString(), texts);
    return texts;
}

bool JsonTranslator::loadLocale(const QString &dir, const QString &locale, const QString &fallback)
{
    bool ok = false;
    m_texts = readFile(dir + QLatin1Char('/') + locale + QStringLiteral(".json"), &ok);
    // When both names are the same, a second table would only repeat the first. A missing fallback
    // file does not affect the result.
    m_fallback = locale == fallback ? QHash<QString, QString>()
                                    : readFile(dir + QLatin1Char('/') + fallback + QStringLiteral(".json"));
    return ok;
}

QString JsonTranslator::text(const QString &key) const
{
    if (auto it = m_texts.constFind(key); it != m_texts.constEnd())
        return *it;
    if (auto it = m_fallback.constFind(key); it != m_fallback.constEnd())
        return *it;
    return key;
}

QString JsonTranslator::translate(const char *, const char *sourceText, const char *, int) const
{
    if (!sourceText)
        return {};
    const QString key = QString::fromUtf8(sourceText);
    if (auto it = m_texts.constFind(key); it != m_texts.constEnd())
        return *it;
    if (auto it = m_fallback.constFind(key); it != m_fallback.constEnd())
        return *it;
    // A null string tells Qt that this translator has no entry, so it can try others before
    // showing the source text; text() returns the key instead.
    return {};
}

// Not owned: the translator must stay alive until another one, or null, is set.
static const JsonTranslator *g_active = nullptr;

void setActiveTranslator(const JsonTranslator *translator)
{
    g_active = translator;
}

QString trKey(const QString &key)
{
    return g_active ? g_active->text(key) : key;
}

} // namespace corvana
