// The node sheet's rows: order (the core's, or fastest first), what each row says about its
// latency, and the progress of a speed test.

#include "base/translation.h"
#include "screens/dash/home/node_list_model.h"
#include "services/localization.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace corvana;

namespace {

// The model recognises the automatic group by this exact text: it goes on top when sorting by
// speed and gets a translated label.
const QString kAuto = QStringLiteral("自动选择（推荐）");

// Reads one role down all rows as text. Booleans become "true" or "false", numbers become digits
// and an invalid value becomes an empty string, which is the form the expectations below rely on.
QStringList column(const NodeListModel &model, int role)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row), role).toString();
    return out;
}

using Latencies = QHash<QString, std::optional<int>>;

} // namespace

class TestNodeListModel : public QObject
{
    Q_OBJECT

    JsonTranslator m_english;

private slots:
    void initTestCase()
    {
        QVERIFY(m_english.loadLocale(Localization::kTranslationsDir, QStringLiteral("en"), QStringLiteral("zh-CN")));
        // The expected texts "Timed out" and "Automatic" depend on this translator being active.
        setActiveTranslator(&m_english);
    }
    // The translator is a member of this object, so the global pointer is cleared before the
    // object goes away.
    void cleanupTestCase() { setActiveTranslator(nullptr); }

    void order_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<Latencies>("latencies");
        QTest::addColumn<QStringList>("timedOut");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("expected");

        const QStringList names{kAuto, "HK 01", "JP 02", "US 03", "SG 04", "TW 05"};
        // SG 04 is absent, which means untested. US 03 has an entry without a value and is also
        // listed as timed out.
        const Latencies mixed{{"HK 01", 480}, {"JP 02", 95}, {"US 03", std::nullopt}, {"TW 05", 95}};
        QTest::addRow("panel order whatever the results") << names << mixed << QStringList{"US 03"} << 0 << names;
        // JP 02 and TW 05 tie at 95 and keep their given order, HK 01 follows with 480, then SG 04
        // without a result and US 03 last.
        QTest::addRow("fastest first: automatic on top, ties in panel order, untested, then timed out")
            << names << mixed << QStringList{"US 03"} << 1
            << QStringList{kAuto, "JP 02", "TW 05", "HK 01", "SG 04", "US 03"};
        QTest::addRow("fastest first with nothing measured keeps the panel order")
            << names << Latencies{} << QStringList{} << 1 << names;
        // At 900 the automatic group is the slowest and stands second in the input, so neither
        // speed nor position can explain it coming first.
        QTest::addRow("a measured automatic group still stays on top")
            << QStringList{"HK 01", kAuto, "JP 02"} << Latencies{{kAuto, 900}, {"HK 01", 300}, {"JP 02", 20}}
            << QStringList{} << 1 << QStringList{kAuto, "JP 02", "HK 01"};
    }
    void order()
    {
        QFETCH(QStringList, names);
        // The alias is needed here: the comma in the full hash type would split the macro's
        // arguments.
        QFETCH(Latencies, latencies);
        QFETCH(QStringList, timedOut);
        QFETCH(int, mode);
        QFETCH(QStringList, expected);
        NodeListModel model;
        // Attached while the model is still empty, so the tester checks the signals and indexes of
        // each later change and reports problems as test failures.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The mode is set before there are rows, so reset() has to apply the current order itself.
        model.setSortMode(mode);
        model.reset(names, latencies, QSet<QString>(timedOut.begin(), timedOut.end()), QStringLiteral("HK 01"));
        QCOMPARE(column(model, NodeListModel::NameRole), expected);
        // The selection mark follows the name, not the row.
        QCOMPARE(model.data(model.index(int(expected.indexOf("HK 01"))), NodeListModel::SelectedRole).toBool(), true);
    }

    void switchingTheOrderMovesRowsInPlace()
    {
        NodeListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.reset({"A", "B", "C"}, {{"A", 300}, {"B", 100}, {"C", 200}}, {}, QStringLiteral("A"));
        // A persistent index follows moved rows but is invalidated by a model reset, which is why
        // the reset count below must stay 0.
        const QPersistentModelIndex a = model.index(0);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy modes(&model, &NodeListModel::sortModeChanged);
        model.setSortMode(NodeListModel::FastestFirst);
        // The readings are A 300, B 100 and C 200, so A moves from row 0 to row 2.
        QCOMPARE(column(model, NodeListModel::NameRole), (QStringList{"B", "C", "A"}));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(modes.count(), 1);
        // A view's current row stays on the same node.
        QCOMPARE(a.row(), 2);
        // The original order must be remembered apart from the rows, since it can't be worked out
        // from B, C, A.
        model.setSortMode(NodeListModel::PanelOrder);
        QCOMPARE(column(model, NodeListModel::NameRole), (QStringList{"A", "B", "C"}));
        QCOMPARE(a.row(), 0);
    }

    void statusAndText()
    {
        NodeListModel model;
        model.reset(
            {"measured", "timed out", "untested"}, {{"measured", 187}, {"timed out", std::nullopt}}, {"timed out"}, {});
        // Status 1 is measured, 2 is timed out and 0 is untested.
        QCOMPARE(column(model, NodeListModel::StatusRole), (QStringList{"1", "2", "0"}));
        QCOMPARE(column(model, NodeListModel::LatencyTextRole), (QStringList{"187 ms", "Timed out", ""}));
        QCOMPARE(model.data(model.index(0), NodeListModel::LatencyRole).toInt(), 187);
        // No reading gives an invalid value, not 0, which a caller would otherwise take for a very
        // fast node.
        QVERIFY(!model.data(model.index(1), NodeListModel::LatencyRole).isValid());
        QVERIFY(!model.data(model.index(2), NodeListModel::LatencyRole).isValid());
    }

    void speedTestProgressAndResults()
    {
        NodeListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSortMode(NodeListModel::FastestFirst);
        // "C" timed out before; "A" had a reading.
        model.reset({kAuto, "A", "B", "C"}, {{"A", 50}}, {"C"}, {});
        QCOMPARE(column(model, NodeListModel::NameRole), (QStringList{kAuto, "A", "B", "C"}));

        // Attached after reset(), so only signals from the test run are counted.
        QSignalSpy progress(&model, &NodeListModel::testProgressChanged);
        model.beginTest();
        QCOMPARE(model.testDone(), 0);
        // The automatic group counts as a member to be tested, hence 4 and not 3.
        QCOMPARE(model.testTotal(), 4);
        QCOMPARE(column(model, NodeListModel::PendingRole), (QStringList{"true", "true", "true", "true"}));

        model.setTestResult("C", 40);
        model.setTestResult("A", std::nullopt);
        // A second answer for the same member in one run does not count twice.
        model.setTestResult("A", 10);
        QCOMPARE(model.testDone(), 2);
        // One signal comes from beginTest() and one from each accepted result. The repeated answer
        // for A sends none.
        QCOMPARE(progress.count(), 3);
        // Rows stay where they were while the test runs.
        QCOMPARE(column(model, NodeListModel::NameRole), (QStringList{kAuto, "A", "B", "C"}));
        QCOMPARE(column(model, NodeListModel::PendingRole), (QStringList{"true", "false", "true", "false"}));
        QCOMPARE(column(model, NodeListModel::LatencyTextRole), (QStringList{"", "Timed out", "", "40 ms"}));
        // C left the set when its 40 arrived, and A entered it when it got no value, losing its
        // earlier 50.
        QCOMPARE(model.timedOut(), (QSet<QString>{"A"}));

        // Ending clears the pending marks of the automatic group and B, which got no answer, and
        // only then applies the sort that was held back.
        model.endTest();
        QVERIFY(!model.testing());
        QCOMPARE(column(model, NodeListModel::PendingRole), (QStringList{"false", "false", "false", "false"}));
        // Now in the order the results give: B was never answered, so it keeps "not tested".
        QCOMPARE(column(model, NodeListModel::NameRole), (QStringList{kAuto, "C", "B", "A"}));
        QCOMPARE(column(model, NodeListModel::StatusRole), (QStringList{"0", "1", "0", "2"}));
        // Results after the end are dropped.
        model.setTestResult("B", 5);
        // Had the 5 been accepted, B would show status 1 here.
        QCOMPARE(column(model, NodeListModel::StatusRole), (QStringList{"0", "1", "0", "2"}));
    }

    void sortChosenDuringATestWaitsForItsEnd()
    {
        NodeListModel model;
        model.reset({"A", "B"}, {{"A", 900}, {"B", 30}}, {}, {});
        model.beginTest();
        // The mode is stored at once but the rows stay put until endTest(), so nodes don't jump
        // about while results come in.
        model.setSortMode(NodeListModel::FastestFirst);
        QCOMPARE(model.sortMode(), int(NodeListModel::FastestFirst));
        QCOMPARE(column(model, NodeListModel::NameRole), (QStringList{"A", "B"}));
        // No result arrived during the run, so the reordering comes from the delayed mode change
        // alone: 30 before 900.
        model.endTest();
        QCOMPARE(column(model, NodeListModel::NameRole), (QStringList{"B", "A"}));
    }

    void automaticGroupReadsTranslated()
    {
        NodeListModel model;
        model.reset({kAuto, "HK 01"}, {}, {}, kAuto);
        // Only the label is translated. The name stays the original text, because selection and
        // results are looked up by it.
        QCOMPARE(column(model, NodeListModel::LabelRole), (QStringList{"Automatic", "HK 01"}));
    }
};

QTEST_GUILESS_MAIN(TestNodeListModel)
#include "tst_node_list_model.moc"
