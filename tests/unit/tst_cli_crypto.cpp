/*
 * Checks the encrypt and decrypt commands, which take the secret as an argument and the message on
 * standard input. One test encrypts, reads the result with the library and then with the tool, so
 * that both sides must agree on the format. The other decrypts a fixed message made by OpenSSL and
 * walks through the failures, checking exit code, output and the start of the error text.
 */
#include "services/crypto_helper.h"

#include <QProcess>
#include <QtTest>

#include "support/cli_runner.h"

namespace {

using Result = corvana::test::CliResult;
using corvana::test::runCli;

QStringList cipherArgs(const char *command, const QString &secret)
{
    return {QString::fromLatin1(command), QStringLiteral("--secret"), secret};
}

// Made with `openssl kdf … PBKDF2` and `openssl enc -aes-256-cbc` under "velorin-api-secret".
const QByteArray kOpenSslMessage
    = "tPQ8xOHl4P63Ch8hoUkRGqF4Gh2BAPX8hh7E4AugC2YgEY6JqIW6O7af4AkcDorNIG7BLDBVJg0dqtyETPCLtCFSlmig2/Qf8DuB2fEGLHNP2fy3"
      "+2ZMzKtCoexhFNgT";
const QByteArray kOpenSslPlain = "{\"data\":[\"https://节点.example/api\"],\"ok\":true}";

} // namespace

class TestCliCrypto : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QString>("secret");
        // Empty input must still give a non-empty message, which the round trip checks before
        // decrypting it.
        QTest::addRow("empty input") << QByteArray() << "k";
        QTest::addRow("trailing line feed kept") << QByteArray("a.example,b.example\n") << "k";
        // The non-Latin secret has to survive the trip through the command line, and the mixed
        // line endings must not be normalised.
        QTest::addRow("chinese, multi-line") << QByteArray("节点一\n节点二\r\n") << "通信密钥";
    }

    void roundTrip()
    {
        QFETCH(QByteArray, plain);
        QFETCH(QString, secret);
        const Result enc = runCli(cipherArgs("encrypt", secret), plain);
        QCOMPARE(enc.exitCode, 0);
        QVERIFY(!enc.out.isEmpty());
        QVERIFY2(!enc.out.contains('\n'), enc.out.constData());
        // The library reads what the tool writes, and the tool reads it back byte for byte.
        QCOMPARE(corvana::CryptoHelper::decrypt(QString::fromLatin1(enc.out), secret), QString::fromUtf8(plain));
        const Result dec = runCli(cipherArgs("decrypt", secret), enc.out);
        QCOMPARE(dec.exitCode, 0);
        // Bytes are compared, so a line feed added or removed by the tool would show up here.
        QCOMPARE(dec.out, plain);
        QVERIFY(dec.err.isEmpty());
    }

    void decrypt_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("errPrefix");

        // The text ends in a colon because details follow it; only the part before them is
        // compared.
        const QByteArray badPassphrase = "解密失败（密码错误或数据损坏）: ";
        const QStringList right = cipherArgs("decrypt", QStringLiteral("velorin-api-secret"));
        QTest::addRow("openssl message") << right << kOpenSslMessage << 0 << kOpenSslPlain << QByteArray();
        QTest::addRow("line feed after message") << right << kOpenSslMessage + "\n"
                                                 << 0 << kOpenSslPlain << QByteArray();
        // Message and wrong secret are both fixed, which keeps the outcome the same on each run.
        // With CBC padding, a random wrong key can now and then unpad without an error.
        QTest::addRow("wrong secret") << cipherArgs("decrypt", QStringLiteral("wrong")) << kOpenSslMessage << 1
                                      << QByteArray() << badPassphrase;
        // These 32 bytes are well-formed Base64, so the row gets past decoding and reaches the
        // length check.
        QTest::addRow("too short") << right << QByteArray(32, 'x').toBase64() << 1 << QByteArray()
                                   << QByteArray("密文数据太短\n");
        QTest::addRow("not base64") << right << QByteArray("{\"ok\":true}") << 1 << QByteArray()
                                    << QByteArray("密文不是有效的 Base64 数据\n");
        // Exit code 2 with the usage text marks a wrong command line; code 1 marks data that could
        // not be decrypted.
        QTest::addRow("secret missing") << QStringList{QStringLiteral("decrypt")} << kOpenSslMessage << 2
                                        << QByteArray() << QByteArray("usage:");
        QTest::addRow("unknown option") << QStringList{QStringLiteral("encrypt"), QStringLiteral("--key"),
            QStringLiteral("k")} << QByteArray("x")
                                        << 2 << QByteArray() << QByteArray("usage:");
    }

    void decrypt()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, errPrefix);
        const Result result = runCli(args, input);
        QCOMPARE(result.exitCode, exitCode);
        QCOMPARE(result.out, out);
        // An empty prefix matches any text, so the successful rows put no demand on standard
        // error.
        QVERIFY2(result.err.startsWith(errPrefix), result.err.constData());
        if (exitCode != 0)
            QVERIFY(result.err.endsWith('\n'));
    }
};

QTEST_GUILESS_MAIN(TestCliCrypto)
#include "tst_cli_crypto.moc"
