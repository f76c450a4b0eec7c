/*
 * Checks how billing JSON turns into amounts, plans, coupons, payment methods and orders, and how
 * request bodies, checkout answers and fees are built from them. Most checks are tables: a slot
 * ending in _data fills the rows, then Qt Test runs the slot with the same name once per row,
 * fetching the cells by column name. JSON text goes through one small parsing helper, and the
 * result reaches the code under test either as a value or as a pointer, where a null pointer
 * stands for an answer without data. The slots share no state, so each can run alone and in any
 * order. Expected amounts are in fen, a hundredth of a yuan.
 */
#include <QtTest>

#include "models/money.h"
#include "models/order_records.h"
#include "models/plan_data.h"

#include <optional>

using corvana::Fen;
using Json = corvana::json::Value;
using OptInt = std::optional<long long>;

// Table cells travel through Qt's meta-type system, which has to know these optional types before
// a column can hold them. The macro specialises a Qt template, so it stays at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(OptInt)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// The text must be non-null and null-terminated, because std::string_view measures its length by
// looking for the terminator.
Json doc(const char *text)
{
    return corvana::json::parse(std::string_view(text));
}

// The member "v" of a one-member document, so each row can hold any JSON value or none.
OptInt readWith(OptInt (*reader)(const Json *), const QByteArray &valueText)
{
    // Empty text means the value is absent, so the reader gets a null pointer. JSON null takes the
    // other path and arrives as a pointer to a null value, which lets the "missing" and "null"
    // rows test two separate cases.
    if (valueText.isEmpty())
        return reader(nullptr);
    // The concatenated bytes are a temporary that lives until the end of this statement, long
    // enough for the parse. For "12" the parsed text is {"v":12}.
    const Json object = doc(("{\"v\":" + valueText + "}").constData());
    // The pointer leads into the local object and is valid only during this call. The reader hands
    // back an optional number by value, so nothing refers to the object afterwards.
    return reader(&object.at("v"));
}

} // namespace

// The class is defined in a .cpp file, so the moc output for Q_OBJECT has to be included after it,
// at the bottom. Qt Test finds the tests through the private slots; a function declared elsewhere
// in the class would not be run.
class TestBillingRecords : public QObject
{
    Q_OBJECT

private slots:
    // Runs the same inputs through two readers. Their expected results differ only for booleans:
    // asInt gives 1 and 0, while orderAmount gives no value, so a stray true cannot become an
    // amount of 1 fen.
    void lenientIntegers_data()
    {
        QTest::addColumn<QByteArray>("value"); // JSON text; empty: no value at all
        QTest::addColumn<OptInt>("asInt");
        QTest::addColumn<OptInt>("orderAmount");
        QTest::addRow("integer") << QByteArray("12") << OptInt(12) << OptInt(12);
        QTest::addRow("negative integer") << QByteArray("-40") << OptInt(-40) << OptInt(-40);
        // Real numbers are cut toward zero, not rounded: 12.9 gives 12, and -3.7 in the next row
        // gives -3, where rounding down would give -4.
        QTest::addRow("real truncated") << QByteArray("12.9") << OptInt(12) << OptInt(12);
        QTest::addRow("negative real toward zero") << QByteArray("-3.7") << OptInt(-3) << OptInt(-3);
        QTest::addRow("decimal text") << QByteArray("\"12\"") << OptInt(12) << OptInt(12);
        QTest::addRow("text with blanks") << QByteArray("\" 7 \"") << OptInt(7) << OptInt(7);
        // Text is held to a stricter rule than numbers: 12.5 as a number would be cut to 12, but
        // as text it is not an integer and yields nothing.
        QTest::addRow("text of a real") << QByteArray("\"12.5\"") << OptInt() << OptInt();
        QTest::addRow("empty text") << QByteArray("\"\"") << OptInt() << OptInt();
        QTest::addRow("word") << QByteArray("\"abc\"") << OptInt() << OptInt();
        QTest::addRow("true") << QByteArray("true") << OptInt(1) << OptInt();
        QTest::addRow("false") << QByteArray("false") << OptInt(0) << OptInt();
        QTest::addRow("null") << QByteArray("null") << OptInt() << OptInt();
        QTest::addRow("missing") << QByteArray() << OptInt() << OptInt();
        QTest::addRow("list") << QByteArray("[1]") << OptInt() << OptInt();
        QTest::addRow("object") << QByteArray("{\"a\":1}") << OptInt() << OptInt();
        // This is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one. Wrapping
        // it would produce -1, so the expected result is no value.
        QTest::addRow("above the integer range") << QByteArray("18446744073709551615") << OptInt() << OptInt();
        // Converting a double outside the target range to an integer is undefined behaviour in
        // C++, so a reader has to check the range before it converts.
        QTest::addRow("real beyond the range") << QByteArray("1e300") << OptInt() << OptInt();
    }

    void lenientIntegers()
    {
        QFETCH(QByteArray, value);
        QFETCH(OptInt, asInt);
        QFETCH(OptInt, orderAmount);
        QCOMPARE(readWith(&corvana::json::asInt, value), asInt);
        // The lambda adapts the return type to OptInt. It captures nothing, which is what allows
        // it to convert to the plain function pointer that readWith takes.
        QCOMPARE(readWith([](const Json *v) -> OptInt { return corvana::orderAmount(v); }, value), orderAmount);
    }

    void yuanToFen_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<OptInt>("fen");
        QTest::addRow("text 12.5") << QByteArray("\"12.5\"") << OptInt(1250);
        // 0.005 yuan is 0.5 fen and a half goes away from zero, giving 1. The negative row mirrors
        // it: -0.5 fen gives -1, not 0.
        QTest::addRow("half a fen rounds up") << QByteArray("\"0.005\"") << OptInt(1);
        // In doubles 19.99 * 100 comes out just below 1999, so truncating would lose a fen and
        // give 1998. Rounding is what makes the result 1999.
        QTest::addRow("19.99") << QByteArray("\"19.99\"") << OptInt(1999);
        // 1.005 is 1.00499999… in binary: rounded only after multiplying.
        QTest::addRow("1.005 is not 101") << QByteArray("\"1.005\"") << OptInt(100);
        QTest::addRow("blanks around") << QByteArray("\" 10.00 \"") << OptInt(1000);
        QTest::addRow("integer number") << QByteArray("10") << OptInt(1000);
        QTest::addRow("real number") << QByteArray("2.5") << OptInt(250);
        QTest::addRow("negative half away from zero") << QByteArray("\"-0.005\"") << OptInt(-1);
        QTest::addRow("word") << QByteArray("\"abc\"") << OptInt();
        QTest::addRow("empty text") << QByteArray("\"\"") << OptInt();
        // A boolean is not a price, although the general integer reader would turn true into 1.
        QTest::addRow("boolean") << QByteArray("true") << OptInt();
        QTest::addRow("null") << QByteArray("null") << OptInt();
        QTest::addRow("missing") << QByteArray() << OptInt();
        // Two different overflows: 1e400 is already too large for a double, while 1e30 is a finite
        // double whose value in fen fits no 64-bit integer. Both give no value.
        QTest::addRow("overflowing text") << QByteArray("\"1e400\"") << OptInt();
        QTest::addRow("beyond any integer") << QByteArray("\"1e30\"") << OptInt();
    }

    void yuanToFen()
    {
        QFETCH(QByteArray, value);
        QFETCH(OptInt, fen);
        QCOMPARE(readWith([](const Json *v) -> OptInt { return corvana::yuanToFen(v); }, value), fen);
    }

    void priceTexts_data()
    {
        // The brief form drops the decimals of whole yuan, so 1200 is ¥12, while the fixed form
        // keeps them as ¥12.00. Neither form groups thousands.
        QTest::addColumn<qint64>("fen");
        QTest::addColumn<QString>("brief");
        QTest::addColumn<QString>("fixed");
        QTest::addRow("zero") << qint64(0) << QString::fromUtf8("¥0") << QString::fromUtf8("¥0.00");
        QTest::addRow("5 fen") << qint64(5) << QString::fromUtf8("¥0.05") << QString::fromUtf8("¥0.05");
        QTest::addRow("99 fen") << qint64(99) << QString::fromUtf8("¥0.99") << QString::fromUtf8("¥0.99");
        QTest::addRow("whole yuan") << qint64(1200) << QString::fromUtf8("¥12") << QString::fromUtf8("¥12.00");
        // The brief form drops both decimals or neither: 1250 gives ¥12.50, not ¥12.5.
        QTest::addRow("half yuan") << qint64(1250) << QString::fromUtf8("¥12.50") << QString::fromUtf8("¥12.50");
        QTest::addRow("thousand") << qint64(100000) << QString::fromUtf8("¥1000") << QString::fromUtf8("¥1000.00");
        // The minus sign stands after the currency sign. Integer division gives -50 / 100 = 0 and
        // loses the sign, so amounts between -99 and -1 need it written separately.
        QTest::addRow("negative") << qint64(-50) << QString::fromUtf8("¥-0.50") << QString::fromUtf8("¥-0.50");
        // Beyond 2^53 a double would print other digits.
        QTest::addRow("largest") << qint64(9223372036854775807) << QString::fromUtf8("¥92233720368547758.07")
                                 << QString::fromUtf8("¥92233720368547758.07");
    }

    void priceTexts()
    {
        QFETCH(qint64, fen);
        QFETCH(QString, brief);
        QFETCH(QString, fixed);
        QCOMPARE(corvana::formatPriceCny(fen), brief);
        QCOMPARE(corvana::formatPriceCnyFixed(fen), fixed);
        // Pins the first character to U+00A5 by number. The full-width yen sign, U+FFE5, looks
        // much the same in an editor but is a different character.
        QCOMPARE(corvana::formatPriceCny(fen).front(), QChar(0x00a5));
    }

    // A plan may carry its price in two shapes: month_price at the top in fen, or prices.monthly
    // in yuan. A readable top value wins; otherwise the yuan value is multiplied by 100 and
    // rounded.
    void planPriceShapes_data()
    {
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<OptInt>("monthPrice");
        QTest::addRow("fen at the top wins")
            << QByteArray(R"({"month_price":1200,"prices":{"monthly":"10.00"}})") << OptInt(1200);
        QTest::addRow("null top takes yuan")
            << QByteArray(R"({"month_price":null,"prices":{"monthly":"10.00"}})") << OptInt(1000);
        // "12.00" is not integer text, so the top value counts as unreadable and the yuan price
        // takes over: 10.00 gives 1000, not 1200.
        QTest::addRow("top text not an integer takes yuan")
            << QByteArray(R"({"month_price":"12.00","prices":{"monthly":"10.00"}})") << OptInt(1000);
        QTest::addRow("yuan 19.99") << QByteArray(R"({"prices":{"monthly":"19.99"}})") << OptInt(1999);
        QTest::addRow("yuan 1.005") << QByteArray(R"({"prices":{"monthly":"1.005"}})") << OptInt(100);
        QTest::addRow("yuan as a number") << QByteArray(R"({"prices":{"monthly":10}})") << OptInt(1000);
        QTest::addRow("top integer text") << QByteArray(R"({"month_price":"1500"})") << OptInt(1500);
        QTest::addRow("top real from yuan rounds")
            << QByteArray(R"({"month_price":1998.9999999999998,"prices":{"monthly":"19.99"}})") << OptInt(1999);
        // Top-level real prices are rounded, unlike the order amounts above, which are truncated.
        // 1200.5 becomes 1201, where the truncating reader would give 1200.
        QTest::addRow("top real half rounds away") << QByteArray(R"({"month_price":1200.5})") << OptInt(1201);
        // Zero is a price in its own right. A test for truth instead of presence would fall
        // through to the yuan value and give 500.
        QTest::addRow("zero stays zero") << QByteArray(R"({"month_price":0,"prices":{"monthly":"5"}})") << OptInt(0);
        QTest::addRow("prices not an object") << QByteArray(R"({"prices":"monthly"})") << OptInt();
        QTest::addRow("yuan unreadable") << QByteArray(R"({"prices":{"monthly":"free"}})") << OptInt();
        QTest::addRow("no price") << QByteArray(R"({"name":"x"})") << OptInt();
    }

    void planPriceShapes()
    {
        QFETCH(QByteArray, plan);
        QFETCH(OptInt, monthPrice);
        const auto record = corvana::PlanData::fromJson(doc(plan.constData()));
        // The named getter and the lookup by period key must give the same answer for every row,
        // whichever shape the price came in.
        QCOMPARE(OptInt(record.monthPrice()), monthPrice);
        QCOMPARE(OptInt(record.price(QStringLiteral("month_price"))), monthPrice);
    }

    // Each period key finds its own key under "prices".
    void everyPeriodReadsItsPricesKey()
    {
        // Each period has its own value from 1 to 8, so a mix-up between two keys shows as a wrong
        // number. Reading quarterly for monthly, for example, would give 200 instead of 100.
        const auto plan = corvana::PlanData::fromJson(
            doc(R"({"prices":{"monthly":"1","quarterly":"2","half_yearly":"3","yearly":"4","two_yearly":"5",
                    "three_yearly":"6","onetime":"7","reset_traffic":"8"}})"));
        QCOMPARE(OptInt(plan.monthPrice()), OptInt(100));
        QCOMPARE(OptInt(plan.quarterPrice()), OptInt(200));
        QCOMPARE(OptInt(plan.halfYearPrice()), OptInt(300));
        QCOMPARE(OptInt(plan.yearPrice()), OptInt(400));
        QCOMPARE(OptInt(plan.twoYearPrice()), OptInt(500));
        QCOMPARE(OptInt(plan.threeYearPrice()), OptInt(600));
        QCOMPARE(OptInt(plan.onetimePrice()), OptInt(700));
        QCOMPARE(OptInt(plan.resetPrice()), OptInt(800));
        // "deposit" is a known period but not something a plan has a price for, and "weekly_price"
        // is no known key. Both lookups return no value instead of failing.
        QCOMPARE(OptInt(plan.price(QStringLiteral("deposit"))), OptInt());
        QCOMPARE(OptInt(plan.price(QStringLiteral("weekly_price"))), OptInt());
    }

    void planFields()
    {
        // Plan fields convert leniently: text "7" gives the number 7, the number 5 gives the text
        // "5", null gives empty text, 100.9 is cut to 100 and true becomes 1.
        const auto plan = corvana::PlanData::fromJson(
            doc(R"({"id":"7","name":5,"content":null,"transfer_enable":100.9,"renew":true})"));
        QCOMPARE(plan.id(), 7);
        QCOMPARE(plan.name(), QStringLiteral("5"));
        QCOMPARE(plan.content(), QString());
        QCOMPARE(plan.transferEnable(), 100);
        QCOMPARE(plan.renew(), 1);
        const auto empty = corvana::PlanData::fromJson(doc(R"({"id":"seven"})"));
        // An id that cannot be read becomes 0, the same as a missing number. An id of 0 therefore
        // cannot be told apart from no id.
        QCOMPARE(empty.id(), 0);
        QCOMPARE(empty.transferEnable(), 0);
    }

    void trafficPack_data()
    {
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<bool>("pack");
        // A plan is a traffic pack when no recurring period has a price. One-time and reset prices
        // do not count against it, and a plan without prices also qualifies.
        QTest::addRow("only one-time and reset") << QByteArray(R"({"onetime_price":1000,"reset_price":500})") << true;
        QTest::addRow("no prices") << QByteArray("{}") << true;
        QTest::addRow("three years") << QByteArray(R"({"three_year_price":1})") << false;
        // The price is found under "prices" in yuan, so the rule has to look at both price shapes,
        // not just the top-level keys.
        QTest::addRow("yearly in yuan") << QByteArray(R"({"prices":{"yearly":"99"}})") << false;
        // A zero price is still a price of that period.
        QTest::addRow("month at zero") << QByteArray(R"({"month_price":0})") << false;
    }

    void trafficPack()
    {
        QFETCH(QByteArray, plan);
        QFETCH(bool, pack);
        QCOMPARE(corvana::PlanData::fromJson(doc(plan.constData())).isTrafficPack(), pack);
    }

    void soldOut_data()
    {
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<bool>("soldOut");
        // A null or absent limit means unlimited, not zero places. Treating it as 0 would mark
        // each unlimited plan as sold out.
        QTest::addRow("no limit") << QByteArray(R"({"capacity_limit":null})") << false;
        QTest::addRow("no key") << QByteArray("{}") << false;
        QTest::addRow("places left") << QByteArray(R"({"capacity_limit":3})") << false;
        QTest::addRow("none left") << QByteArray(R"({"capacity_limit":0})") << true;
        // The test is "zero or less", so a count that has gone negative still means sold out.
        QTest::addRow("over-sold") << QByteArray(R"({"capacity_limit":-2})") << true;
        QTest::addRow("left as text") << QByteArray(R"({"capacity_limit":"0"})") << true;
        QTest::addRow("xboard on sale") << QByteArray(R"({"sell":true,"capacity_limit":null})") << false;
        // A false sell flag closes the sale even without a capacity limit. The number 0 in the
        // next row counts as false too.
        QTest::addRow("xboard not on sale") << QByteArray(R"({"sell":false})") << true;
        QTest::addRow("sell as number") << QByteArray(R"({"sell":0})") << true;
    }

    void soldOut()
    {
        QFETCH(QByteArray, plan);
        QFETCH(bool, soldOut);
        QCOMPARE(corvana::PlanData::fromJson(doc(plan.constData())).isSoldOut(), soldOut);
    }

    void planList()
    {
        // Entries that are not objects are dropped and the rest keep their order, so "B" moves up
        // from index 2 to index 1.
        const Json list = doc(R"([{"id":1,"name":"A"},"junk",{"id":2,"name":"B"}])");
        const auto plans = corvana::plansFromPayload(&list);
        QCOMPARE(plans.size(), 2);
        QCOMPARE(plans[1].name(), QStringLiteral("B"));
        const Json null = doc("null");
        QVERIFY(corvana::plansFromPayload(&null).isEmpty());
        QVERIFY(corvana::plansFromPayload(nullptr).isEmpty());
        const Json object = doc(R"({"id":1})");
        // An object where a list belongs is an error here, whereas null and no answer at all both
        // mean an empty list.
        QVERIFY_THROWS_EXCEPTION(corvana::json::InputError, (void)corvana::plansFromPayload(&object));
    }

    void periodTable()
    {
        QStringList keys;
        QStringList labels;
        for (const auto &info : corvana::kPeriods) {
            // The key is passed with an explicit length, so the conversion does not depend on a
            // terminating zero. The label key is read as an ordinary C string.
            keys << QString::fromLatin1(info.key.data(), qsizetype(info.key.size()));
            labels << QString::fromLatin1(info.labelKey);
        }
        // Compares whole lists, so the order of the table is part of the contract along with its
        // contents. A new, removed or moved period has to be changed in both lists here.
        QCOMPARE(keys,
            QStringList({"month_price", "quarter_price", "half_year_price", "year_price", "two_year_price",
                "three_year_price", "onetime_price", "reset_price", "deposit"}));
        QCOMPARE(labels,
            QStringList({"purchase.monthly", "purchase.quarterly", "purchase.half_yearly", "purchase.yearly",
                "purchase.two_years", "purchase.three_years", "purchase.one_time", "purchase.reset_traffic",
                "purchase.deposit"}));
        QVERIFY(corvana::periodInfo(corvana::Period::OneTime).onPlanCard);
        QVERIFY(!corvana::periodInfo(corvana::Period::ResetTraffic).onPlanCard);
        // An order with a period the client does not know shows the raw text.
        QCOMPARE(corvana::periodLabel(QStringLiteral("weekly_price")), QStringLiteral("weekly_price"));
    }

    void couponDiscount_data()
    {
        QTest::addColumn<QByteArray>("coupon");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<qint64>("discount");
        // A fixed coupon is capped at the price: 5000 off 3000 gives 3000, so the amount left to
        // pay cannot fall below zero.
        QTest::addRow("fixed above the price")
            << QByteArray(R"({"type":1,"value":5000})") << qint64(3000) << qint64(3000);
        QTest::addRow("fixed below the price")
            << QByteArray(R"({"type":1,"value":500})") << qint64(3000) << qint64(500);
        // 3333 * 15 / 100 = 499.95, which rounds to 500. The next row is an exact half: 50 percent
        // of 3 is 1.5 and gives 2.
        QTest::addRow("percent 499.95 rounds up")
            << QByteArray(R"({"type":2,"value":15})") << qint64(3333) << qint64(500);
        QTest::addRow("percent exact half") << QByteArray(R"({"type":2,"value":50})") << qint64(3) << qint64(2);
        // The percentage loses its fraction before it is applied: 15.9 counts as 15 and gives 500.
        // Using 15.9 as it stands would give 530.
        QTest::addRow("percent value truncated")
            << QByteArray(R"({"type":2,"value":15.9})") << qint64(3333) << qint64(500);
        QTest::addRow("no type is fixed") << QByteArray(R"({"value":300})") << qint64(1000) << qint64(300);
        QTest::addRow("null type is fixed")
            << QByteArray(R"({"type":null,"value":300})") << qint64(1000) << qint64(300);
        QTest::addRow("no value") << QByteArray(R"({"type":2})") << qint64(1000) << qint64(0);
        // The product of the two factors is far beyond 64 bits, so it must not be computed in
        // plain qint64 arithmetic. The expected discount equals both the price and the largest
        // qint64.
        QTest::addRow("huge percent saturates") << QByteArray(R"({"type":2,"value":9223372036854775807})")
                                                << qint64(9223372036854775807) << qint64(9223372036854775807);
    }

    void couponDiscount()
    {
        QFETCH(QByteArray, coupon);
        QFETCH(qint64, amount);
        QFETCH(qint64, discount);
        QCOMPARE(corvana::CouponData::fromJson(doc(coupon.constData())).discountAmount(amount), discount);
    }

    // Coupon type and value are strict, unlike the lenient plan fields: a wrong kind raises an
    // error instead of being converted or ignored. A type of 1.0 fails although a real value such
    // as 15.9 is accepted.
    void couponFieldsOfTheWrongKindFail_data()
    {
        QTest::addColumn<QByteArray>("coupon");
        QTest::addRow("type as text") << QByteArray(R"({"type":"1","value":5})");
        QTest::addRow("type as real") << QByteArray(R"({"type":1.0,"value":5})");
        QTest::addRow("value as text") << QByteArray(R"({"type":1,"value":"5"})");
        QTest::addRow("value as boolean") << QByteArray(R"({"value":true})");
    }

    void couponFieldsOfTheWrongKindFail()
    {
        QFETCH(QByteArray, coupon);
        const Json payload = doc(coupon.constData());
        QVERIFY_THROWS_EXCEPTION(corvana::json::InputError, (void)corvana::couponFromPayload(&payload));
    }

    void couponPeriods()
    {
        const auto limited
            = corvana::CouponData::fromJson(doc(R"({"type":1,"value":5,"limit_period":["month_price",3]})"));
        // List entries become text, so the number 3 is kept as "3" instead of being dropped.
        QCOMPARE(limited.limitPeriod(), std::optional<QStringList>(QStringList({"month_price", "3"})));
        QVERIFY(limited.appliesTo(QStringLiteral("month_price")));
        QVERIFY(!limited.appliesTo(QStringLiteral("year_price")));
        // A limit_period that is not a list sets no limit at all. The coupon then applies to
        // year_price although the text names month_price.
        const auto open = corvana::CouponData::fromJson(doc(R"({"limit_period":"month_price"})"));
        QVERIFY(!open.limitPeriod());
        QVERIFY(open.appliesTo(QStringLiteral("year_price")));
        // Anything but an object answer means there is no coupon.
        const Json text = doc(R"("SAVE10")");
        QVERIFY(!corvana::couponFromPayload(&text));
        QVERIFY(!corvana::couponFromPayload(nullptr));
    }

    void paymentFees_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<std::optional<double>>("fixed");
        QTest::addColumn<std::optional<double>>("percent");
        QTest::addColumn<qint64>("fee");
        // The fee is the percentage of the amount plus the fixed part in fen: 12000 * 0.6 / 100 =
        // 72, plus 100 gives 172.
        QTest::addRow("0.6 percent and 100 fixed")
            << QByteArray(R"({"id":3,"name":"Alipay","handling_fee_fixed":100,"handling_fee_percent":0.6})")
            << qint64(12000) << std::optional<double>(100) << std::optional<double>(0.6) << qint64(172);
        QTest::addRow("texts 1 and 2.5") << QByteArray(R"({"handling_fee_fixed":"1","handling_fee_percent":"2.5"})")
                                         << qint64(1000) << std::optional<double>(1) << std::optional<double>(2.5)
                                         << qint64(26);
        // 100 * 2.5 / 100 + 1 = 3.5, which gives 4; truncating would give 3.
        QTest::addRow("3.5 rounds away from zero")
            << QByteArray(R"({"handling_fee_fixed":"1","handling_fee_percent":"2.5"})") << qint64(100)
            << std::optional<double>(1) << std::optional<double>(2.5) << qint64(4);
        QTest::addRow("no fees") << QByteArray(R"({"id":1})") << qint64(5000) << std::optional<double>()
                                 << std::optional<double>() << qint64(0);
        // Fees that cannot be read count as absent and add nothing. A boolean is not taken for 1,
        // so no fee of 1 fen appears.
        QTest::addRow("unreadable fees") << QByteArray(R"({"handling_fee_fixed":true,"handling_fee_percent":"abc"})")
                                         << qint64(5000) << std::optional<double>() << std::optional<double>()
                                         << qint64(0);
        QTest::addRow("percent only") << QByteArray(R"({"handling_fee_percent":" 1 "})") << qint64(12345)
                                      << std::optional<double>() << std::optional<double>(1) << qint64(123);
    }

    void paymentFees()
    {
        QFETCH(QByteArray, method);
        QFETCH(qint64, amount);
        QFETCH(std::optional<double>, fixed);
        QFETCH(std::optional<double>, percent);
        QFETCH(qint64, fee);
        const auto record = corvana::PaymentData::fromJson(doc(method.constData()));
        // Compares the optionals themselves, so an absent fee and a fee of 0 are different results
        // even though both add nothing to the total.
        QCOMPARE(record.handlingFeeFixed(), fixed);
        QCOMPARE(record.handlingFeePercent(), percent);
        QCOMPARE(record.totalFee(amount), fee);
    }

    void paymentMethodList()
    {
        const Json list = doc(R"([{"id":1,"name":"Alipay"},"junk",{"id":2,"name":7}])");
        const auto methods = corvana::paymentMethodsFromPayload(&list);
        QVERIFY(methods);
        QCOMPARE(methods->size(), 2);
        QCOMPARE(methods->at(0).id(), 1);
        QCOMPARE(methods->at(1).name(), QStringLiteral("7"));
        const Json empty = doc(R"({})");
        QCOMPARE(corvana::PaymentData::fromJson(empty).id(), 0);
        QCOMPARE(corvana::PaymentData::fromJson(empty).name(), QString());
        // No answer yields a list that exists and is empty, while the object further down yields
        // no list at all. Callers have to check the optional before they use the list.
        QVERIFY(corvana::paymentMethodsFromPayload(nullptr));
        QVERIFY(corvana::paymentMethodsFromPayload(nullptr)->isEmpty());
        const Json object = doc(R"({"id":1})");
        QVERIFY(!corvana::paymentMethodsFromPayload(&object));
        // Payment method ids are strict: text "1" raises an error, whereas a plan accepts "7" as
        // its id. A missing id is still allowed and reads as 0.
        const Json textId = doc(R"([{"id":"1"}])");
        QVERIFY_THROWS_EXCEPTION(corvana::json::InputError, (void)corvana::paymentMethodsFromPayload(&textId));
    }

    void orderDetailAmounts()
    {
        // Mixes readable and unreadable amounts in one answer to show that each field stands
        // alone: the boolean, the word and the null lose only their own value. The key is spelled
        // "bounus" in the JSON as well, so both sides must keep that spelling.
        const Json answer = doc(R"({"trade_no":"T1","total_amount":12000,"balance_amount":"500",
            "surplus_amount":12.9,"refund_amount":true,"bounus":"x","get_amount":null})");
        const auto detail = corvana::orderDetailFromPayload(&answer);
        QCOMPARE(OptInt(detail.totalAmount), OptInt(12000));
        QCOMPARE(OptInt(detail.balanceAmount), OptInt(500));
        QCOMPARE(OptInt(detail.surplusAmount), OptInt(12));
        QCOMPARE(OptInt(detail.refundAmount), OptInt());
        QCOMPARE(OptInt(detail.bounus), OptInt());
        QCOMPARE(OptInt(detail.getAmount), OptInt());
        const Json deposit = doc(R"({"total_amount":10000,"bounus":1000,"get_amount":11000})");
        QCOMPARE(OptInt(corvana::OrderDetail::fromJson(deposit).bounus), OptInt(1000));
        QCOMPARE(OptInt(corvana::OrderDetail::fromJson(deposit).getAmount), OptInt(11000));
        // An order detail has to be an object; even an empty list is an error, not an empty
        // detail.
        const Json list = doc("[]");
        QVERIFY_THROWS_EXCEPTION(corvana::json::InputError, (void)corvana::orderDetailFromPayload(&list));
    }

    void pendingOrderSweep()
    {
        // An entry is picked when its status is the number 0 and its trade number is not empty. So
        // 0.0 passes, while the text "0" and a missing status do not, although orderStatusOf reads
        // a missing status as 0. The numeric trade number 42 comes out as text.
        const Json orders = doc(R"([
            {"trade_no":"A","status":0}, {"trade_no":"B","status":1}, {"trade_no":"C","status":0},
            "junk", {"trade_no":"","status":0}, {"trade_no":42,"status":0}, {"status":0},
            {"trade_no":"D","status":"0"}, {"trade_no":"E"}, {"trade_no":"F","status":0.0},
            {"trade_no":"G","status":3}])");
        QCOMPARE(corvana::pendingTradeNumbers(&orders), QStringList({"A", "C", "42", "F"}));
        const Json object = doc(R"({"trade_no":"A","status":0})");
        QVERIFY(corvana::pendingTradeNumbers(&object).isEmpty());
        QVERIFY(corvana::pendingTradeNumbers(nullptr).isEmpty());
        // The list has 11 entries and only "junk" is not an object, which leaves 10. Orders
        // without a trade number stay in this list, although the sweep skips them.
        QCOMPARE(corvana::ordersFromPayload(&orders).size(), 10);
        QVERIFY(corvana::ordersFromPayload(&object).isEmpty());
    }

    void orderStatus_data()
    {
        QTest::addColumn<QByteArray>("order");
        QTest::addColumn<qint64>("status");
        // A missing or null status reads as 0, and text that holds a number is accepted, so "3"
        // gives 3.
        QTest::addRow("missing is pending") << QByteArray(R"({"trade_no":"A"})") << qint64(0);
        QTest::addRow("null is pending") << QByteArray(R"({"status":null})") << qint64(0);
        QTest::addRow("cancelled") << QByteArray(R"({"status":2})") << qint64(2);
        QTest::addRow("text code") << QByteArray(R"({"status":"3"})") << qint64(3);
        // Never payable: an unreadable status is not taken for a pending one.
        QTest::addRow("unreadable") << QByteArray(R"({"status":"paid"})") << qint64(-1);
    }

    void orderStatus()
    {
        QFETCH(QByteArray, order);
        QFETCH(qint64, status);
        QCOMPARE(corvana::orderStatusOf(doc(order.constData())), status);
    }

    void tradeNumberAndPolling()
    {
        const Json text = doc(R"("2026121512345")");
        QCOMPARE(corvana::tradeNoFromPayload(&text), QStringLiteral("2026121512345"));
        // The answer must be text. A bare number is refused here, although the sweep above
        // converts a numeric trade number inside an order.
        const Json number = doc("2026121512345");
        QVERIFY_THROWS_EXCEPTION(corvana::json::InputError, (void)corvana::tradeNoFromPayload(&number));
        QVERIFY_THROWS_EXCEPTION(corvana::json::InputError, (void)corvana::tradeNoFromPayload(nullptr));

        // No answer counts as still pending, so a poll that brought nothing back does not end the
        // wait. Of the codes tried, 0 keeps it pending, while 1 and 3 end it.
        QVERIFY(corvana::isStillPending(nullptr));
        const Json zero = doc("0");
        const Json one = doc("1");
        const Json three = doc("3");
        QVERIFY(corvana::isStillPending(&zero));
        QVERIFY(!corvana::isStillPending(&one));
        QVERIFY(!corvana::isStillPending(&three));
    }

    void requestBodies()
    {
        // The dumped text is compared as a whole, so key order and the absence of extra keys are
        // checked too. The coupon code is trimmed before it is sent.
        QCOMPARE(corvana::couponCheckBody(QStringLiteral("  SAVE10 "), 3).dump(), R"({"code":"SAVE10","plan_id":3})");
        // Without a coupon the coupon_code key is left out entirely instead of being sent as null
        // or empty text.
        QCOMPARE(corvana::planOrderBody(3, QStringLiteral("month_price"), std::nullopt).dump(),
            R"({"plan_id":3,"period":"month_price"})");
        QCOMPARE(corvana::planOrderBody(3, QStringLiteral("year_price"), QStringLiteral(" SAVE10 ")).dump(),
            R"({"plan_id":3,"period":"year_price","coupon_code":"SAVE10"})");
        // A deposit uses the same body shape as a plan order, with plan_id 0, the period "deposit"
        // and the amount under a key of its own.
        QCOMPARE(corvana::depositOrderBody(5000).dump(), R"({"plan_id":0,"period":"deposit","deposit_amount":5000})");
    }

    void checkoutAnswer_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("sheetOpens");
        QTest::addColumn<QString>("pageOpens");
        // The two columns differ only for the application link in the next row, which the order
        // page opens and the sheet does not. A plain string literal in a row is stored as QString,
        // which matches the column type.
        QTest::addRow("payment address") << QByteArray("\"https://pay.example.com/p/1\"")
                                         << "https://pay.example.com/p/1"
                                         << "https://pay.example.com/p/1";
        QTest::addRow("application link") << QByteArray("\"alipays://platformapi/startapp\"") << ""
                                          << "alipays://platformapi/startapp";
        // True, empty text and null all leave the address empty in both places, so there is
        // nothing to open.
        QTest::addRow("true") << QByteArray("true") << ""
                              << "";
        QTest::addRow("empty text") << QByteArray(R"("")") << ""
                                    << "";
        QTest::addRow("null") << QByteArray("null") << ""
                              << "";
    }

    void checkoutAnswer()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, sheetOpens);
        QFETCH(QString, pageOpens);
        const Json value = doc(payload.constData());
        QCOMPARE(corvana::interpretCheckout(&value, corvana::CheckoutPlace::Sheet).address, sheetOpens);
        QCOMPARE(corvana::interpretCheckout(&value, corvana::CheckoutPlace::OrderDetailPage).address, pageOpens);
    }

    void amountDue()
    {
        const auto method = corvana::PaymentData::fromJson(doc(R"({"id":1,"handling_fee_fixed":100})"));
        const auto withTotal = corvana::OrderDetail::fromJson(doc(R"({"total_amount":12000})"));
        const auto withoutTotal = corvana::OrderDetail::fromJson(doc(R"({})"));
        // With an order detail at hand the sheet charges the fixed fee even when the total is
        // missing. With no detail or no method chosen the fee is 0.
        QCOMPARE(corvana::sheetFee(withTotal, &method), 100);
        QCOMPARE(corvana::sheetFee(withoutTotal, &method), 100);
        QCOMPARE(corvana::sheetFee(std::nullopt, &method), 0);
        QCOMPARE(corvana::sheetFee(withTotal, nullptr), 0);
        // Unlike the sheet, the detail page charges no fee on an amount of 0, even a fixed one.
        QCOMPARE(corvana::detailPageFee(0, &method), 0);
        QCOMPARE(corvana::detailPageFee(12000, &method), 100);
        QCOMPARE(corvana::amountDue(12000, 172), 12172);
        // Adding 1 to the largest 64-bit integer would overflow, which is undefined behaviour for
        // signed numbers. The sum has to stop at the maximum instead.
        QCOMPARE(corvana::amountDue(9223372036854775807, 1), 9223372036854775807);
    }
};

// Runs the tests under QCoreApplication, so no display or GUI platform plugin is needed. A test
// that used widgets would need a different main macro.
QTEST_GUILESS_MAIN(TestBillingRecords)
#include "tst_billing_records.moc"
