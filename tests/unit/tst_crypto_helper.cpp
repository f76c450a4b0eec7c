/*
 * Checks the encryption, decryption, pass-through and key derivation of CryptoHelper against a
 * fixed layout: Base64 of a 16-byte salt, a 16-byte IV and AES-256-CBC output. Round trips alone
 * would miss a mistake made the same way in both directions, so messages produced by openssl are
 * decrypted here and, where the tool is installed, openssl reads what encrypt() wrote. In the
 * data-driven tests one slot fills a table and its partner runs once per row. decrypt() reports
 * failure by exception, so small wrappers turn its outcome into text that can be compared.
 */
#include "services/crypto_helper.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace corvana;

namespace {

// Compared as a prefix, because further text follows it in the exception message; kTooShort has to
// match the whole message.
const QString kBadPassphrasePrefix = QStringLiteral("解密失败（密码错误或数据损坏）: ");
const QString kTooShort = QStringLiteral("密文数据太短");

// Messages made once with the openssl command-line tool, independently of this code:
//   key = openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt hexpass:<utf-8 of passphrase>
//                     -kdfopt hexsalt:<salt> -kdfopt iter:10000 PBKDF2
//   openssl enc -aes-256-cbc -K <key> -iv <iv>, then Base64 of salt ‖ iv ‖ output.
// salt b4f43cc4e1e5e0feb70a1f21a149111a, iv a1781a1d8100f5fc861ec4e00ba00b66
const QString kOpenSslJson = QStringLiteral(
    "tPQ8xOHl4P63Ch8hoUkRGqF4Gh2BAPX8hh7E4AugC2YgEY6JqIW6O7af4AkcDorNIG7BLDBVJg0dqtyETPCLtCFSlmig2/Qf8DuB2fEGLHNP2fy3"
    "+2ZMzKtCoexhFNgT");
// 16 bytes of plaintext, so the last block is padding only.
const QString kOpenSslFullBlock
    = QStringLiteral("UjT/p30+7uP2IId7tACeUJF5jobXP/DpWPpC4200nTtzlbY/6bljWtx8caQ8Qt2ZCS2byo1yCxt7PArUmri+nQ==");
// Plaintext bytes 6f 6b ff: not UTF-8.
const QString kOpenSslBadUtf8 = QStringLiteral("TB8acLdUOVcUfHqve62zbYsU209cGTdwPob0rGrSwfP24qgUabKGoABTUSCxdm+N");

// Strict decoding: a character outside the standard alphabet yields an empty array instead of
// being skipped. Callers then fail on their size or inequality checks, because a real message is
// longer than 32 bytes.
QByteArray decodeWire(const QString &text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// decrypt() without letting an exception end the whole test run: a failure comes back as a
// marked text that shows up in the comparison.
QString tryDecrypt(const QString &text, const QString &passphrase)
{
    try {
        return CryptoHelper::decrypt(text, passphrase);
    } catch (const CryptoFormatError &e) {
        // Handlers are tried in order, so the specific type has to stand before std::exception for
        // the marker to name it.
        return QStringLiteral("<CryptoFormatError: %1>").arg(QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        return QStringLiteral("<other exception: %1>").arg(QString::fromUtf8(e.what()));
    }
}

// The message of the CryptoFormatError that decrypt() raises, or a marker when it returns or
// throws something else.
QString decryptError(const QString &text, const QString &passphrase)
{
    try {
        const QString plain = CryptoHelper::decrypt(text, passphrase);
        // The markers start with "<", which none of the expected messages do, so an unexpected
        // outcome cannot pass as a match, not even in a prefix comparison.
        return QStringLiteral("<no error, got \"%1\">").arg(plain);
    } catch (const CryptoFormatError &e) {
        return QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        return QStringLiteral("<wrong exception type: %1>").arg(QString::fromUtf8(e.what()));
    }
}

} // namespace

// Qt Test runs the private slots as tests and calls the slot with the same name plus _data first
// to fill the table. Renaming one of a pair breaks the link, and QFETCH names must equal the
// column names. run() sits outside the slots section so that it is not taken for a test.
class TestCryptoHelper : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("plaintext");
        QTest::addColumn<QString>("passphrase");
        // clang-format off
        QTest::addRow("empty text") << "" << "k";
        // Four Chinese characters of 3 bytes each plus 4 ASCII letters make exactly 16 bytes,
        // though the string has just 8 characters. A length counted in characters would give the
        // wrong padding.
        QTest::addRow("16 utf-8 bytes") << "节点列表abcd" << "k";
        QTest::addRow("chinese") << "剩余流量：12.5 GB，套餐到期：2025-01-01" << "通信密钥";
        QTest::addRow("leading bom kept") << "\uFEFF{\"a\":1}" << "k";
        QTest::addRow("empty passphrase") << "plain" << "";
        // 23 bytes times 20 is 460 bytes, which pads to 464 and gives a 496-byte message, or 664
        // Base64 characters. That is long enough to show up an encoder that wraps its lines.
        QTest::addRow("long, multi-line") << QString(QStringLiteral("https://a.example/api,\n")).repeated(20) << "k";
        // clang-format on
    }

    void roundTrip()
    {
        QFETCH(QString, plaintext);
        QFETCH(QString, passphrase);
        const QString wire = CryptoHelper::encrypt(plaintext, passphrase);
        QCOMPARE(tryDecrypt(wire, passphrase), plaintext);

        // Canonical padded Base64 on one line: re-encoding the decoded bytes gives it back.
        const QByteArray message = decodeWire(wire);
        QCOMPARE(QString::fromLatin1(message.toBase64()), wire);
        // Salt and IV, then PKCS#7 always adds padding: a whole block for 0 or 16 bytes.
        const qsizetype utf8Size = plaintext.toUtf8().size();
        // 32 is salt plus IV. Empty text gives 32 + 16 = 48 bytes, 16 bytes of text give 32 + 32 =
        // 64.
        QCOMPARE(message.size(), 32 + (utf8Size / 16 + 1) * 16);
    }

    void everyMessageHasFreshSaltAndIv()
    {
        const QString a = CryptoHelper::encrypt(QStringLiteral("same text"), QStringLiteral("k"));
        const QString b = CryptoHelper::encrypt(QStringLiteral("same text"), QStringLiteral("k"));
        // A fresh salt or a fresh IV alone would already make the texts differ, so the two parts
        // are compared separately below.
        QVERIFY(a != b);
        const QByteArray ma = decodeWire(a);
        const QByteArray mb = decodeWire(b);
        QVERIFY(ma.left(16) != mb.left(16));
        QVERIFY(ma.mid(16, 16) != mb.mid(16, 16));
        QCOMPARE(tryDecrypt(b, QStringLiteral("k")), QStringLiteral("same text"));
        // Drawn separately, not one value used twice.
        QVERIFY(ma.left(16) != ma.mid(16, 16));
    }

    void decryptsOpenSslMessages_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("expected");
        QTest::addRow("json with chinese") << kOpenSslJson << "velorin-api-secret"
                                           << "{\"data\":[\"https://节点.example/api\"],\"ok\":true}";
        // clang-format off
        QTest::addRow("padding-only last block") << kOpenSslFullBlock << "密钥" << "0123456789abcdef";
        // The byte ff cannot occur in UTF-8. The decrypted text keeps "ok" and shows U+FFFD in its
        // place, so bad encoding is not reported as a decryption error.
        QTest::addRow("malformed utf-8 replaced") << kOpenSslBadUtf8 << "s3cret" << "ok\uFFFD";
        // clang-format on
    }

    void decryptsOpenSslMessages()
    {
        QFETCH(QString, text);
        QFETCH(QString, passphrase);
        QFETCH(QString, expected);
        QCOMPARE(tryDecrypt(text, passphrase), expected);
    }

    void decryptErrors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("expectedPrefix");
        QTest::addColumn<bool>("exact");

        const QString badBase64 = QStringLiteral("密文不是有效的 Base64 数据");
        // Uses a fixed message on purpose. With a wrong key the last block still looks correctly
        // padded about once in 256 messages, so a freshly encrypted one would make this row fail
        // now and then.
        QTest::addRow("wrong passphrase") << kOpenSslJson << "wrong" << kBadPassphrasePrefix << false;
        // clang-format off
        QTest::addRow("empty text") << "" << "k" << kTooShort << true;
        // Salt and IV are complete but no ciphertext follows. This is the largest size still
        // reported as too short.
        QTest::addRow("32 bytes") << QString::fromLatin1(QByteArray(32, 'x').toBase64()) << "k" << kTooShort << true;
        // One byte of ciphertext passes the length check, but it is not a whole 16-byte block, so
        // the error has to come from the cipher.
        QTest::addRow("33 bytes reach the cipher")
            << QString::fromLatin1(QByteArray(33, 'x').toBase64()) << "k" << kBadPassphrasePrefix << false;
        // Dropping 5 bytes leaves the last block with 11 of its 16 bytes. The cut is made on
        // decoded bytes and encoded again, so the Base64 stays valid and the failure belongs to
        // the cipher.
        QTest::addRow("cut inside a block") << QString::fromLatin1(decodeWire(kOpenSslJson).chopped(5).toBase64())
                                            << "velorin-api-secret" << kBadPassphrasePrefix << false;
        QTest::addRow("not base64") << "not base64!" << "k" << badBase64 << true;
        // The passphrase is the right one and the rest of the text is intact, so the line feed
        // alone must cause the rejection.
        QTest::addRow("line break inside") << kOpenSslJson.left(40) + QLatin1Char('\n') + kOpenSslJson.mid(40)
                                           << "velorin-api-secret" << badBase64 << true;
        // This message contains both + and /, so both replacements take effect. The copy is needed
        // because replace() changes the string in place.
        QTest::addRow("url-safe alphabet") << QString(kOpenSslFullBlock)
                                                  // clang-format on
                                                  .replace(QLatin1Char('+'), QLatin1Char('-'))
                                                  .replace(QLatin1Char('/'), QLatin1Char('_'))
                                           << "密钥" << badBase64 << true;
        // clang-format off
        QTest::addRow("non-ascii") << "节点" << "k" << badBase64 << true;
        // clang-format on
    }

    void decryptErrors()
    {
        QFETCH(QString, text);
        QFETCH(QString, passphrase);
        QFETCH(QString, expectedPrefix);
        QFETCH(bool, exact);
        const QString message = decryptError(text, passphrase);
        // Rows marked exact expect a fixed text. The others end in wording from the cipher, so
        // they require the prefix and something after it without pinning that wording.
        if (exact) {
            QCOMPARE(message, expectedPrefix);
        } else {
            QVERIFY2(message.startsWith(expectedPrefix), qPrintable(message));
            // The cipher's own reason follows the prefix.
            QVERIFY2(message.size() > expectedPrefix.size(), qPrintable(message));
        }
    }

    void passthrough_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("expected");

        const QString cipher = CryptoHelper::encrypt(QStringLiteral("hidden"), QStringLiteral("k"));
        // Valid under the empty passphrase itself: empty means "off", not "decrypt with no key".
        const QString underEmpty = CryptoHelper::encrypt(QStringLiteral("hidden"), QString());
        QTest::addRow("empty passphrase keeps a ciphertext") << underEmpty << "" << underEmpty;
        // clang-format off
        QTest::addRow("empty passphrase keeps plain text") << "a,b" << "" << "a,b";
        QTest::addRow("url list") << "https://a.example,https://b.example/api" << "k"
                                  << "https://a.example,https://b.example/api";
        QTest::addRow("json object") << "{\"data\":{\"ok\":true}}" << "k" << "{\"data\":{\"ok\":true}}";
        // Four valid Base64 characters decode to 3 bytes, far below salt plus IV, so the text
        // comes back as it was.
        QTest::addRow("base64 but too short") << "abcd" << "k" << "abcd";
        QTest::addRow("wrong passphrase") << kOpenSslJson << "wrong" << kOpenSslJson;
        QTest::addRow("empty text") << "" << "k" << "";
        QTest::addRow("ciphertext decrypted") << cipher << "k" << "hidden";
        // clang-format on
    }

    void passthrough()
    {
        QFETCH(QString, text);
        QFETCH(QString, passphrase);
        QFETCH(QString, expected);
        // Called without the exception wrappers: text that cannot be decrypted is expected to come
        // back unchanged, not to raise an error.
        QCOMPARE(CryptoHelper::decryptOrPassthrough(text, passphrase), expected);
    }

    // Expected keys from an independent PBKDF2-HMAC-SHA256 (checked against the RFC 7914
    // vector "password"/"salt"/4096) and confirmed with `openssl kdf`.
    void deriveKey_data()
    {
        QTest::addColumn<QString>("passphrase");
        // Values for this column need an explicit QByteArray, because Qt Test stores a bare string
        // literal as a QString, which would not match the column type.
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<QByteArray>("keyHex");
        QTest::addRow("ascii") << "password" << QByteArray("salt")
                               << QByteArray("5ec02b91a4b59c6f59dd5fbe4ca649ece4fa8568cdb8ba36cf41426e8805522b");
        QTest::addRow("passphrase taken as utf-8")
            << "密钥" << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")
            << QByteArray("d722cc25ee09811a69e2e69920bcb0e91a8aae806919f23cc6bc339b1b3ebbbc");
        // deriveKey() still gives a full key for an empty passphrase. Treating empty as "off"
        // belongs to decryptOrPassthrough(), not to the derivation.
        QTest::addRow("empty passphrase")
            << "" << QByteArray("salt")
            << QByteArray("3858d46c99e991ceab06675533e2e2c301d2a5ba558c4cd7eda2a8b02cc28f47");
    }

    void deriveKey()
    {
        QFETCH(QString, passphrase);
        QFETCH(QByteArray, salt);
        QFETCH(QByteArray, keyHex);
        QCOMPARE(CryptoHelper::deriveKey(passphrase, salt).toHex(), keyHex);
    }

    // The other direction of interoperability: openssl, deriving the key itself, reads what
    // encrypt() writes.
    void openSslDecryptsOurMessages()
    {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        // Ends the test as skipped, not failed, so machines without the tool can still run the
        // suite.
        if (openssl.isEmpty())
            QSKIP("openssl command-line tool not installed");

        const QString plaintext = QStringLiteral("节点一,节点二\nhttps://x.example/sub?token=abc\n");
        const QString passphrase = QStringLiteral("通信密钥-2");
        const QByteArray message = decodeWire(CryptoHelper::encrypt(plaintext, passphrase));
        QVERIFY(message.size() > 32);

        // Salt and passphrase are passed as hex, so the Chinese characters do not depend on how
        // the system encodes command-line arguments. Digest, iteration count and key length must
        // stay equal to those in deriveKey(), or openssl arrives at another key.
        const QByteArray keyOut = run(openssl,
            {QStringLiteral("kdf"), QStringLiteral("-keylen"), QStringLiteral("32"), QStringLiteral("-kdfopt"),
                QStringLiteral("digest:SHA256"), QStringLiteral("-kdfopt"),
                QStringLiteral("hexpass:") + QString::fromLatin1(passphrase.toUtf8().toHex()),
                QStringLiteral("-kdfopt"), QStringLiteral("hexsalt:") + QString::fromLatin1(message.left(16).toHex()),
                QStringLiteral("-kdfopt"), QStringLiteral("iter:10000"), QStringLiteral("PBKDF2")},
            {});
        // The tool prints the key as colon-separated hex pairs and a line end, while -K wants
        // plain digits. 32 bytes give 64 digits; an empty result from a failed run stops the test
        // here.
        const QByteArray keyHex = QByteArray(keyOut).replace(':', "").trimmed();
        QCOMPARE(keyHex.size(), 64);

        // With -K and -iv given, enc expects bare ciphertext on its input, so the 32 bytes of salt
        // and IV are cut off first.
        const QByteArray plainOut = run(openssl,
            {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
                QString::fromLatin1(keyHex), QStringLiteral("-iv"), QString::fromLatin1(message.mid(16, 16).toHex())},
            message.mid(32));
        QCOMPARE(QString::fromUtf8(plainOut), plaintext);
    }

private:
    // Runs a program with the input on its standard input and returns its standard output, or an
    // empty array if it does not start, crashes or exits with a nonzero code. The argument list
    // must not be empty, since the warning prints its first entry.
    static QByteArray run(const QString &program, const QStringList &args, const QByteArray &input)
    {
        QProcess process;
        process.start(program, args);
        if (!process.waitForStarted(10000))
            return {};
        process.write(input);
        // Signals the end of input once the written data has gone out. Without it enc would keep
        // waiting for more ciphertext and not finish its last block.
        process.closeWriteChannel();
        process.waitForFinished(30000);
        // The exit code has meaning only after a normal exit, so a crash is tested for first.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            qWarning() << program << args.first() << "failed:" << process.readAllStandardError();
            return {};
        }
        return process.readAllStandardOutput();
    }
};

// Provides a main() with a QCoreApplication, so no display is needed. The .moc include has to
// follow the class, because Q_OBJECT is used in a .cpp file and the generated code needs the full
// definition.
QTEST_GUILESS_MAIN(TestCryptoHelper)
#include "tst_crypto_helper.moc"
