/*
 * Builds the list of installed desktop applications from .desktop files, with the program name and
 * PNG icon of each. The search folders come from the environment, user folder first, and that
 * order is the precedence for both entries and icons. Each entry file is parsed into a key-value
 * map, filtered, and its Exec and Icon values are resolved to a bare file name and to an icon that
 * is embedded as base64. Nothing is cached, so every listing reads the disk again.
 */
#include "platform/linux/desktop_apps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace corvana {

namespace {

// The explicit length leaves out the literal's terminating null; isPngFile() reads exactly this
// many bytes.
const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

// Sizes a list row shows well first; the large ones only when nothing smaller exists.
const QStringList kIconSizes{
    QStringLiteral("48x48"),
    QStringLiteral("64x64"),
    QStringLiteral("32x32"),
    QStringLiteral("96x96"),
    QStringLiteral("128x128"),
    QStringLiteral("256x256"),
    QStringLiteral("24x24"),
    QStringLiteral("22x22"),
    QStringLiteral("16x16"),
    QStringLiteral("512x512"),
};

// One left-to-right pass, so an escaped backslash cannot start a second escape: \\n becomes a
// backslash and an n, not a line break. An unknown escape loses its backslash (\; gives ;), and a
// lone backslash at the end is kept.
QString unescape(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            out += u' ';
            break;
        case 'n':
            out += u'\n';
            break;
        case 't':
            out += u'\t';
            break;
        case 'r':
            out += u'\r';
            break;
        default:
            out += next;
        }
    }
    return out;
}

bool isPngFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A file shorter than the signature gives a shorter array, which compares unequal.
    return file.read(kPngSignature.size()) == kPngSignature;
}

// A missing key reads as an empty string and so counts as false; the comparison is case-sensitive.
bool isTrue(const QHash<QString, QString> &entry, const QString &key)
{
    return entry.value(key).trimmed() == QLatin1String("true");
}

QStringList splitPathList(const QByteArray &value)
{
    QStringList out;
    for (const QString &part : QString::fromLocal8Bit(value).split(u':', Qt::SkipEmptyParts)) {
        // Relative entries are dropped: "/a::b:/c/" gives /a and /c.
        if (QDir::isAbsolutePath(part))
            out << QDir::cleanPath(part);
    }
    return out;
}

} // namespace

DesktopDirs DesktopDirs::fromEnvironment()
{
    DesktopDirs dirs;
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    if (!home.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(home)))
        dirs.dataDirs << QDir::cleanPath(QString::fromLocal8Bit(home));
    else
        dirs.dataDirs << QDir::homePath() + QStringLiteral("/.local/share");
    QStringList system = splitPathList(qgetenv("XDG_DATA_DIRS"));
    // Tested after splitting, so a variable holding only relative paths also falls back to the
    // defaults.
    if (system.isEmpty())
        system = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    dirs.dataDirs << system;
    dirs.pixmapDirs << QStringLiteral("/usr/share/pixmaps");
    return dirs;
}

QHash<QString, QString> readDesktopEntry(const QString &path)
{
    QHash<QString, QString> entry;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entry;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Any other group header switches reading off, so the Name or Exec of an action group
            // cannot pass for the application's own.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // Translated keys such as Name[de] are skipped; only the plain key is used.
        if (key.contains(u'['))
            continue;
        // The first of repeated keys counts, as desktop environments read them.
        if (!entry.contains(key))
            entry.insert(key, unescape(line.mid(eq + 1).trimmed()));
    }
    return entry;
}

// Only files with a PNG signature are returned. An absolute path that fails the test ends the
// search without trying the theme folders.
std::optional<QString> resolveDesktopIcon(const QString &icon, const DesktopDirs &dirs)
{
    const QString value = icon.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    if (QDir::isAbsolutePath(value)) {
        if (QFileInfo(value).isFile() && isPngFile(value))
            return value;
        return std::nullopt;
    }
    // A theme icon name never contains a folder; anything else is not looked up.
    if (value.contains(u'/'))
        return std::nullopt;
    QString name = value;
    // Only a known image suffix is removed, and only one, so a dotted name such as org.example.App
    // stays whole while app.svg is looked up as app.png.
    for (const auto ext : {QLatin1String(".png"), QLatin1String(".svg"), QLatin1String(".xpm")}) {
        if (name.endsWith(ext)) {
            name.chop(ext.size());
            break;
        }
    }
    if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String("."))
        return std::nullopt;
    const QString file = name + QStringLiteral(".png");
    // Size is the outer loop: a 48x48 icon in a later folder beats a 64x64 one in an earlier
    // folder.
    for (const QString &size : kIconSizes) {
        for (const QString &dir : dirs.dataDirs) {
            const QString candidate = dir + QStringLiteral("/icons/hicolor/") + size + QStringLiteral("/apps/") + file;
            if (QFileInfo(candidate).isFile() && isPngFile(candidate))
                return candidate;
        }
    }
    for (const QString &dir : dirs.pixmapDirs) {
        const QString candidate = dir + u'/' + file;
        if (QFileInfo(candidate).isFile() && isPngFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

// For env LANG=C "/opt/My App/run" %U the words are env, LANG=C, /opt/My App/run and %U; env and
// the assignment are skipped and the result is "run". The result is empty when no program word is
// left.
QString desktopExecutable(const QString &exec)
{
    // Words of the Exec value; a double-quoted word may hold spaces.
    QStringList words;
    QString word;
    bool quoted = false;
    // Set by a quote, so that "" still counts as a word although it holds no characters.
    bool any = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted && c == u'\\' && i + 1 < exec.size()) {
            word += exec.at(++i);
        } else if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && c.isSpace()) {
            if (any || !word.isEmpty())
                words << word;
            word.clear();
            any = false;
        } else {
            word += c;
        }
    }
    if (any || !word.isEmpty())
        words << word;
    static const QRegularExpression assignment(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*="));
    qsizetype first = 0;
    if (first < words.size() && QFileInfo(words[first]).fileName() == QLatin1String("env")) {
        ++first;
        while (first < words.size() && (assignment.match(words[first]).hasMatch() || words[first].startsWith(u'-')))
            ++first;
    }
    if (first >= words.size() || words[first].startsWith(u'%'))
        return QString();
    return QFileInfo(words[first]).fileName();
}

QList<InstalledApp> listDesktopApplications(const DesktopDirs &dirs)
{
    QList<InstalledApp> apps;
    QSet<QString> claimed;
    for (const QString &dataDir : dirs.dataDirs) {
        const QString root = dataDir + QStringLiteral("/applications");
        if (!QFileInfo(root).isDir())
            continue;
        QStringList files;
        QDirIterator it(root, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        // Directory iteration has no defined order. Sorting fixes which file wins when two share
        // an id, as kde-a.desktop and kde/a.desktop do, and the order of equal names in the final
        // list.
        files.sort();
        const QDir base(root);
        for (const QString &path : files) {
            const QString id = base.relativeFilePath(path).replace(u'/', u'-');
            if (claimed.contains(id))
                continue;
            // Claimed before the filters below, so a user's copy with Hidden=true also hides the
            // system entry of the same id.
            claimed.insert(id);
            const QHash<QString, QString> entry = readDesktopEntry(path);
            if (entry.value(QStringLiteral("Type")).trimmed() != QLatin1String("Application"))
                continue;
            if (isTrue(entry, QStringLiteral("NoDisplay")) || isTrue(entry, QStringLiteral("Hidden")))
                continue;
            const QString name = entry.value(QStringLiteral("Name")).trimmed();
            if (name.isEmpty())
                continue;
            InstalledApp app;
            app.packageName = id;
            app.appName = name;
            app.executable = desktopExecutable(entry.value(QStringLiteral("Exec")));
            // An application without a usable icon is still listed, with its icon field left as it
            // was.
            if (const auto iconPath = resolveDesktopIcon(entry.value(QStringLiteral("Icon")), dirs)) {
                QFile icon(*iconPath);
                if (icon.open(QIODevice::ReadOnly))
                    app.icon = QString::fromLatin1(icon.readAll().toBase64());
            }
            apps << app;
        }
    }
    std::stable_sort(apps.begin(), apps.end(), [](const InstalledApp &a, const InstalledApp &b) {
        return a.appName.compare(b.appName, Qt::CaseInsensitive) < 0;
    });
    return apps;
}

} // namespace corvana
