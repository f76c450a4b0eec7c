#pragma once

#include "base/preferences.h"
#include "base/translation.h"
#include "services/localization.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace corvana::test {

// A preference file of its own in a temporary directory and the localisation chosen from it,
// installed as the active translator, as the client sets them up at start. The translator is
// taken down again with the object.
class LocalizedPrefs
{
public:
    explicit LocalizedPrefs(
        const QString &locale = QStringLiteral("en_US"), const QString &fileName = QStringLiteral("prefs.ini"))
        : m_prefs(std::make_unique<Preferences>(m_dir.filePath(fileName)))
        , m_localization(std::make_unique<Localization>(*m_prefs))
    {
        m_localization->init(locale);
        setActiveTranslator(&m_localization->translator());
    }

    ~LocalizedPrefs() { setActiveTranslator(nullptr); }

    LocalizedPrefs(const LocalizedPrefs &) = delete;
    LocalizedPrefs &operator=(const LocalizedPrefs &) = delete;

    [[nodiscard]] Preferences &prefs() { return *m_prefs; }
    [[nodiscard]] Localization &localization() { return *m_localization; }
    // The translated text of a key in the chosen locale.
    [[nodiscard]] QString text(const QString &key) const { return m_localization->text(key); }
    // A file beside the preferences, removed with them.
    [[nodiscard]] QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<Localization> m_localization;
};

} // namespace corvana::test
