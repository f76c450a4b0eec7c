/*
 * Checks how build settings are stored, decoded and read, and how settings fetched later are
 * merged. Stored values pass through BuildConfig::fromStored, which decodes protected keys alone,
 * and are then read as text, as switches or as a theme colour. The encoding is a "~" followed by
 * Base64 of the UTF-8 bytes XORed with a repeating key, and input that cannot be decoded comes
 * back unchanged. Some tests read the compiled table through config(), so their expectations
 * change with the build's values; others construct their own small table.
 */
#include "config/build_config.h"
#include "config/obfuscation.h"

#include <QtTest>

using namespace corvana;

class TestBuildConfig : public QObject
{
    Q_OBJECT

private slots:
    void compiledTableKeepsStoredOrder()
    {
        const auto &entries = config().entries();
        // The count and the two end entries pin the table's size and order, so adding, removing or
        // moving a setting can require a change here.
        QCOMPARE(entries.size(), std::size_t(21));
        QCOMPARE(entries.front().first, QStringLiteral("dns_api_list"));
        QCOMPARE(entries.back().first, QStringLiteral("website_url"));
        QCOMPARE(config().value(QStringLiteral("title")), QStringLiteral("Velorin"));
        QCOMPARE(config().value(QStringLiteral("node_filter")), QStringLiteral("剩余流量|距离下次重置流量|套餐到期"));
        // Protected defaults come out readable, never with the "~" marker.
        QVERIFY(config().value(QStringLiteral("fallback_api"))->startsWith(QStringLiteral("https://")));
        QVERIFY(!config().value(QStringLiteral("dns_api_list"))->startsWith(QLatin1Char('~')));
        QVERIFY(!config().contains(QStringLiteral("no_such_key")));
        // The two-argument form returns the fallback when the key is absent.
        QCOMPARE(config().value(QStringLiteral("no_such_key"), QStringLiteral("fb")), QStringLiteral("fb"));
    }

    // Decoding has no error result: a value that fails at some stage is returned whole, marker
    // included.
    void deobfuscation_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::addRow("plain text passes") << "https://a.example" << "https://a.example";
        // The marker with nothing after it is a valid encoding of empty text, not a failure.
        QTest::addRow("bare tilde is empty") << "~" << "";
        // Base64 has to be decoded strictly. A lenient decoder would skip the "!" and the spaces
        // and produce garbage.
        QTest::addRow("bad base64 kept") << "~!!not base64!!" << "~!!not base64!!";
        QTest::addRow("non-ascii kept") << "~żółw" << "~żółw";
        // clang-format on
        // One byte that the key turns into a lone UTF-8 continuation byte.
        const QString badUtf8 = QStringLiteral("~")
            + QString::fromLatin1(QByteArray(1, char(0x80 ^ buildObfuscationKey()[0])).toBase64());
        // XOR with the same key byte restores 0x80. That byte cannot stand alone in UTF-8, so the
        // stored text is expected back.
        QTest::addRow("bad utf8 kept") << badUtf8 << badUtf8;
        QTest::addRow("round trip") << obfuscate(QStringLiteral("节点,https://x.example/"))
                                    << "节点,https://x.example/";
    }

    void deobfuscation()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QCOMPARE(deobfuscate(stored), expected);
    }

    void keyIsAppliedCyclicallyFromFirstByte()
    {
        const ObfuscationKey key{
            0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10};
        // 20 bytes of 'A' wrap past the 16-byte key: 0x41 ^ 01..10, then 0x41 ^ 01..04 again.
        const QString plain(20, QLatin1Char('A'));
        // The first three bytes show the scheme: 0x41 XOR 01, 02, 03 gives 40 43 42, which is
        // "QENC" in Base64. The last two use key bytes 03 and 04 again, giving 42 45, or "QkU=".
        QCOMPARE(obfuscate(plain, key), QStringLiteral("~QENCRURHRklIS0pNTE9OUUBDQkU="));
        QCOMPARE(deobfuscate(obfuscate(plain, key), key), plain);
        // Under another key the value does not decode to the original.
        QVERIFY(deobfuscate(obfuscate(plain, key)) != plain);
    }

    // The same encoded text is stored under two keys. Under title it keeps its marker, because
    // that key is not on the protected list; under api_secret it is decoded.
    void onlyProtectedKeysAreDeobfuscated()
    {
        const QString hidden = obfuscate(QStringLiteral("secret-value"));
        const auto cfg = BuildConfig::fromStored({{QStringLiteral("title"), hidden},
            {QStringLiteral("api_secret"), hidden}, {QStringLiteral("website_url"), QStringLiteral("~")}});
        QCOMPARE(cfg.value(QStringLiteral("title")), hidden);
        QCOMPARE(cfg.value(QStringLiteral("api_secret")), QStringLiteral("secret-value"));
        QCOMPARE(cfg.value(QStringLiteral("website_url")), QString());
    }

    // The two readings are not opposites. isTrue accepts exactly "true", and isNotFalse rejects
    // exactly "false", so "True" is false for the first and true for the second. Neither trims
    // spaces or ignores case.
    void switches_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("isTrue");
        QTest::addColumn<bool>("isNotFalse");
        QTest::addRow("true") << "true" << true << true;
        QTest::addRow("false") << "false" << false << false;
        QTest::addRow("capital True") << "True" << false << true;
        QTest::addRow("capital False") << "False" << false << true;
        QTest::addRow("TRUE") << "TRUE" << false << true;
        QTest::addRow("zero") << "0" << false << true;
        QTest::addRow("padded") << " true" << false << true;
    }

    void switches()
    {
        QFETCH(QString, value);
        QFETCH(bool, isTrue);
        QFETCH(bool, isNotFalse);
        const auto cfg = BuildConfig::fromStored({{QStringLiteral("show_ticket"), value}});
        QCOMPARE(cfg.isTrue(QStringLiteral("show_ticket")), isTrue);
        QCOMPARE(cfg.isNotFalse(QStringLiteral("show_ticket")), isNotFalse);
        // A missing switch: off for "true"-switches, on for "not false"-switches.
        QCOMPARE(cfg.isTrue(QStringLiteral("missing")), false);
        QCOMPARE(cfg.isNotFalse(QStringLiteral("missing")), true);
    }

    // rgba() returns 0xAARRGGBB, and a six-digit colour gets full opacity, hence the leading FF.
    void seedColour_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("argb");
        QTest::addRow("stored") << "#4213b2" << 0xFF4213B2u;
        QTest::addRow("upper") << "#22B83D" << 0xFF22B83Du;
        QTest::addRow("lower") << "#22b83d" << 0xFF22B83Du;
        QTest::addRow("no hash") << "22b83d" << 0xFF22B83Du;
        // Colour names are not looked up: "blue" is a name QColor knows, yet the stock seed is
        // expected.
        QTest::addRow("unparsable uses stock seed") << "blue" << 0xFF22B83Du;
    }

    void seedColour()
    {
        QFETCH(QString, text);
        QFETCH(quint32, argb);
        QCOMPARE(seedColorFromText(text).rgba(), argb);
    }

    // An empty table gives the stock seed. The call without an argument must give a different
    // colour, the one the "stored" row above spells out.
    void seedColourFallsBackWhenThemeMissing()
    {
        const auto cfg = BuildConfig::fromStored({});
        QCOMPARE(seedColor(cfg).rgba(), 0xFF22B83Du);
        QCOMPARE(seedColor().rgba(), 0xFF4213B2u);
    }

    void remoteConfigMerges()
    {
        RemoteConfig rc;
        rc.updateRemoteConfig({{"is_email_verify", 1}, {"is_invite_force", 0}, {"email_whitelist_suffix", {"a.com"}}});
        // An empty update must neither clear nor shrink what is held; the three keys from the
        // first call remain.
        rc.updateRemoteConfig(nlohmann::ordered_json::object());
        QCOMPARE(rc.all().size(), std::size_t(3));
        // Only the key named in the update is replaced, so is_email_verify keeps its earlier 1.
        rc.updateRemoteConfig({{"is_invite_force", 1}});
        QCOMPARE(rc.value("is_invite_force")->get<int>(), 1);
        QCOMPARE(rc.value("is_email_verify")->get<int>(), 1);
        QVERIFY(rc.value("email_whitelist_suffix")->is_array());
        QVERIFY(!rc.value("absent"));
    }
};

QTEST_GUILESS_MAIN(TestBuildConfig)
#include "tst_build_config.moc"
