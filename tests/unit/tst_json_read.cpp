/*
 * Tests the JSON readers of corvana::json, mostly through data tables: a row gives a small JSON
 * text and what several readers must make of it. The matching test parses the text, looks up the
 * member "v" and runs the readers side by side, so their differences on the same input show in one
 * row. Optional results are turned into texts, which lets a table cell say "no value". The last
 * tests go through key paths, fallbacks and the depth and size limits of parsing. No state is
 * shared between tests; each one parses its own documents.
 */
#include "base/json_read.h"

#include <QtTest>

#include <string>

namespace json = corvana::json;

namespace {

// Marks an empty optional in the tables. QString::number never produces this text, so it cannot be
// mistaken for a number.
const QString kNone = QStringLiteral("<none>");

// Goes straight to Value::parse, so the size and depth arguments of json::parse and json::tryParse
// play no part here.
json::Value value(const char *text)
{
    return json::Value::parse(text);
}

// Lets one text column hold both outcomes: 1024 becomes "1024", an empty optional becomes kNone.
QString intText(const std::optional<long long> &number)
{
    return number ? QString::number(*number) : kNone;
}

// Wraps inner in depth lists: nested(2) gives "[[1]]". Levels inside inner come on top of depth.
// The depth must not be negative, since the cast to size_t would make it huge.
std::string nested(int depth, const std::string &inner = "1")
{
    return std::string(std::size_t(depth), '[') + inner + std::string(std::size_t(depth), ']');
}

} // namespace

class TestJsonRead : public QObject
{
    Q_OBJECT

private slots:
    // One member "v" read by every lenient reader: how panels' spellings come out.
    void lenientReaders_data()
    {
        // Cells are streamed in the order of these columns, and their types must match. A bare
        // literal is stored as a QString, so the JSON cells need an explicit QByteArray.
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("integer");
        QTest::addColumn<bool>("truthy");
        QTest::addColumn<bool>("trueOrOne");
        QTest::addColumn<bool>("strictTrue");
        QTest::addColumn<bool>("hasText");
        // The number 1 passes for true in the two lenient checks but not in isTrue. hasText is
        // false because the value is not a string, although it can be read as text.
        QTest::addRow("number 1") << QByteArray("{\"v\":1}") << "1"
                                  << "1" << true << true << false << false;
        // This row separates isTruthy from isTrueOrOne: the text "1" counts for the first and not
        // for the second.
        QTest::addRow("text 1") << QByteArray("{\"v\":\"1\"}") << "1"
                                << "1" << true << false << false << true;
        QTest::addRow("true") << QByteArray("{\"v\":true}") << "true" << kNone << true << true << true << false;
        // isTruthy takes the text "1" but not the word "true"; only the boolean itself counts
        // there.
        QTest::addRow("text true") << QByteArray("{\"v\":\"true\"}") << "true" << kNone << false << false << false
                                   << true;
        // Blanks are skipped when the text is read as a number but stay in the text itself.
        QTest::addRow("number as text, blanks") << QByteArray("{\"v\":\" 1024 \"}") << " 1024 "
                                                << "1024" << false << false << false << true;
        // Being other than zero is not enough for isTruthy: -7 here and 2.9 below are both false.
        QTest::addRow("negative text") << QByteArray("{\"v\":\"-7\"}") << "-7"
                                       << "-7" << false << false << false << true;
        // integerOf cuts the fraction of a JSON number, so 2.9 gives 2. wholeNumberOf, tested
        // further down, refuses such a value.
        QTest::addRow("float truncates") << QByteArray("{\"v\":2.9}") << "2.9"
                                         << "2" << false << false << false << false;
        QTest::addRow("float 1.0 is one") << QByteArray("{\"v\":1.0}") << "1.0"
                                          << "1" << true << true << false << false;
        // Truncation is for JSON numbers only: the text "2.5" gives no integer instead of 2.
        QTest::addRow("text with a fraction")
            << QByteArray("{\"v\":\"2.5\"}") << "2.5" << kNone << false << false << false << true;
        // Zero is a present value, so intOr must give 0 and not its fallback.
        QTest::addRow("zero") << QByteArray("{\"v\":0}") << "0"
                              << "0" << false << false << false << false;
        // An empty text is present, so the text readers return it and not the fallback, yet
        // hasText is false.
        QTest::addRow("empty text") << QByteArray("{\"v\":\"\"}") << "" << kNone << false << false << false << false;
        // Twenty digits do not fit a long long, whose largest value is 9223372036854775807. The
        // result is no integer, neither a clamped nor a wrapped one.
        QTest::addRow("overflowing text") << QByteArray("{\"v\":\"99999999999999999999\"}") << "99999999999999999999"
                                          << kNone << false << false << false << true;
        QTest::addRow("null reads as absent")
            << QByteArray("{\"v\":null}") << "<fallback>" << kNone << false << false << false << false;
        QTest::addRow("missing") << QByteArray("{\"w\":1}") << "<fallback>" << kNone << false << false << false
                                 << false;
        // A structured value comes out as its compact JSON, without added blanks, while hasText
        // stays false.
        QTest::addRow("object as text") << QByteArray("{\"v\":{\"a\":[1,\"x\"]}}") << "{\"a\":[1,\"x\"]}" << kNone
                                        << false << false << false << false;
        // Looking up a key in a list must act like a missing key and not throw.
        QTest::addRow("not an object") << QByteArray("[1]") << "<fallback>" << kNone << false << false << false
                                       << false;
    }

    void lenientReaders()
    {
        QFETCH(QByteArray, object);
        QFETCH(QString, text);
        QFETCH(QString, integer);
        QFETCH(bool, truthy);
        QFETCH(bool, trueOrOne);
        QFETCH(bool, strictTrue);
        QFETCH(bool, hasText);
        // Kept in a named variable because m is a pointer that is used until the end of the test.
        const json::Value v = json::Value::parse(object.toStdString());
        const json::Value *m = json::member(v, "v");
        QCOMPARE(QString::fromStdString(json::textOf(v, "v", "<fallback>")), text);
        QCOMPARE(json::qtext(v, "v", QStringLiteral("<fallback>")), text);
        std::string storage;
        // The view may refer to storage, so storage is declared outside the call and the view is
        // copied into a std::string at once.
        QCOMPARE(QString::fromStdString(std::string(json::textView(m, storage, "<fallback>"))), text);
        QCOMPARE(intText(json::integerOf(m)), integer);
        // No row has -99 as its real value, so getting it means that the fallback was used.
        QCOMPARE(json::intOr(v, "v", -99), integer == kNone ? -99 : integer.toLongLong());
        QCOMPARE(json::isTruthy(m), truthy);
        QCOMPARE(json::isTrueOrOne(m), trueOrOne);
        QCOMPARE(json::isTrue(m), strictTrue);
        QCOMPARE(json::hasText(m), hasText);
    }

    // The readers of numbers where a fraction or a boolean must not pass for a count or a port.
    void wholeAndRealNumbers_data()
    {
        QTest::addColumn<QByteArray>("v");
        QTest::addColumn<QString>("whole");
        QTest::addColumn<QString>("real");
        QTest::addColumn<bool>("presentAndNotEmpty");
        QTest::addRow("integer") << QByteArray("443") << "443"
                                 << "443" << true;
        // Both readers skip the blanks around digits in a text.
        QTest::addRow("text with blanks") << QByteArray("\" 443 \"") << "443"
                                          << "443" << true;
        // A real is whole when nothing is lost: 443.0 gives 443, while 443.5 in the next row gives
        // nothing.
        QTest::addRow("real without a fraction") << QByteArray("443.0") << "443"
                                                 << "443" << true;
        QTest::addRow("fraction") << QByteArray("443.5") << kNone << "443.5" << true;
        QTest::addRow("text with a fraction") << QByteArray("\"443.5\"") << kNone << "443.5" << true;
        QTest::addRow("negative") << QByteArray("-1") << "-1"
                                  << "-1" << true;
        // This is 2^64 - 1, beyond long long. It must give no whole number instead of wrapping to
        // -1, while numberOf still returns a double.
        QTest::addRow("above the signed range") << QByteArray("18446744073709551615") << kNone << "1.84467e+19" << true;
        // It has no fraction, so only a range check can refuse it. Converting such a double to
        // long long would be undefined behaviour.
        QTest::addRow("real beyond any integer") << QByteArray("1e30") << kNone << "1e+30" << true;
        // A boolean is present but is no number, so it does not become 1.
        QTest::addRow("true") << QByteArray("true") << kNone << kNone << true;
        // Leading digits are not enough: the text must be a number as a whole, or a port range
        // would pass for port 443.
        QTest::addRow("text that is no number") << QByteArray("\"443-445\"") << kNone << kNone << true;
        QTest::addRow("list") << QByteArray("[1]") << kNone << kNone << true;
        QTest::addRow("empty text") << QByteArray("\"\"") << kNone << kNone << false;
        QTest::addRow("null") << QByteArray("null") << kNone << kNone << false;
    }

    void wholeAndRealNumbers()
    {
        QFETCH(QByteArray, v);
        QFETCH(QString, whole);
        QFETCH(QString, real);
        QFETCH(bool, presentAndNotEmpty);
        // The cell is pasted in as raw JSON, so rows for texts carry their own quotes: "\"443.5\""
        // gives {"v":"443.5"}.
        const json::Value object = json::Value::parse("{\"v\":" + v.toStdString() + "}");
        const json::Value *m = json::member(object, "v");
        QCOMPARE(intText(json::wholeNumberOf(m)), whole);
        const std::optional<double> number = json::numberOf(m);
        // QString::number writes a double with six significant digits, which is why the expected
        // text for 18446744073709551615 is "1.84467e+19".
        QCOMPARE(number ? QString::number(*number) : kNone, real);
        QCOMPARE(json::presentAndNotEmpty(m), presentAndNotEmpty);
    }

    // Switches that only the boolean itself turns: "false", 0 and null leave them as they are.
    void strictBooleans_data()
    {
        // Two columns are needed because isFalse is not the opposite of isTrue: for values that
        // are not booleans both are false.
        QTest::addColumn<QByteArray>("v");
        QTest::addColumn<bool>("isTrue");
        QTest::addColumn<bool>("isFalse");
        QTest::addRow("true") << QByteArray("true") << true << false;
        QTest::addRow("false") << QByteArray("false") << false << true;
        QTest::addRow("zero") << QByteArray("0") << false << false;
        QTest::addRow("one") << QByteArray("1") << false << false;
        QTest::addRow("text false") << QByteArray("\"false\"") << false << false;
        QTest::addRow("null") << QByteArray("null") << false << false;
    }

    void strictBooleans()
    {
        QFETCH(QByteArray, v);
        QFETCH(bool, isTrue);
        QFETCH(bool, isFalse);
        const json::Value object = json::Value::parse("{\"v\":" + v.toStdString() + "}");
        QCOMPARE(json::isTrue(json::member(object, "v")), isTrue);
        QCOMPARE(json::isFalse(json::member(object, "v")), isFalse);
        // A missing member is not false either, so a switch that defaults to on stays on.
        QVERIFY(!json::isFalse(json::member(object, "missing")));
    }

    // One member "v" in the text readers of the outbound translation: its text as a list, as
    // the first present of two keys (the other is null), and compared with a text.
    void textsOfKeysAndLists_data()
    {
        // The list column holds the expected list as JSON. An empty cell means that the list is
        // not checked.
        QTest::addColumn<QByteArray>("v");
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("equalsOne");
        QTest::addColumn<bool>("equalsEmpty");
        // Values are compared by their text, so the number 1 and the text "1" both equal "1".
        QTest::addRow("number") << QByteArray("1") << QByteArray("[\"1\"]") << "1" << true << false;
        QTest::addRow("text") << QByteArray("\"1\"") << QByteArray("[\"1\"]") << "1" << true << false;
        QTest::addRow("text with blanks") << QByteArray("\" 1\"") << QByteArray("[\" 1\"]") << " 1" << false << false;
        // An empty text counts as present: firstText returns it instead of the fallback, and the
        // list gets one empty element.
        QTest::addRow("empty text") << QByteArray("\"\"") << QByteArray("[\"\"]") << "" << false << true;
        // textListOf converts each element by itself, so true becomes "true". firstText gives the
        // compact JSON of the whole list.
        QTest::addRow("list element by element") << QByteArray("[1,\"a\",true]") << QByteArray("[\"1\",\"a\",\"true\"]")
                                                 << "[1,\"a\",true]" << false << false;
        QTest::addRow("empty list") << QByteArray("[]") << QByteArray("[]") << "[]" << false << false;
        // An object is not split into members. It becomes one element holding its JSON, hence the
        // doubly escaped quotes.
        QTest::addRow("object as its text")
            << QByteArray("{\"a\":1}") << QByteArray("[\"{\\\"a\\\":1}\"]") << "{\"a\":1}" << false << false;
        QTest::addRow("null is absent") << QByteArray("null") << QByteArray() << "fallback" << false << false;
    }

    void textsOfKeysAndLists()
    {
        QFETCH(QByteArray, v);
        QFETCH(QByteArray, list);
        QFETCH(QString, first);
        QFETCH(bool, equalsOne);
        QFETCH(bool, equalsEmpty);
        // "n" is null and stands first in the key list below, so firstText has to pass over a null
        // and a missing key before it reaches "v".
        const json::Value object = json::Value::parse("{\"n\":null,\"v\":" + v.toStdString() + "}");
        QCOMPARE(QString::fromStdString(json::firstText(object, {"n", "missing", "v"}, "fallback")), first);
        QCOMPARE(json::textEquals(object, "v", "1"), equalsOne);
        QCOMPARE(json::textEquals(object, "v", ""), equalsEmpty);
        // Missing and empty stay distinct: an absent member does not equal "".
        QVERIFY(!json::textEquals(object, "missing", ""));
        // The row for an empty list still gets here, since its cell is the two characters "[]".
        if (!list.isEmpty())
            QCOMPARE(json::textListOf(object.at("v")), json::Value::parse(list.toStdString()));
    }

    void nestedPathsAndFallbacks()
    {
        // The two spellings of the TLS key differ in type on purpose: one holds an object, the
        // other a text that the path readers must not enter.
        const json::Value node
            = value("{\"tls_settings\":{\"server_name\":\"a.example\",\"alpn\":[\"h2\",\"http/1.1\"]},\n"
                    "            \"tlsSettings\":\"not an object\",\"n\":null,\"list\":[],\"port\":\"443\"}");
        QCOMPARE(json::textOf(json::nested(node, {"tls_settings", "server_name"})), "a.example");
        QVERIFY(!json::nested(node, {"tls_settings", "missing"}));
        // A path that runs into a text, or into null as on the next line, ends without a result
        // instead of throwing.
        QVERIFY(!json::nested(node, {"tlsSettings", "server_name"}));
        QVERIFY(!json::nested(node, {"n", "x"}));
        // Compares addresses: the result must point into node and not to a copy. The first key
        // exists but is no object, so the second one wins.
        QCOMPARE(json::objectMember(node, {"tlsSettings", "tls_settings"}), &node.at("tls_settings"));
        QVERIFY(!json::objectMember(node, {"tlsSettings", "n"}));
        // A member of the wrong type gives an empty object, so a caller can look up keys in the
        // result without checking the type.
        QCOMPARE(json::objectOrEmpty(node, "tlsSettings"), json::Value::object());
        QCOMPARE(json::firstOf(node, {"n", "missing", "port"}), &node.at("port"));
        QVERIFY(!json::firstOf(node, {"n", "missing"}));
        // The value comes back as it is stored, here the text "443", without conversion to the
        // type of the fallback.
        QCOMPARE(json::valueOr(node, {"n", "port"}, 0), json::Value("443"));
        QCOMPARE(json::valueOr(node, {"n"}, 7), json::Value(7));
        QCOMPARE(json::firstElement(json::nested(node, {"tls_settings", "alpn"})), &node["tls_settings"]["alpn"][0]);
        // An empty list has no first element, and a text, as in the next check, is not treated as
        // a list.
        QVERIFY(!json::firstElement(json::member(node, "list")));
        QVERIFY(!json::firstElement(json::member(node, "port")));
    }

    void limits_data()
    {
        // A maxBytes of 0 switches the size check off: rows with 0 and a longer text are accepted.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("maxDepth");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<bool>("accepted");
        // The limit itself is allowed; the next row, with 65 levels, is the first refused.
        QTest::addRow("nesting at the limit") << QByteArray::fromStdString(nested(64)) << 64 << 0 << true;
        QTest::addRow("one level deeper") << QByteArray::fromStdString(nested(65)) << 64 << 0 << false;
        // The text is [[{"a":{"b":1}}]]: two lists and two objects make four levels, one more than
        // the limit of 3.
        QTest::addRow("objects count as levels")
            << QByteArray::fromStdString(nested(2, "{\"a\":{\"b\":1}}")) << 3 << 0 << false;
        // The text is well formed and the size check is off, so only the depth check can refuse
        // it.
        QTest::addRow("hostile depth") << QByteArray::fromStdString(nested(50000)) << 64 << 0 << false;
        QTest::addRow("brackets inside strings do not count")
            << QByteArray("{\"x\":\"[[[[[[[[[[{{{{{{{{\",\"y\":\"\\\"]]]]\"}") << 2 << 0 << true;
        // If the escaped quote ended the string, the brackets after it would count as levels and
        // break the limit of 1.
        QTest::addRow("escaped quote keeps the string open") << QByteArray("[\"\\\"[[[[[[[[[[[[\"]") << 1 << 0 << true;
        // This text is exactly 7 bytes and passes; the next one has 8 and does not.
        QTest::addRow("within the size") << QByteArray("{\"a\":1}") << 64 << 7 << true;
        QTest::addRow("over the size") << QByteArray("{\"a\":12}") << 64 << 7 << false;
        // Depth and size are fine here, so the refusal has to come from the parser and still be
        // reported the same way.
        QTest::addRow("malformed") << QByteArray("{\"a\":") << 64 << 0 << false;
        QTest::addRow("empty") << QByteArray() << 64 << 0 << false;
    }

    void limits()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, maxDepth);
        QFETCH(int, maxBytes);
        QFETCH(bool, accepted);
        std::string reason;
        // The view refers to the bytes of text without copying them, so text has to outlive the
        // call.
        const auto parsed = json::tryParse(
            std::string_view(text.constData(), std::size_t(text.size())), std::size_t(maxBytes), maxDepth, &reason);
        QCOMPARE(parsed.has_value(), accepted);
        // The reason doubles as a success flag: it stays empty for accepted input and must be
        // filled for each refusal.
        QCOMPARE(reason.empty(), accepted);
        bool threw = false;
        // json::parse must throw exactly where tryParse refuses. Only InputError is caught, so an
        // exception of another type fails the test.
        try {
            (void)json::parse(text, std::size_t(maxBytes), maxDepth);
        } catch (const json::InputError &) {
            threw = true;
        }
        QCOMPARE(threw, !accepted);
    }

    void depthReasonIsShortAndNamesTheLimit()
    {
        std::string reason;
        // The expected message contains the value of kMaxDepth, so changing that constant means
        // changing this text too.
        QVERIFY(!json::tryParse(nested(100), 0, json::kMaxDepth, &reason));
        QCOMPARE(QString::fromStdString(reason), QStringLiteral("JSON nested deeper than 64 levels"));
        // Stray closers before the openers must not lower the count.
        QVERIFY(!json::nestingWithin("]]]][[[[1]]]]", 3));
        // The count stops at zero: "]]]" leaves 0 and three openers reach 3, just allowed. Without
        // that floor the four openers above would end at 1 and pass.
        QVERIFY(json::nestingWithin("]]]][[[1]]]", 3));
    }
};

// These tests need no window system, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestJsonRead)
#include "tst_json_read.moc"
