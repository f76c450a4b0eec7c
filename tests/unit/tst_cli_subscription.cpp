/*
 * Runs the subscription command on a panel's JSON record and compares the printed result byte for
 * byte. The output holds the normalised fields followed by values derived from them, such as
 * usage, expiry and readable sizes. A full record and a nearly empty one show the conversions and
 * the defaults, and the remaining tests cover unreadable input and a wrong command line.
 */
#include <QtTest>

#include "support/cli_runner.h"

using corvana::test::runCli;

class TestCliSubscription : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other slots. POSIX reverses the sign, so CST-8 means
    // eight hours ahead of UTC: 1741309500 is 01:05:00 UTC on 2025-03-07 and prints as 09:05:00.
    void initTestCase()
    {
        // The child inherits it: expiry texts are local time.
        qputenv("TZ", "CST-8");
    }

    void printsRecordAndDerivedValues()
    {
        // Numbers also arrive as text here: plan_id "3" and u "1536" must come out as numbers.
        // Prices come in two forms: month_price 1200 is kept as it is, while yearly "99.9" under
        // prices is multiplied by 100 and becomes year_price 9990.
        const QByteArray input
            = "{\"plan_id\":\"3\",\"token\":\"5f2c8e1a\",\"expired_at\":1741309500,\"u\":\"1536\",\"d\":1024,\n"
              "            "
              "\"transfer_enable\":4096,\"email\":\"ann@example.com\",\"uuid\":\"b831381d-6324-4d53-ad4f-"
              "8cda48b30811\",\n"
              "            "
              "\"plan\":{\"id\":3,\"name\":\"Pro\",\"content\":\"<p>fast</"
              "p>\",\"transfer_enable\":100,\"renew\":1,\"month_price\":1200,\n"
              "            "
              "\"prices\":{\"yearly\":\"99.9\"}},\"subscribe_url\":\"https://panel.example.com/s/"
              "5f2c8e1a\",\"reset_day\":null,\n"
              "            \"device_limit\":null}";
        const auto result = runCli({"subscription"}, input);
        QCOMPARE(result.exitCode, 0);
        // The derived values follow from u and d: 1536 + 1024 = 2560 bytes used, 2560 / 4096 =
        // 0.625, 4096 - 2560 = 1536 left, and 2560 / 1024 = 2.50 KB. The expiry date lies in the
        // past, hence isExpired is true.
        QCOMPARE(result.out,
            QByteArray("{\n"
                       "  \"planId\": 3,\n"
                       "  \"token\": \"5f2c8e1a\",\n"
                       "  \"expiredAt\": 1741309500,\n"
                       "  \"u\": 1536,\n"
                       "  \"d\": 1024,\n"
                       "  \"transferEnable\": 4096,\n"
                       "  \"email\": \"ann@example.com\",\n"
                       "  \"uuid\": \"b831381d-6324-4d53-ad4f-8cda48b30811\",\n"
                       "  \"plan\": {\n"
                       "    \"id\": 3,\n"
                       "    \"name\": \"Pro\",\n"
                       "    \"content\": \"<p>fast</p>\",\n"
                       "    \"transferEnable\": 100,\n"
                       "    \"renew\": 1,\n"
                       "    \"prices\": {\n"
                       "      \"month_price\": 1200,\n"
                       "      \"quarter_price\": null,\n"
                       "      \"half_year_price\": null,\n"
                       "      \"year_price\": 9990,\n"
                       "      \"two_year_price\": null,\n"
                       "      \"three_year_price\": null,\n"
                       "      \"onetime_price\": null,\n"
                       "      \"reset_price\": null\n"
                       "    },\n"
                       "    \"isTrafficPack\": false\n"
                       "  },\n"
                       "  \"subscribeUrl\": \"https://panel.example.com/s/5f2c8e1a\",\n"
                       "  \"resetDay\": null,\n"
                       "  \"usagePercent\": 0.625,\n"
                       "  \"remainingTraffic\": 1536,\n"
                       "  \"isExpired\": true,\n"
                       "  \"expiredAtFormatted\": \"2025-03-07 09:05:00\",\n"
                       "  \"formattedUsed\": \"2.50 KB\",\n"
                       "  \"formattedTotal\": \"4.00 KB\"\n"
                       "}\n"
                       ""));
    }

    void emptyRecord()
    {
        // An empty list in place of the plan counts as no plan. With a total of 0 the percentage
        // must be 0.0, not a division by zero, and the remainder stays at 0 instead of going to
        // -900. A record without an expiry date is not expired.
        const auto result = runCli({"subscription"}, R"({"plan":[],"transfer_enable":0,"u":900})");
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QByteArray(R"({
  "planId": null,
  "token": "",
  "expiredAt": null,
  "u": 900,
  "d": 0,
  "transferEnable": 0,
  "email": "",
  "uuid": "",
  "plan": null,
  "subscribeUrl": "",
  "resetDay": null,
  "usagePercent": 0.0,
  "remainingTraffic": 0,
  "isExpired": false,
  "expiredAtFormatted": null,
  "formattedUsed": "900.00 B",
  "formattedTotal": "0.00 B"
}
)"));
    }

    void unreadableInputFails_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("message");
        QTest::addRow("not JSON") << QByteArray("plan_id=3") << QByteArray("malformed JSON");
        // The list wraps a record that would be fine by itself; only the outer type is wrong.
        QTest::addRow("a list") << QByteArray("[{\"plan_id\":3}]") << QByteArray("not a JSON object");
        // A depth of 100 is over the limit of 64 named in the message, though the brackets are
        // balanced.
        QTest::addRow("nested too deep") << QByteArray(100, '[') + QByteArray(100, ']')
                                         << QByteArray("nested deeper than 64");
        QTest::addRow("empty") << QByteArray() << QByteArray("malformed JSON");
    }

    void unreadableInputFails()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, message);
        const auto result = runCli({"subscription"}, input);
        // Unreadable input ends with code 1, while the extra argument below ends with 2, so a
        // caller can tell the two apart.
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.out.isEmpty());
        QVERIFY2(result.err.contains(message), result.err.constData());
    }

    void extraArgumentsAreUsage() { QCOMPARE(runCli({"subscription", "--x"}, "{}").exitCode, 2); }
};

QTEST_GUILESS_MAIN(TestCliSubscription)
#include "tst_cli_subscription.moc"
