// The billing screens' text rules: gift-card messages in both dialects and the refusal table,
// plan descriptions, the addresses a payment may open, and how orders are labelled.

#include "base/json_read.h"
#include "models/gift_card.h"
#include "models/rich_content.h"
#include "screens/dash/settings/deposit_sheet_state.h"
#include "screens/dash/settings/order_presentation.h"
#include "services/external_address.h"
#include "support/localized_prefs.h"

#include <QtTest>

#include <ctime>
#include <memory>

using namespace corvana;
using Kind = RichContent::Kind;
using LineType = RichContent::Line::Type;

namespace {

// The literal's length is found by its terminating zero, so the text must be a plain C string
// without embedded zeros.
json::Value js(const char *text)
{
    return json::parse(std::string_view(text));
}

} // namespace

// Most checks here are table-driven: Qt Test calls a slot ending in _data first, then runs the
// slot of the same name once for each row, where QFETCH reads the columns back by name. Column
// names and types must therefore agree between the two slots. A failing QCOMPARE or QVERIFY
// returns from the slot at once, so later checks for that row do not run.
class TestBillingTexts : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::LocalizedPrefs> m_en;

private slots:
    // Qt Test runs this slot once before the others, so the time zone and the language are in
    // place for every row.
    void initTestCase()
    {
        // Order times are shown in local time; the expectations are written for UTC+8.
        qputenv("TZ", "Asia/Shanghai");
        // Changing the variable alone is not enough: the C library may already have read the old
        // zone, and tzset makes it read TZ again.
        tzset();
        // Held in a member because a local would be destroyed when this slot returns, before the
        // slots that compare English wording have run.
        m_en = std::make_unique<test::LocalizedPrefs>(QStringLiteral("en_US"));
    }

    // Whole amounts lose their decimals and others get exactly two, so 12.0 gives 12 while 10.5
    // gives 10.50, not 10.5.
    void fmtYuan_data()
    {
        QTest::addColumn<double>("yuan");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 12.0 << "12";
        QTest::newRow("half") << 10.5 << "10.50";
        QTest::newRow("cents") << 0.05 << "0.05";
        // Zero counts as whole, hence 0 and not 0.00.
        QTest::newRow("zero") << 0.0 << "0";
    }
    void fmtYuan()
    {
        QFETCH(double, yuan);
        QFETCH(QString, text);
        QCOMPARE(giftcard::fmtYuan(yuan), text);
    }

    // For type 1 the value is in hundredths of a yuan: 1050 / 100 gives ¥10.50 and 1000 gives ¥10.
    // The other types show the value as it stands.
    void legacySuccess_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("text");
        // clang-format off
        // Real panels put type and value beside "data"; some put them inside it.
        QTest::newRow("balance beside data") << QByteArray(R"({"data":true,"type":1,"value":1050})") << "Redeemed: ¥10.50 added to your balance";
        QTest::newRow("whole balance") << QByteArray(R"({"data":true,"type":1,"value":1000})") << "Redeemed: ¥10 added to your balance";
        QTest::newRow("inside data") << QByteArray(R"({"data":{"type":1,"value":250}})") << "Redeemed: ¥2.50 added to your balance";
        // Both levels carry a type here. The inner one (3, 50) has to win; reading the outer pair
        // would announce ¥0.01 instead of traffic.
        QTest::newRow("data object wins") << QByteArray(R"({"data":{"type":3,"value":50},"type":1,"value":1})") << "Redeemed: 50 GB of traffic added";
        QTest::newRow("days") << QByteArray(R"({"data":true,"type":2,"value":30})") << "Redeemed: your plan is extended by 30 days";
        QTest::newRow("reset") << QByteArray(R"({"data":true,"type":4,"value":null})") << "Redeemed: your traffic has been reset";
        QTest::newRow("plan") << QByteArray(R"({"data":true,"type":5,"value":30})") << "Redeemed: plan activated (30 days)";
        // A fractional type is cut, not rounded: 2.9 becomes 2, which extends the plan, whereas 3
        // would report traffic.
        QTest::newRow("type as real") << QByteArray(R"({"data":true,"type":2.9,"value":7})") << "Redeemed: your plan is extended by 7 days";
        // A type without wording of its own falls back to a general sentence with the raw value,
        // and a string appears there without its quotes.
        QTest::newRow("unknown type") << QByteArray(R"({"data":true,"type":9,"value":"x"})") << "Redeemed x";
        // With neither type nor value at either level the general sentence is used and the absent
        // value prints as null.
        QTest::newRow("nothing") << QByteArray(R"({"data":true})") << "Redeemed null";
        // An array cannot be read as an amount, so it counts as 0; the type still selects the
        // balance wording.
        QTest::newRow("balance not a number") << QByteArray(R"({"data":true,"type":1,"value":[1]})") << "Redeemed: ¥0 added to your balance";
        // clang-format on
    }
    void legacySuccess()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, text);
        const json::Value body = json::parse(answer);
        // Both the data member and the whole answer are handed over, since type and value may sit
        // at either level.
        QCOMPARE(giftcard::xiaoSuccessMessage(json::member(body, "data"), &body), text);
    }

    // This dialect names each reward by key instead of using a type number. A plan hides the other
    // rewards: the first row also carries a balance of 500, yet only the plan is announced.
    void xboardSuccess_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("plan stands alone") << QByteArray(R"({"rewards":{"plan_id":3,"balance":500,"plan_validity_days":30}})") << "Redeemed: plan activated (30 days)";
        // An id given as text counts as a plan just as a number does. Without plan_validity_days
        // the place for the number stays empty.
        QTest::newRow("plan id as text") << QByteArray(R"({"rewards":{"plan_id":"3"}})") << "Redeemed: plan activated ( days)";
        // Only a non-zero id selects the plan wording; with 0 the remaining rewards are listed,
        // and 500 reads as ¥5.
        QTest::newRow("plan id 0 is no plan") << QByteArray(R"({"rewards":{"plan_id":0,"balance":500}})") << "Redeemed: ¥5 balance";
        // Traffic is divided by 1073741824 (1024 cubed) and keeps two decimals even when whole,
        // unlike yuan amounts, which drop them.
        QTest::newRow("balance and traffic") << QByteArray(R"({"rewards":{"balance":500,"transfer_enable":1073741824}})") << "Redeemed: ¥5 balance, 1.00 GB of traffic";
        // XBoard adds the reward to the account's transfer_enable as it stands: bytes.
        QTest::newRow("a 1 GiB card as the panel answers") << QByteArray(R"({"message":"兑换成功！","rewards":{"transfer_enable":1073741824},"invite_rewards":null,"template_name":"流量卡 1G"})") << "Redeemed: 1.00 GB of traffic";
        QTest::newRow("half a GiB") << QByteArray(R"({"rewards":{"transfer_enable":536870912}})") << "Redeemed: 0.50 GB of traffic";
        // The parts come out in a fixed order, whatever order the keys have in the JSON: balance,
        // devices, days, traffic, reset. Days are cut, so 7.8 gives 7, and 5368709120 / 1073741824
        // gives 5.00 GB.
        QTest::newRow("every part in order") << QByteArray(R"({"rewards":{"reset_package":1,"transfer_enable":5368709120,"expire_days":7.8,"device_limit":2,"balance":1050}})") << "Redeemed: ¥10.50 balance, 2 more devices, 7 more days, 5.00 GB of traffic, traffic reset";
        // Rewards that are 0 or false are left out of the list, so only the opening word and its
        // trailing space remain.
        QTest::newRow("zeros list nothing") << QByteArray(R"({"rewards":{"balance":0,"reset_package":false}})") << "Redeemed ";
        QTest::newRow("no rewards") << QByteArray(R"({"message":"ok"})") << "Redeemed ";
        // A payload that is no object at all is treated like one without rewards; the call must
        // not fail on it.
        QTest::newRow("not an object") << QByteArray(R"(true)") << "Redeemed ";
        // clang-format on
    }
    void xboardSuccess()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, text);
        const json::Value value = json::parse(payload);
        QCOMPARE(giftcard::xboardSuccessMessage(&value), text);
    }

    // Messages of both dialects share one set of keys, so two wordings of the same refusal can
    // lead to the same translation. An empty key in a row means that the message has no entry.
    void refusalTable_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("key");
        QTest::newRow("legacy missing") << "The gift card does not exist"
                                        << "redeem.error_not_exist";
        QTest::newRow("xboard expired") << "Gift card has expired"
                                        << "redeem.error_expired";
        QTest::newRow("legacy limit") << "The gift card usage limit has been reached"
                                      << "redeem.error_limit_reached";
        QTest::newRow("xboard used") << "Gift card has already been used"
                                     << "redeem.error_already_used";
        QTest::newRow("xboard empty") << "Code cannot be empty"
                                      << "redeem.error_empty";
        // The lookup compares the whole message: the same sentence without the full stop is found
        // in an earlier row.
        QTest::newRow("trailing full stop") << "Gift card has expired."
                                            << "";
        // Case matters as well, so a lower-case first letter is enough to miss the entry.
        QTest::newRow("other case") << "gift card has expired"
                                    << "";
    }
    void refusalTable()
    {
        QFETCH(QString, message);
        QFETCH(QString, key);
        // No match comes back as an empty optional, which value_or turns into the empty string the
        // last two rows expect.
        QCOMPARE(giftcard::errorKeyFor(message).value_or(QString()), key);
    }

    // The rows fix the order in which the kinds are tried as much as the patterns themselves.
    // Kinds travel as int, a type that can be a table column without any registration.
    void richContentKinds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        // clang-format off
        QTest::newRow("blank") << "  \n " << int(Kind::Empty);
        // One usable entry is enough to make a feature list, even though the second one has a
        // blank name.
        QTest::newRow("feature list") << R"([{"feature":"A","support":true},{"feature":" ","support":true}])" << int(Kind::Features);
        // Valid JSON is not sufficient: an array in which no entry has a feature is shown as plain
        // text.
        QTest::newRow("list without features") << R"([{"name":"A"}])" << int(Kind::Plain);
        // The text holds both a tag and bold marks, so this row breaks if Markdown is tested
        // before HTML.
        QTest::newRow("paragraph beats bold") << "<p>fast **and** safe</p>" << int(Kind::Html);
        QTest::newRow("bold word") << "Really **fast** lines" << int(Kind::Markdown);
        // Block marks are looked for on each line, not just the first, and may be indented.
        QTest::newRow("bullet on a later line") << "Intro\n  - item" << int(Kind::Markdown);
        // One to six hashes make a heading for choosing the kind; markdownLines shows that the
        // line parser still leaves a line with four hashes as ordinary text.
        QTest::newRow("level six heading") << "###### small" << int(Kind::Markdown);
        QTest::newRow("seven hashes") << "####### not a heading" << int(Kind::Plain);
        // A less-than sign followed by a space opens no tag, although a greater-than sign comes
        // later in the text.
        QTest::newRow("less-than is no tag") << "speed < 100 and > 10" << int(Kind::Plain);
        // clang-format on
    }
    void richContentKinds()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QCOMPARE(int(RichContent::parse(text).kind), kind);
    }

    void featureEntries()
    {
        // Four entries give two features: names are trimmed (" A " becomes A), a blank name is
        // dropped, and the bare 7 is skipped. Support must be the JSON value true, so 1 counts as
        // false.
        const auto content = RichContent::parse(QStringLiteral(
            R"([{"feature":" A ","support":true},{"feature":" ","support":true},{"feature":"B","support":1},7])"));
        const QList<RichContent::Feature> expected{{QStringLiteral("A"), true}, {QStringLiteral("B"), false}};
        QCOMPARE(content.features, expected);
    }

    void markdownLines()
    {
        // Characters from the source are escaped while the tags made from ** and * stay live, so &
        // becomes &amp; next to a real <b>. Two leading spaces turn into two &nbsp;, trailing ones
        // vanish, and the empty line becomes a Gap.
        const auto content
            = RichContent::parse(QStringLiteral("# Title\n\n- **fast** & 1 < 2\n  *lean* text  \n#### four"));
        const QList<RichContent::Line> expected{
            {LineType::Heading, QStringLiteral("Title")},
            {LineType::Gap, QString()},
            {LineType::Bullet, QStringLiteral("<b>fast</b> &amp; 1 &lt; 2")},
            {LineType::Text, QStringLiteral("&nbsp;&nbsp;<i>lean</i> text")},
            {LineType::Text, QStringLiteral("#### four")},
        };
        QCOMPARE(content.lines, expected);
    }

    // Addresses are accepted by a list of known schemes, not refused by a list of bad ones: an
    // unfamiliar scheme such as ms-settings must fail without being named anywhere.
    void openableAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("openable");
        QTest::newRow("https page") << "https://pay.example.com/o/1?x=1" << true;
        QTest::newRow("http page") << "http://127.0.0.1:8080/__mock/pay/1" << true;
        QTest::newRow("payment app") << "weixin://wxpay/bizpayurl?pr=abc" << true;
        QTest::newRow("alipay app") << "alipays://platformapi/startapp?x=1" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("data") << "data:text/html,<script>1</script>" << false;
        // Without a scheme the text is a local path, which the desktop could run or open as a
        // file.
        QTest::newRow("local path") << "/usr/bin/xterm" << false;
        // The drive letter and colon look like a one-letter scheme, so this takes a different way
        // through the check than the path above.
        QTest::newRow("windows path") << "C:\\Windows\\system32\\calc.exe" << false;
        // The third slash leaves the host empty, and a web address needs a host as well as the
        // right scheme.
        QTest::newRow("http without host") << "http:///etc/passwd" << false;
        // The scheme has to match in full; a mere test for a leading "http" would let this
        // through.
        QTest::newRow("begins with http only") << "httpx://evil" << false;
        QTest::newRow("unknown app") << "ms-settings:network" << false;
        QTest::newRow("empty") << "" << false;
    }
    void openableAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, openable);
        QCOMPARE(isOpenableAddress(address), openable);
    }

    void refusedAddressNeverReachesTheDesktop()
    {
        QStringList opened;
        // The replacement opener records what would have reached the desktop and reports success,
        // so the result of openExternalAddress can be checked without starting a browser.
        setExternalAddressOpener([&opened](const QUrl &url) {
            opened << url.toString();
            return true;
        });
        QVERIFY(!openExternalAddress(QStringLiteral("file:///tmp/x.html")));
        // Surrounding spaces are removed before the check and before opening, as the recorded
        // address below shows.
        QVERIFY(openExternalAddress(QStringLiteral(" https://pay.example.com/a ")));
        // The lambda refers to the local list, so it has to be taken out before the list goes out
        // of scope.
        setExternalAddressOpener({});
        // Exactly one entry proves that the refused file address never got as far as the opener.
        QCOMPARE(opened, QStringList{QStringLiteral("https://pay.example.com/a")});
    }

    // The detail view and the order list share their label for each status here but mostly differ
    // in tone: status 1 is blue in one and primary in the other.
    void orderLabels_data()
    {
        QTest::addColumn<QByteArray>("order");
        QTest::addColumn<QString>("detailLabel");
        QTest::addColumn<QString>("detailTone");
        QTest::addColumn<QString>("listLabel");
        QTest::addColumn<QString>("listTone");
        // clang-format off
        QTest::newRow("pending") << QByteArray(R"({"status":0})") << "orders.status_pending" << "orange" << "orders.status_pending" << "orange";
        // A missing status is read as 0, so it looks exactly like a pending order, orange tone
        // included.
        QTest::newRow("missing") << QByteArray(R"({})") << "orders.status_pending" << "orange" << "orders.status_pending" << "orange";
        QTest::newRow("processing") << QByteArray(R"({"status":1})") << "orders.status_paid" << "blue" << "orders.status_paid" << "primary";
        QTest::newRow("cancelled") << QByteArray(R"({"status":2})") << "orders.status_cancelled" << "grey" << "orders.status_cancelled" << "outline";
        QTest::newRow("completed") << QByteArray(R"({"status":3})") << "orders.status_paid" << "green" << "orders.status_paid" << "green";
        // 已折抵: the order's value went towards a later one; settled in both views.
        QTest::newRow("credited") << QByteArray(R"({"status":4})") << "orders.status_credited" << "purple" << "orders.status_credited" << "outline";
        QTest::newRow("unknown") << QByteArray(R"({"status":7})") << "orders.status_pending" << "grey" << "orders.status_pending" << "outline";
        // Text that is no number is not read as 0: it keeps the pending label but takes the muted
        // tones of an unknown status such as 7.
        QTest::newRow("unreadable text") << QByteArray(R"({"status":"paid"})") << "orders.status_pending" << "grey" << "orders.status_pending" << "outline";
        // clang-format on
    }
    void orderLabels()
    {
        QFETCH(QByteArray, order);
        QFETCH(QString, detailLabel);
        QFETCH(QString, detailTone);
        QFETCH(QString, listLabel);
        QFETCH(QString, listTone);
        const long long status = orderview::statusOf(json::parse(order));
        QCOMPARE(QString::fromLatin1(orderview::detailStatus(status).labelKey), detailLabel);
        QCOMPARE(QString::fromLatin1(orderview::detailStatus(status).tone), detailTone);
        QCOMPARE(QString::fromLatin1(orderview::listStatus(status).labelKey), listLabel);
        QCOMPARE(QString::fromLatin1(orderview::listStatus(status).tone), listTone);
    }

    void orderTimeAndPeriod()
    {
        // A missing time counts as 0, the Unix epoch, and midnight UTC is 08:00 in the zone set by
        // initTestCase.
        QCOMPARE(orderview::timeText(js("{}")), QStringLiteral("1970-01-01 08:00"));
        // 2024-05-05 23:08:09 UTC
        QCOMPARE(orderview::timeText(js(R"({"created_at":1714950489})")), QStringLiteral("2024-05-06 07:08"));
        QCOMPARE(orderview::periodText(js(R"({"period":"deposit"})")), QStringLiteral("Balance top-up"));
        QCOMPARE(orderview::periodText(js(R"({"period":"quarter_price"})")), QStringLiteral("Quarterly"));
        // A period without a translation is shown by its raw key instead of an empty text.
        QCOMPARE(orderview::periodText(js(R"({"period":"weekly_price"})")), QStringLiteral("weekly_price"));
        // Digits sent as text are accepted as an amount.
        QCOMPARE(orderview::amountOf(js(R"({"total_amount":"1999"})"), "total_amount"), 1999);
        // A boolean is not turned into 1; anything of that type counts as 0.
        QCOMPARE(orderview::amountOf(js(R"({"total_amount":true})"), "total_amount"), 0);
    }

    // Typing is filtered first and judged second: the kept text has at most four ASCII digits, and
    // an amount from 1 to 1000 is allowed.
    void depositAmountField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("amount");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("empty") << ""
                               << "" << 0 << false;
        QTest::newRow("zero") << "0"
                              << "0" << 0 << false;
        QTest::newRow("smallest") << "1"
                                  << "1" << 1 << true;
        // The text keeps its leading zero while the number is read as decimal 50, not as octal.
        QTest::newRow("leading zero") << "050"
                                      << "050" << 50 << true;
        QTest::newRow("largest") << "1000"
                                 << "1000" << 1000 << true;
        // Four digits fit the field, so 1001 stays visible and is only marked as not allowed.
        QTest::newRow("one above") << "1001"
                                   << "1001" << 1001 << false;
        // The fifth digit is cut off, which leaves 1000, an allowed amount.
        QTest::newRow("fifth digit refused") << "10000"
                                             << "1000" << 1000 << true;
        // The point is dropped like any other non-digit, so 1a2.5 becomes 125 and not 12.
        QTest::newRow("non-digits dropped") << "1a2.5"
                                            << "125" << 125 << true;
        // Unicode counts these characters as digits too, so a general digit test would keep them;
        // only 0 to 9 may pass.
        QTest::newRow("full-width digits dropped") << "１２"
                                                   << "" << 0 << false;
    }
    void depositAmountField()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(int, amount);
        QFETCH(bool, allowed);
        // Each row gets a new state, so no text is carried over from the row before.
        DepositSheetState sheet;
        sheet.setAmountText(typed);
        QCOMPARE(sheet.amountText(), kept);
        QCOMPARE(sheet.amount(), amount);
        QCOMPARE(sheet.amountAllowed(), allowed);
    }
};

QTEST_GUILESS_MAIN(TestBillingTexts)
#include "tst_billing_texts.moc"
