/*
 * Checks how SubscribeData reads its fields from JSON and what it derives from them: traffic
 * texts, the share of the quota used, the expiry test and the expiry text. Most tests are tables,
 * where a slot ending in _data fills the rows and the slot named without that ending runs once per
 * row. Rows hold small pieces of JSON that record() parses and turns into a record. main() sets
 * the time zone first, because the expected expiry texts are in local time.
 */
#include <QtTest>

#include "models/subscribe_data.h"

#include <cstdlib>
#include <ctime>
#include <optional>

using Json = corvana::json::Value;
using OptInt = std::optional<long long>;
using OptText = std::optional<QString>;

// Table cells travel as QVariant, which needs these types known to the meta type system. An empty
// optional can then stand for "no value" in a row.
Q_DECLARE_METATYPE(OptInt)
Q_DECLARE_METATYPE(OptText)

namespace {

corvana::SubscribeData record(const QByteArray &text)
{
    return corvana::SubscribeData::fromJson(corvana::json::parse(text));
}

} // namespace

class TestSubscribeData : public QObject
{
    Q_OBJECT

private slots:
    void formatTraffic_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addRow("zero") << qint64(0) << "0.00 B";
        QTest::addRow("1023 stays bytes") << qint64(1023) << "1023.00 B";
        QTest::addRow("1024") << qint64(1024) << "1.00 KB";
        QTest::addRow("1536") << qint64(1536) << "1.50 KB";
        // 1.125 exactly: a tie, rounded up (printf would round it to even, 1.12).
        QTest::addRow("tie rounds up") << qint64(1152) << "1.13 KB";
        // 1029 / 1024 is about 1.0049, which rounds down to 1.00.
        QTest::addRow("below a tie") << qint64(1029) << "1.00 KB";
        // The unit is chosen before rounding: 1048575 is below 1024 * 1024, so it stays in KB
        // although 1023.999 rounds to 1024.00.
        QTest::addRow("just under the next unit") << qint64(1048575) << "1024.00 KB";
        QTest::addRow("MB") << qint64(1048576) << "1.00 MB";
        QTest::addRow("GB") << qint64(1610612736) << "1.50 GB";
        // TB is the largest unit, so from here on the number grows instead of the unit.
        QTest::addRow("1024^5 stays TB") << qint64(1125899906842624) << "1024.00 TB";
        // About 2^63 bytes divided by 2^40 gives 2^23, which is 8388608.
        QTest::addRow("largest") << qint64(9223372036854775807) << "8388608.00 TB";
        QTest::addRow("negative") << qint64(-5) << "-5.00 B";
    }

    void formatTraffic()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(corvana::formatTraffic(bytes), text);
    }

    void usageAndRemaining_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<double>("usage");
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<qint64>("used");
        // Without a quota there is nothing to divide by, so the usage and the remainder are 0
        // while the 300 bytes used are still reported.
        QTest::addRow("no quota") << QByteArray(R"({"u":100,"d":200})") << 0.0 << qint64(0) << qint64(300);
        QTest::addRow("quota 0") << QByteArray(R"({"u":0,"d":0,"transfer_enable":0})") << 0.0 << qint64(0) << qint64(0);
        // 100 + 200 = 300 used; 300 / 1000 = 0.3, and 1000 - 300 leaves 700.
        QTest::addRow("part used") << QByteArray(R"({"u":100,"d":200,"transfer_enable":1000})") << 0.3 << qint64(700)
                                   << qint64(300);
        QTest::addRow("exactly used up") << QByteArray(R"({"u":500,"d":500,"transfer_enable":1000})") << 1.0
                                         << qint64(0) << qint64(1000);
        // 1200 of 1000 would be 1.2 with -200 left; the share is capped at 1.0 and the remainder
        // at 0, but the used sum is not cut.
        QTest::addRow("above the quota") << QByteArray(R"({"u":600,"d":600,"transfer_enable":1000})") << 1.0
                                         << qint64(0) << qint64(1200);
        // Each number loses its fraction before the sum: 250 + 250 = 500, half of 1000.
        QTest::addRow("numbers as text") << QByteArray(R"({"u":"250","d":250.7,"transfer_enable":"1000"})") << 0.5
                                         << qint64(500) << qint64(500);
        // A quota below zero counts as no quota, so neither the share nor the remainder turns
        // negative.
        QTest::addRow("negative quota") << QByteArray(R"({"transfer_enable":-5})") << 0.0 << qint64(0) << qint64(0);
        // Values no panel sends, but no sum may wrap around.
        QTest::addRow("huge use") << QByteArray(R"({"u":9223372036854775807,"d":9223372036854775807,
            "transfer_enable":9223372036854775807})")
                                  << 1.0 << qint64(0) << qint64(9223372036854775807);
    }

    void usageAndRemaining()
    {
        QFETCH(QByteArray, data);
        QFETCH(double, usage);
        QFETCH(qint64, remaining);
        QFETCH(qint64, used);
        const auto subscription = record(data);
        // QCOMPARE allows doubles a small relative difference, so 0.3 need not match to the last
        // bit.
        QCOMPARE(subscription.usagePercent(), usage);
        QCOMPARE(subscription.remainingTraffic(), remaining);
        QCOMPARE(subscription.usedTraffic(), used);
    }

    void planIdReading_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<OptInt>("planId");
        QTest::addRow("integer") << QByteArray("3") << OptInt(3);
        QTest::addRow("text") << QByteArray("\"3\"") << OptInt(3);
        QTest::addRow("real") << QByteArray("3.0") << OptInt(3);
        QTest::addRow("true") << QByteArray("true") << OptInt(1);
        // Text that is no number gives no value, not 0, so it cannot be mistaken for a plan with
        // id 0.
        QTest::addRow("word") << QByteArray("\"pro\"") << OptInt();
        QTest::addRow("null") << QByteArray("null") << OptInt();
    }

    void planIdReading()
    {
        QFETCH(QByteArray, value);
        QFETCH(OptInt, planId);
        // The cell is pasted into the JSON as it stands, so a text value must bring its own
        // quotes.
        QCOMPARE(record("{\"plan_id\":" + value + "}").planId(), planId);
    }

    void planOnlyFromAnObject_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("name"); // empty: no plan
        QTest::addRow("object") << QByteArray(R"({"id":3,"name":"Pro","month_price":1200})") << "Pro";
        QTest::addRow("number") << QByteArray("3") << "";
        // A plan wrapped in a list is not unwrapped.
        QTest::addRow("list") << QByteArray(R"([{"name":"Pro"}])") << "";
        QTest::addRow("null") << QByteArray("null") << "";
    }

    void planOnlyFromAnObject()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, name);
        const auto subscription = record("{\"plan\":" + value + "}");
        // Presence is compared first; the name is read only when there is a plan, since an empty
        // optional must not be dereferenced.
        QCOMPARE(subscription.plan().has_value(), !name.isEmpty());
        if (subscription.plan())
            QCOMPARE(subscription.plan()->name(), name);
    }

    void textFields()
    {
        const auto subscription
            = record("{\"token\":12345,\"email\":\"ann@example.com\",\"uuid\":null,\n"
                     "            \"subscribe_url\":\"https://panel.example.com/s/abc\",\"reset_day\":\"12\"}");
        // A number in a text field is kept as its digits, the counterpart of reset_day below,
        // where text is read as a number.
        QCOMPARE(subscription.token(), QStringLiteral("12345"));
        QCOMPARE(subscription.email(), QStringLiteral("ann@example.com"));
        QCOMPARE(subscription.uuid(), QString());
        QCOMPARE(subscription.subscribeUrl(), QStringLiteral("https://panel.example.com/s/abc"));
        QCOMPARE(subscription.resetDay(), OptInt(12));
        // Absent fields give empty text or an empty optional, the same as an explicit null does.
        const auto empty = record("{}");
        QCOMPARE(empty.token(), QString());
        QCOMPARE(empty.resetDay(), OptInt());
        QCOMPARE(empty.expiredAt(), OptInt());
    }

    // 1741309500 is 2025-03-07 01:05:00 UTC.
    void expiry_data()
    {
        QTest::addColumn<QByteArray>("expiredAt");
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<bool>("expired");
        QTest::addRow("a second before") << QByteArray("1741309500") << qint64(1741309499000) << false;
        // The comparison is strict: at 1741309500 * 1000 ms the record is still valid, and one
        // millisecond later it has expired.
        QTest::addRow("the very moment") << QByteArray("1741309500") << qint64(1741309500000) << false;
        QTest::addRow("a millisecond after") << QByteArray("1741309500") << qint64(1741309500001) << true;
        QTest::addRow("as text, a day after") << QByteArray("\"1741309500\"") << qint64(1741395900000) << true;
        QTest::addRow("never expires") << QByteArray("null") << qint64(4102444800000) << false;
        // These seconds times 1000 do not fit in 64 bits. The result must stay in the future and
        // not wrap round into the past.
        QTest::addRow("far future") << QByteArray("9223372036854775807") << qint64(1741309500000) << false;
        QTest::addRow("far past") << QByteArray("-9223372036854775807") << qint64(1741309500000) << true;
    }

    void expiry()
    {
        QFETCH(QByteArray, expiredAt);
        QFETCH(qint64, nowMs);
        QFETCH(bool, expired);
        const auto subscription = record("{\"expired_at\":" + expiredAt + "}");
        // The current time is passed in, so the rows do not depend on the clock of the machine.
        QCOMPARE(subscription.isExpired(QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC)), expired);
    }

    // Local time of a zone eight hours east of UTC (set in main).
    void expiryText_data()
    {
        QTest::addColumn<QByteArray>("expiredAt");
        QTest::addColumn<OptText>("text");
        QTest::addRow("padded month, day, hour, minute") << QByteArray("1741309500") << OptText("2025-03-07 09:05:00");
        // 1735660800 is 2024-12-31 16:00 UTC; eight hours more reach midnight, so the year changes
        // as well.
        QTest::addRow("new year in this zone, not in UTC")
            << QByteArray("1735660800") << OptText("2025-01-01 00:00:00");
        // Zero is a real moment, unlike null: midnight UTC shows as 08:00 here.
        QTest::addRow("epoch") << QByteArray("0") << OptText("1970-01-01 08:00:00");
        QTest::addRow("never expires") << QByteArray("null") << OptText();
    }

    void expiryText()
    {
        QFETCH(QByteArray, expiredAt);
        QFETCH(OptText, text);
        QCOMPARE(record("{\"expired_at\":" + expiredAt + "}").expiredAtFormatted(), text);
    }
};

// Written out instead of using a QTEST main macro, so that the zone is in force before the
// application object and the tests exist.
int main(int argc, char *argv[])
{
    // A fixed zone without daylight saving, written in POSIX form so no zone database is needed.
    qputenv("TZ", "CST-8");
    // POSIX offsets count westward, so "CST-8" means UTC+8. tzset() makes the C library take up
    // the changed variable.
    tzset();
    QCoreApplication app(argc, argv);
    TestSubscribeData test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_subscribe_data.moc"
