/*
 * Pins the rules of corvana::home at their limits, with rows placed on and next to each threshold
 * so that a changed comparison or rounding shows up. Times are passed in as plain numbers, so
 * results do not depend on the clock. The tests share no state and can run in any order.
 */
#include "models/notices.h"
#include "screens/dash/home/home_rules.h"

#include <QtTest>

using namespace corvana;
using namespace corvana::home;
using json = nlohmann::ordered_json;

class TestHomeRules : public QObject
{
    Q_OBJECT
private slots:
    // Each node becomes address:port:protocol, and the parts are sorted and joined with a bar.
    // Where those keys are absent, server, server_port and type stand in, and a port may be a
    // number or text.
    void fingerprintIgnoresOrderAndFallsBack()
    {
        const corvana::NodeList a = {
            json{{"protocol", "vless"}, {"address", "b.example"}, {"port", 443}},
            json{{"type", "trojan"}, {"server", "a.example"}, {"server_port", "8443"}},
        };
        const corvana::NodeList b = {a[1], a[0]};
        QCOMPARE(nodesFingerprint(a), QStringLiteral("a.example:8443:trojan|b.example:443:vless"));
        QCOMPARE(nodesFingerprint(b), nodesFingerprint(a));
        QCOMPARE(nodesFingerprint({}), QString());
        corvana::NodeList changedPort = a;
        changedPort[0]["port"] = 444;
        QVERIFY(nodesFingerprint(changedPort) != nodesFingerprint(a));
        // A node with none of the fields still yields its two colons, which keeps it distinct from
        // an empty list.
        QCOMPARE(nodesFingerprint({json{{"name", "x"}}}), QStringLiteral("::"));
    }

    void noticesShownOnlyWithShowOneOrTrue()
    {
        const json data = json::parse(R"([
            {"show": 1, "title": "  One ", "content": " body "},
            {"show": true, "title": "Two"},
            {"show": 0, "title": "zero"},
            {"show": false, "title": "false"},
            {"show": "1", "title": "text one"},
            {"title": "missing"},
            "not an object",
            {"show": 1, "title": 42, "content": null}
        ])");
        // Of eight entries three remain: show as 1, as true, and as 1 with a numeric title, which
        // turns into the text 42. The string "1" does not count as shown.
        const QList<Notice> notices = visibleNotices(data);
        QCOMPARE(notices.size(), 3);
        QCOMPARE(notices[0].title, QStringLiteral("One"));
        QCOMPARE(notices[0].content, QStringLiteral("body"));
        QCOMPARE(notices[1].content, QString());
        QCOMPARE(notices[2].title, QStringLiteral("42"));
        QVERIFY(visibleNotices(json::object()).isEmpty());
    }

    void cheapestRenewalPrefersEarlierOnTies()
    {
        // The year price of 0 is skipped although it is the lowest number; the tie at 3000 then
        // goes to the month.
        const auto pick = cheapestRenewal({{"month_price", 3000}, {"quarter_price", 3000}, {"year_price", 0}});
        QVERIFY(pick);
        QCOMPARE(pick->first, QStringLiteral("month_price"));
        QCOMPARE(pick->second, 3000LL);
        const auto cheaper = cheapestRenewal({{"month_price", 3000}, {"year_price", 2500}});
        QCOMPARE(cheaper->first, QStringLiteral("year_price"));
        QVERIFY(!cheapestRenewal({{"month_price", 0}, {"onetime_price", -1}}));
        QVERIFY(!cheapestRenewal({}));
    }

    void renewOffer_data()
    {
        QTest::addColumn<qint64>("secondsLeft");
        QTest::addColumn<int>("renew");
        QTest::addColumn<bool>("offered");
        // 23 h 59 min is 86340 seconds, just under the limit of 86400. Exactly 24 hours is already
        // too early for the offer.
        QTest::newRow("23h59m") << qint64(23 * 3600 + 59 * 60) << 1 << true;
        QTest::newRow("24h") << qint64(24 * 3600) << 1 << false;
        QTest::newRow("1 minute") << qint64(60) << 1 << true;
        QTest::newRow("expired") << qint64(-1) << 1 << false;
        QTest::newRow("renew off") << qint64(3600) << 0 << false;
    }
    void renewOffer()
    {
        QFETCH(qint64, secondsLeft);
        QFETCH(int, renew);
        QFETCH(bool, offered);
        const qint64 now = 1'700'000'000;
        QCOMPARE(renewOffered(now + secondsLeft, now, renew), offered);
    }
    void renewNeedsExpiry() { QVERIFY(!renewOffered(std::nullopt, 1'700'000'000, 1)); }

    void resetOffer_data()
    {
        QTest::addColumn<double>("usage");
        QTest::addColumn<int>("price");
        QTest::addColumn<bool>("offered");
        // The limit of 0.95 is inclusive, but a price of 0 blocks the offer even at full usage.
        QTest::newRow("95% priced") << 0.95 << 500 << true;
        QTest::newRow("94.9%") << 0.949 << 500 << false;
        QTest::newRow("full, price 0") << 1.0 << 0 << false;
    }
    void resetOffer()
    {
        QFETCH(double, usage);
        QFETCH(int, price);
        QFETCH(bool, offered);
        QCOMPARE(resetOffered(usage, price), offered);
    }
    void resetNeedsPrice() { QVERIFY(!resetOffered(1.0, std::nullopt)); }

    void usageToneAndText()
    {
        // Both limits are exclusive: 0.9 itself is still a warning and 0.7 is still primary.
        QCOMPARE(usageTone(0.91), QStringLiteral("error"));
        QCOMPARE(usageTone(0.9), QStringLiteral("warning"));
        QCOMPARE(usageTone(0.71), QStringLiteral("warning"));
        QCOMPARE(usageTone(0.7), QStringLiteral("primary"));
        QCOMPARE(usagePercentText(0.0), QStringLiteral("0%"));
        // 0.125 is exact in binary, so 12.5 is a true half and must round up to 13.
        QCOMPARE(usagePercentText(0.125), QStringLiteral("13%"));
        QCOMPARE(usagePercentText(1.0), QStringLiteral("100%"));
    }

    void daysLeftTruncates()
    {
        QCOMPARE(daysLeft(1'700'000'000 + 23 * 3600, 1'700'000'000), 0LL);
        // One second short of 8 days is 691199 seconds; divided by 86400 that leaves 7 whole days.
        QCOMPARE(daysLeft(1'700'000'000 + 8 * 86400 - 1, 1'700'000'000), 7LL);
    }

    void layoutAndScale_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<int>("layout");
        QTest::addColumn<double>("scale");
        // The scales fit the short side divided by 400, held between 1.0 and 1.15: 380 gives 0.95
        // and is raised to 1.0, 440 gives 1.1, and 500 gives 1.25 and is cut to 1.15.
        QTest::newRow("desktop window") << QSizeF(400, 647) << int(Layout::Portrait) << 1.0;
        // Both landscape rows are wider than high; the phone layout applies at height 500 and the
        // tablet layout at 600.
        QTest::newRow("phone landscape 500") << QSizeF(900, 500) << int(Layout::LandscapePhone) << 1.15;
        QTest::newRow("tablet landscape 600") << QSizeF(1000, 600) << int(Layout::LandscapeTablet) << 1.15;
        QTest::newRow("short side 380") << QSizeF(380, 700) << int(Layout::Portrait) << 1.0;
        QTest::newRow("short side 440") << QSizeF(440, 800) << int(Layout::Portrait) << 1.1;
        QTest::newRow("short side 800") << QSizeF(800, 1200) << int(Layout::Portrait) << 1.15;
    }
    void layoutAndScale()
    {
        QFETCH(QSizeF, size);
        QFETCH(int, layout);
        QFETCH(double, scale);
        QCOMPARE(int(layoutFor(size)), layout);
        // QCOMPARE compares doubles with a small relative tolerance, so a computed 1.1 need not
        // match the literal bit for bit.
        QCOMPARE(scaleFor(size), scale);
    }
};

QTEST_GUILESS_MAIN(TestHomeRules)
#include "tst_home_rules.moc"
