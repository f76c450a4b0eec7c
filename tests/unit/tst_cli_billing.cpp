// corvana-cli plans and order-total: the money rules seen from outside the client.

#include "support/cli_runner.h"

#include <QtTest>

#include <nlohmann/json.hpp>

using corvana::test::runCli;
using Json = nlohmann::ordered_json;

// Each case feeds JSON to the tool's standard input and checks the JSON it prints. Prices are
// counted in fen, hundredths of a yuan.
class TestCliBilling : public QObject
{
    Q_OBJECT

    static Json run(const QString &command, const QByteArray &input)
    {
        const auto result = runCli({command}, input);
        // A failed run returns its error text as a JSON string, which is not an object, so the
        // caller's check can fail and show the message.
        if (result.exitCode != 0)
            return Json(result.err.toStdString());
        // The false turns parse exceptions off; unreadable output becomes a discarded value
        // instead of ending the test with a throw.
        return Json::parse(result.out.toStdString(), nullptr, false);
    }

private slots:
    // Flat prices are in fen, while those under "prices" are in yuan and are multiplied by 100 and
    // rounded: "1.005" becomes about 100.49999 and so 100. Zero and unreadable prices are left
    // out, ids sent as text become numbers, and the list entry that is no object is skipped.
    void plansInBothPriceShapes()
    {
        const Json out = run(QStringLiteral("plans"), R"([
            {"id":1,"name":"Flat","month_price":1500,"quarter_price":0,"reset_price":"1000","transfer_enable":200},
            {"id":"2","name":"XBoard","month_price":1998.9999999999998,"prices":{"monthly":"19.99","yearly":"1.005","onetime":"x"}},
            {"id":3,"name":"Pack","prices":{"onetime":12.5,"reset_traffic":"3"}},
            "not a plan"])");
        const Json expected = Json::parse(R"([
            {"id":1,"name":"Flat","transfer_enable":200,"traffic_pack":false,"periods":[
                {"period":"month_price","price":1500,"text":"¥15"},
                {"period":"reset_price","price":1000,"text":"¥10"}]},
            {"id":2,"name":"XBoard","transfer_enable":0,"traffic_pack":false,"periods":[
                {"period":"month_price","price":1999,"text":"¥19.99"},
                {"period":"year_price","price":100,"text":"¥1"}]},
            {"id":3,"name":"Pack","transfer_enable":0,"traffic_pack":true,"periods":[
                {"period":"onetime_price","price":1250,"text":"¥12.50"},
                {"period":"reset_price","price":300,"text":"¥3"}]}])");
        // Comparing the dumps also checks the order of keys, which ordered_json preserves, and
        // tells 1500 from 1500.0, which compare equal as JSON numbers.
        QCOMPARE(QString::fromStdString(out.dump()), QString::fromStdString(expected.dump()));
    }

    // A lone object is refused as a whole, with nothing printed to standard output.
    void planListThatIsNoListFails()
    {
        const auto result = runCli({QStringLiteral("plans")}, R"({"id":1})");
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.out.isEmpty());
    }

    // In the first row 15 percent of 3333 is 499.95, rounded to 500, which leaves 2833. Without an
    // order that total is also the base for the fee.
    void orderTotals_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("amounts"); // price, discount, total, base, fee, due
        // clang-format off
        QTest::newRow("percent coupon rounds") << QByteArray(R"({"plan":{"month_price":3333},"period":"month_price","coupon":{"type":2,"value":15},"payment":null,"order":null})") << QByteArray("[3333,500,2833,2833,0,2833]");
        // A fixed discount is capped at the price, so 5000 off 3000 counts as 3000.
        QTest::newRow("coupon without type is fixed") << QByteArray(R"({"plan":{"month_price":3000},"period":"month_price","coupon":{"value":5000},"payment":null,"order":null})") << QByteArray("[3000,3000,0,0,0,0]");
        // A percentage is not capped: 150 percent of 900 is reported as 1350, and only the total
        // stops at 0.
        QTest::newRow("coupon over 100 percent") << QByteArray(R"({"plan":{"year_price":900},"period":"year_price","coupon":{"type":2,"value":150},"payment":null,"order":null})") << QByteArray("[900,1350,0,0,0,0]");
        // The coupon's period list does not include month_price, so it takes nothing off.
        QTest::newRow("coupon limited elsewhere") << QByteArray(R"({"plan":{"month_price":1000},"period":"month_price","coupon":{"type":1,"value":100,"limit_period":["year_price"]},"payment":null,"order":null})") << QByteArray("[1000,0,1000,1000,0,1000]");
        // Once an order exists, its own total is the base, not the plan price. The fee is 2.5
        // percent of 12000 plus 1, which is 301.
        QTest::newRow("fee texts on the order") << QByteArray(R"({"plan":{"month_price":1000},"period":"month_price","coupon":null,"payment":{"id":1,"handling_fee_fixed":"1","handling_fee_percent":"2.5"},"order":{"total_amount":"12000"}})") << QByteArray("[1000,0,1000,12000,301,12301]");
        // 0.6 percent of 12000 is 72, and the fixed 100 brings the fee to 172.
        QTest::newRow("fixed and percent") << QByteArray(R"({"plan":{"month_price":12000},"period":"month_price","coupon":null,"payment":{"id":1,"handling_fee_fixed":100,"handling_fee_percent":0.6},"order":{"total_amount":12000}})") << QByteArray("[12000,0,12000,12000,172,12172]");
        // An order without a total has a base of 0 and does not fall back to the plan's 500; the
        // fixed fee is still due.
        QTest::newRow("order without total") << QByteArray(R"({"plan":{"month_price":500},"period":"month_price","coupon":null,"payment":{"id":1,"handling_fee_fixed":100},"order":{}})") << QByteArray("[500,0,500,0,100,100]");
        // clang-format on
    }
    void orderTotals()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, amounts);
        const Json out = run(QStringLiteral("order-total"), input);
        QVERIFY2(out.is_object(), out.dump().c_str());
        Json seen = Json::array();
        // This order has to match the one noted beside the amounts column, since the values are
        // compared by position.
        for (const char *key : {"price", "discount", "total", "total_amount", "handling_fee", "amount_due"})
            seen.push_back(out[key]["fen"]);
        QCOMPARE(QByteArray::fromStdString(seen.dump()), amounts);
    }

    // The period is asked for as quarter_price but stored as quarterly under "prices", so the name
    // must be translated before the lookup.
    void orderTotalTexts()
    {
        const Json out = run(QStringLiteral("order-total"),
            R"({"plan":{"prices":{"quarterly":"42.5"}},"period":"quarter_price","coupon":null,"payment":null,"order":null})");
        QCOMPARE(QString::fromStdString(out["price"]["text"].get<std::string>()), QStringLiteral("¥42.50"));
        QCOMPARE(QString::fromStdString(out["amount_due"]["text"].get<std::string>()), QStringLiteral("¥42.50"));
    }

    // Numbers sent as text are accepted for amounts, as the fee row above shows, but a coupon type
    // sent as text ends the command, and the error names the field.
    void orderTotalRefusesFieldsOfTheWrongKind()
    {
        const auto result = runCli({QStringLiteral("order-total")},
            R"({"plan":{"month_price":100},"period":"month_price","coupon":{"type":"1","value":5},"payment":null,"order":null})");
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.err.contains("type"));
    }
};

QTEST_GUILESS_MAIN(TestCliBilling)
#include "tst_cli_billing.moc"
