#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace corvana {

// The one persistent key-value preference store of the client, kept in a single INI file in
// the application's configuration directory.
class Preferences
{
public:
    // The store at its default place.
    static Preferences &instance();
    // A store kept in the given file (tests use temporary files).
    explicit Preferences(const QString &filePath);

    [[nodiscard]] QSettings &settings() { return *m_settings; }
    [[nodiscard]] QString filePath() const { return m_settings->fileName(); }

    static QString defaultFilePath();

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace corvana
