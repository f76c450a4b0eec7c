/*
 * Tests the choice and storage of the language, the lookup of texts, and the translation files
 * themselves. The files are compared with each other and with the literal keys found in the source
 * tree, which a regular expression collects. That expression has its own table of examples,
 * because a form it misses would make the scan pass without looking. The English texts serve as
 * the yardstick for forgotten translations and for the wording about the TUN mode. A new key or
 * language therefore has to satisfy several of these tests at once.
 */
#include "base/preferences.h"
#include "services/localization.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvana;

namespace {

// The translation keys a source text names literally: qsTr("…") in QML, QT_TR_NOOP("…") and
// trKey(QStringLiteral("…")) in C++, also when the formatter broke the call across lines.
QStringList usedKeys(const QString &text)
{
    // Static, so the pattern is compiled once for the many files scanned. A key needs a dot, and
    // its closing quote must be followed by a comma or a parenthesis, which leaves out prefixes
    // joined with "+". The raw string needs the delimiter "re" because the pattern itself contains
    // a parenthesis followed by a quote.
    static const QRegularExpression used(QStringLiteral(
        R"re((?:qsTr|QT_TR_NOOP|trKey)\(\s*(?:QStringLiteral\(\s*)?"([a-z0-9_]+\.[a-z0-9_.]+)"\s*[,)])re"));
    QStringList keys;
    // Group 1 is the key without its quotes. Keys are returned in the order of the text, and
    // repeated ones are kept.
    for (auto m = used.globalMatch(text); m.hasNext();)
        keys << m.next().captured(1);
    return keys;
}

} // namespace

class TestLocalization : public QObject
{
    Q_OBJECT

private slots:
    void keysAreFoundInEveryForm_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("keys");
        // clang-format off
        QTest::addRow("qml") << R"(text: qsTr("update.go_update") + qsTr("home.x"))" << QStringList{"update.go_update", "home.x"};
        // The match cannot start at trKey here, since QT_TR_NOOP stands where the quote is
        // expected. It starts at QT_TR_NOOP instead, so the key is reported once.
        QTest::addRow("noop inside trKey") << R"(trKey(QStringLiteral(QT_TR_NOOP("tray.quit"))))" << QStringList{"tray.quit"};
        QTest::addRow("trKey literal") << R"(throw E(trKey(QStringLiteral("singbox.start_failed"));)" << QStringList{"singbox.start_failed"};
        QTest::addRow("trKey broken across lines") << "trKey(\n    QStringLiteral(\"network.timeout\"))" << QStringList{"network.timeout"};
        // The quote is followed by "+", so the text is only the start of a key and cannot be
        // looked up in the files.
        QTest::addRow("prefix of a built key is no key") << R"(qsTr("routing.type_" + kind))" << QStringList{};
        QTest::addRow("key from a variable") << R"(trKey(key); trKey(error.key()))" << QStringList{};
        // "Hello" has a capital and "plain" has no dot, so neither has the form of a key.
        QTest::addRow("not a key") << R"(qsTr("Hello"); trKey(QStringLiteral("plain")))" << QStringList{};
        // clang-format on
    }
    void keysAreFoundInEveryForm()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, keys);
        QCOMPARE(usedKeys(source), keys);
    }

    void matchLocale_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("chosen");
        // clang-format off
        QTest::addRow("zh-TW falls to first zh") << "zh_TW" << "zh-CN";
        // An exact match has to be tried before the language alone, or zh_HK would end at zh-CN as
        // zh_TW does.
        QTest::addRow("zh-HK exact") << "zh_HK" << "zh-HK";
        QTest::addRow("zh-CN exact") << "zh_CN" << "zh-CN";
        QTest::addRow("en-US by language") << "en_US" << "en";
        // Underscore and hyphen are both accepted as separators.
        QTest::addRow("en-GB by language") << "en-GB" << "en";
        QTest::addRow("ja") << "ja_JP" << "ja";
        QTest::addRow("ko") << "ko_KR" << "ko";
        QTest::addRow("vi") << "vi_VN" << "vi";
        // Without a match in the language the result is zh-CN, which the empty and "C" names below
        // get as well.
        QTest::addRow("fr unsupported") << "fr_FR" << "zh-CN";
        // The encoding after the dot must be dropped before comparing, or the country would be
        // "HK.UTF-8" and miss zh-HK.
        QTest::addRow("posix with encoding") << "zh_HK.UTF-8" << "zh-HK";
        // The script between language and country has to be passed over, so that zh and HK are
        // still matched together.
        QTest::addRow("script and country") << "zh-Hant-HK" << "zh-HK";
        QTest::addRow("empty") << "" << "zh-CN";
        QTest::addRow("C locale") << "C" << "zh-CN";
        // clang-format on
    }

    void matchLocale()
    {
        QFETCH(QString, requested);
        QFETCH(QString, chosen);
        QCOMPARE(Localization::matchLocale(requested), chosen);
    }

    void savedLocaleWinsOverSystem()
    {
        // Declared before prefs and so destroyed after it: the directory is removed only once the
        // preferences object is gone.
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
        {
            // The inner scope ends this object before a second one is created, so the second can
            // know the language only from the preferences.
            Localization loc(prefs);
            // Nothing is saved yet, so the system language decides.
            loc.init(QStringLiteral("en_US"));
            QCOMPARE(loc.locale(), QStringLiteral("en"));
            QCOMPARE(loc.text(QStringLiteral("common.retry")), QStringLiteral("Retry"));
            loc.setLocale(QStringLiteral("ja"));
            QCOMPARE(prefs.settings().value(QStringLiteral("locale")).toString(), QStringLiteral("ja"));
            loc.setLocale(QStringLiteral("zh-HK"));
        }
        // The stored form has an underscore while locale() uses a hyphen, so reading it back has
        // to translate between the two.
        QCOMPARE(prefs.settings().value(QStringLiteral("locale")).toString(), QStringLiteral("zh_HK"));
        Localization again(prefs);
        // The system language is English again, but the saved zh_HK must win.
        again.init(QStringLiteral("en_US"));
        QCOMPARE(again.locale(), QStringLiteral("zh-HK"));
        QCOMPARE(again.text(QStringLiteral("common.retry")), QStringLiteral("重試"));
        // An unknown key comes back as itself, so a gap shows up as the key and not as an empty
        // label.
        QCOMPARE(again.text(QStringLiteral("no.such_key")), QStringLiteral("no.such_key"));
    }

    void translatorServesQmlLookups()
    {
        JsonTranslator translator;
        QVERIFY(
            translator.loadLocale(Localization::kTranslationsDir, QStringLiteral("en"), Localization::kFallbackLocale));
        // From here on QCoreApplication::translate asks this translator. qsTr in QML goes the same
        // way, with the key as the source text.
        QCoreApplication::installTranslator(&translator);
        QCOMPARE(QCoreApplication::translate("Main", "error_page.title"), QStringLiteral("Connection failed"));
        // When no translator has a text, Qt returns the source text, which here is the key.
        QCOMPARE(QCoreApplication::translate("Main", "unknown.key"), QStringLiteral("unknown.key"));
        // The application object is shared by all tests, so the translator is taken out before
        // this local object goes away.
        QCoreApplication::removeTranslator(&translator);
    }

    // Every locale file has the same keys, and every key the code asks for exists.
    void translationFilesAreComplete()
    {
        const QStringList locales = Localization::supportedLocales();
        QHash<QString, QHash<QString, QString>> files;
        for (const auto &locale : locales) {
            bool ok = false;
            files[locale] = JsonTranslator::readFile(
                Localization::kTranslationsDir + QLatin1Char('/') + locale + QStringLiteral(".json"), &ok);
            QVERIFY2(ok, qPrintable(locale));
        }
        // The fallback language is the reference for the key set. The loops below check both
        // directions, missing keys and extra ones, which together make the sets equal.
        const auto reference = files[Localization::kFallbackLocale];
        for (const auto &locale : locales) {
            for (auto it = reference.begin(); it != reference.end(); ++it)
                QVERIFY2(files[locale].contains(it.key()), qPrintable(locale + QStringLiteral(" lacks ") + it.key()));
            for (auto it = files[locale].begin(); it != files[locale].end(); ++it) {
                QVERIFY2(reference.contains(it.key()), qPrintable(locale + QStringLiteral(" extra ") + it.key()));
                QVERIFY2(!it.value().trimmed().isEmpty(), qPrintable(locale + QStringLiteral(" empty ") + it.key()));
                // A text that drops an argument placeholder loses what the code fills in.
                for (const char *arg : {"%1", "%2"}) {
                    // Compares presence in both directions: a placeholder that the reference lacks
                    // fails as well as one that was dropped. How often it occurs is not compared.
                    QVERIFY2(it.value().contains(QLatin1String(arg))
                            == reference.value(it.key()).contains(QLatin1String(arg)),
                        qPrintable(locale + QStringLiteral(" placeholder ") + it.key()));
                }
            }
        }

        // Keys used in code, wherever a literal key is written.
        QStringList missing;
        // Collects each key seen, known or not, for the check of the forms after the scan.
        QSet<QString> found;
        for (const char *sub : {"/src", "/qml"}) {
            // Reads the real source tree, so the test has to run where those sources exist. Only
            // src and qml are searched; the sample keys in this test do not count as used.
            QDirIterator it(QStringLiteral(CORVANA_SOURCE_DIR) + QLatin1String(sub),
                {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml")}, QDir::Files,
                QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                QVERIFY(file.open(QIODevice::ReadOnly));
                // Unknown keys are gathered with their file names and reported together at the
                // end, so one run shows the whole list.
                for (const QString &key : usedKeys(QString::fromUtf8(file.readAll()))) {
                    found.insert(key);
                    if (!reference.contains(key))
                        missing << key + QStringLiteral(" (") + it.fileName() + QLatin1Char(')');
                }
            }
        }
        // One key of each form is known to be in use: a scan that loses a form shows here.
        for (const char *key : {"update.go_update", "tray.quit", "singbox.start_failed_detail", "network.timeout"})
            QVERIFY2(found.contains(QLatin1String(key)), key);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    }

    // A text copied from English into another language reads as a forgotten translation. Only
    // texts that are the same in every language (units, separators) and words a language
    // takes from English are left alone.
    void noLanguageKeepsEnglishTexts()
    {
        // Exempt in all languages. The second table exempts a key for one language only:
        // "auth.email" may equal the English text in vi, but not in ja.
        const QSet<QString> everywhere{QStringLiteral("home.latency_ms"), QStringLiteral("home.speed_test_progress"),
            QStringLiteral("home.nodes_left_out_separator"), QStringLiteral("redeem.reward_sep")};
        const QHash<QString, QSet<QString>> borrowed{
            {QStringLiteral("vi"),
                {QStringLiteral("auth.email"), QStringLiteral("routing.action_proxy"),
                    QStringLiteral("settings.proxy_preference")}},
        };
        const auto english = readLocale(QStringLiteral("en"));
        // With no English texts nothing would compare equal, and the test would pass without
        // checking anything.
        QVERIFY(!english.isEmpty());
        QStringList copied;
        for (const QString &locale : Localization::supportedLocales()) {
            if (locale == QLatin1String("en"))
                continue;
            const auto texts = readLocale(locale);
            QVERIFY2(!texts.isEmpty(), qPrintable(locale));
            for (auto it = texts.begin(); it != texts.end(); ++it) {
                // The comparison is exact, so a text that differs only in case or punctuation does
                // not count as copied. For a language without an entry, borrowed.value gives an
                // empty set.
                if (it.value() == english.value(it.key()) && !everywhere.contains(it.key())
                    && !borrowed.value(locale).contains(it.key()))
                    copied << locale + QLatin1Char(' ') + it.key();
            }
        }
        QVERIFY2(copied.isEmpty(), qPrintable(copied.join(QStringLiteral(", "))));
    }

    // The TUN mode has one name per language: every text about it uses the name on its switch,
    // so a user who reads an error finds the switch it speaks of.
    void enhancedModeHasOneNamePerLanguage_data()
    {
        // The names are written in lower case because the labels are lowered before they are
        // compared.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("name");
        QTest::addRow("zh-CN") << "zh-CN"
                               << "增强模式";
        QTest::addRow("zh-HK") << "zh-HK"
                               << "增強模式";
        QTest::addRow("en") << "en"
                            << "enhanced mode";
        QTest::addRow("ja") << "ja"
                            << "拡張モード";
        QTest::addRow("ko") << "ko"
                            << "강화 모드";
        QTest::addRow("vi") << "vi"
                            << "chế độ tun";
    }
    void enhancedModeHasOneNamePerLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, name);
        const auto english = readLocale(QStringLiteral("en"));
        const auto texts = readLocale(locale);
        // The two switch labels must be the name and nothing more; the other texts need only
        // contain it.
        QCOMPARE(texts.value(QStringLiteral("home.enhanced_mode")).toLower(), name);
        QCOMPARE(texts.value(QStringLiteral("tray.enhanced_mode")).toLower(), name);
        QStringList checked;
        for (auto it = english.begin(); it != english.end(); ++it) {
            // The English text decides which keys speak of the mode. The same keys are then
            // checked in the language of the row.
            if (!it.value().contains(QLatin1String("enhanced mode"), Qt::CaseInsensitive))
                continue;
            checked << it.key();
            QVERIFY2(texts.value(it.key()).contains(name, Qt::CaseInsensitive), qPrintable(it.key()));
        }
        // The scan reaches the failures too, not only the switches.
        QVERIFY(checked.contains(QStringLiteral("singbox.elevation_unavailable")));
        // Guards the scan itself: if the English wording changed, few or no keys would be picked
        // and the loop would pass unnoticed.
        QVERIFY(checked.contains(QStringLiteral("tray.status_tun")));
    }

private:
    // Empty when the file cannot be read; the tests check for that.
    static QHash<QString, QString> readLocale(const QString &locale)
    {
        // The content is used only when readFile reports success, so a failed read looks the same
        // to the callers as an empty file.
        bool ok = false;
        auto texts = JsonTranslator::readFile(
            Localization::kTranslationsDir + QLatin1Char('/') + locale + QStringLiteral(".json"), &ok);
        return ok ? texts : QHash<QString, QString>{};
    }
};

// A QCoreApplication is needed for installing a translator, but no window system is.
QTEST_GUILESS_MAIN(TestLocalization)
#include "tst_localization.moc"
