// The JSON value, the error-message rule, progress lines and the error text.
#include <QTest>

#include <limits>

#include "core/cli.hpp"
#include "core/json.hpp"
#include "core/problem.hpp"

// Checks how JSON text becomes a value, how that value is read, and how a helper's output turns
// into error messages, progress events and error text, all without starting a process. Several
// tests come in pairs: a _data slot fills a table, and the slot of the same name runs once per row
// and takes its columns with QFETCH. Table columns need a type known to Qt's meta-type system, so
// JSON and the optional string are declared to it first. The error-message rows also build on
// decoding, so a fault there can show up in both places.
Q_DECLARE_METATYPE(JSON)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// These short makers keep the tables readable; they build values directly, so the expected side
// does not depend on the decoder under test.
JSON num(double n) { return JSON::fromNum(n); }
JSON str(const char* s) { return JSON::fromStr(QString::fromUtf8(s)); }
JSON obj(JSON::Object m) { return JSON::fromObj(std::move(m)); }
JSON arr(JSON::Array a) { return JSON::fromArr(std::move(a)); }

}  // namespace

// The order of the slots does not matter, as each builds its own values and shares no state.
class JsonTest : public QObject {
  Q_OBJECT

 private slots:
  void decodes_data() {
    QTest::addColumn<QByteArray>("input");
    // This column is needed because null is both a valid document and the placeholder in the
    // failing rows; the value alone could not tell them apart.
    QTest::addColumn<bool>("ok");
    QTest::addColumn<JSON>("expected");

    // A document may be any single value, not just an object or a list.
    QTest::newRow("null fragment") << QByteArray("null") << true << JSON();
    QTest::newRow("true fragment") << QByteArray(" true ") << true << JSON::fromBool(true);
    QTest::newRow("number fragment") << QByteArray("3") << true << num(3);
    QTest::newRow("string fragment") << QByteArray("\"a\"") << true << str("a");
    QTest::newRow("mixed list")
        << QByteArray("[1, \"a\", null, {\"b\": true}]") << true
        << arr({num(1), str("a"), JSON(), obj({{"b", JSON::fromBool(true)}})});
    // The two escapes d83d and de00 are halves of one character and have to be joined into it. An
    // escaped slash reads as a plain slash.
    QTest::newRow("escapes and pairs")
        << QByteArray("\"\\u00e9\\ud83d\\ude00\\n\\\"\\\\\\/\"") << true
        << JSON::fromStr(QString::fromUtf8("é😀\n\"\\/"));
    QTest::newRow("raw UTF-8") << QByteArray("\"\xc3\xa9\"") << true << str("é");
    // A repeated name is no error: the later value 2 replaces 1.
    QTest::newRow("repeated member keeps the last")
        << QByteArray(R"({"a":1,"a":2})") << true << obj({{"a", num(2)}});
    QTest::newRow("exponent and fraction") << QByteArray("-1.5e2") << true << num(-150);
    // This is below the smallest number a double can hold and becomes 0, unlike a number that is
    // too large, which fails.
    QTest::newRow("too small reads as zero") << QByteArray("1e-400") << true << num(0);

    // A double reaches about 1.8e308. One number beyond that makes the entire document invalid, so
    // the good "ok" member is not returned either.
    QTest::newRow("overflow fails the whole document")
        << QByteArray(R"({"ok": true, "n": [1e400]})") << false << JSON();
    QTest::newRow("negative overflow") << QByteArray("-1e400") << false << JSON();
    // A 1 followed by 400 zeros is as large as 1e400 but has no exponent, so a check of the
    // exponent alone would miss it.
    QTest::newRow("long mantissa overflow")
        << QByteArray("1" + QByteArray(400, '0')) << false << JSON();
    QTest::newRow("empty input") << QByteArray("") << false << JSON();
    QTest::newRow("only spaces") << QByteArray(" \n ") << false << JSON();
    // A complete value is not enough: nothing but white space may follow it.
    QTest::newRow("trailing bytes") << QByteArray("{} x") << false << JSON();
    QTest::newRow("two values") << QByteArray("1 2") << false << JSON();
    QTest::newRow("extra bracket") << QByteArray("[1]]") << false << JSON();
    QTest::newRow("trailing comma") << QByteArray("[1,]") << false << JSON();
    QTest::newRow("member without value") << QByteArray(R"({"a"})") << false << JSON();
    QTest::newRow("leading zero") << QByteArray("01") << false << JSON();
    QTest::newRow("bare point") << QByteArray("1.") << false << JSON();
    QTest::newRow("NaN") << QByteArray("NaN") << false << JSON();
    QTest::newRow("cut literal") << QByteArray("tru") << false << JSON();
    // Half of a surrogate pair stands for no character, so it fails instead of being replaced.
    QTest::newRow("lone surrogate") << QByteArray(R"(["\ud800"])") << false << JSON();
    QTest::newRow("lone low surrogate") << QByteArray(R"("\udc00")") << false << JSON();
    QTest::newRow("invalid UTF-8") << QByteArray("\"\xff\"") << false << JSON();
    // These two bytes encode a slash, which has a one-byte form; UTF-8 allows just the shortest
    // form.
    QTest::newRow("overlong UTF-8") << QByteArray("\"\xc0\xaf\"") << false << JSON();
    // The C++ escape puts a raw tab byte in the input, and JSON strings must write control
    // characters as escapes.
    QTest::newRow("control character") << QByteArray("\"a\tb\"") << false << JSON();
    QTest::newRow("unterminated string") << QByteArray("\"abc") << false << JSON();
    // 100000 open lists have to end in an ordinary failure; a decoder that recurses without a
    // limit could use up the stack and end the program.
    QTest::newRow("deep nesting") << QByteArray(100000, '[') << false << JSON();
  }

  void decodes() {
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(JSON, expected);
    QString error;
    const std::optional<JSON> value = JSON::decode(input, &error);
    QCOMPARE(value.has_value(), ok);
    // The expected value is compared just for valid input; a failing row must give an error text
    // and read as null through decodeOrNull.
    if (ok) {
      QVERIFY(*value == expected);
    } else {
      QVERIFY(!error.isEmpty());
      QVERIFY(JSON::decodeOrNull(input).isNull());
    }
  }

  // A boolean is not equal to the number 1, although many languages treat them alike.
  void booleansAndNumbersStayApart() {
    QVERIFY(JSON::decodeOrNull("true") != num(1));
    QVERIFY(JSON::decodeOrNull("1").isNum());
    QVERIFY(num(1) == num(1.0));
    // Objects compare by their members, whatever the order, and 1 equals 1.0; in lists the order
    // counts.
    QVERIFY(JSON::decodeOrNull(R"({"a":1,"b":[2,3]})") ==
            JSON::decodeOrNull(R"({"b":[2,3],"a":1.0})"));
    QVERIFY(JSON::decodeOrNull("[1,2]") != JSON::decodeOrNull("[2,1]"));
    // A member holding null is not the same as no member, although get returns null for both.
    QVERIFY(JSON::decodeOrNull(R"({"a":1})") != JSON::decodeOrNull(R"({"a":1,"b":null})"));
  }

  // Single values have a string form. Null, lists and maps have none, which is an absent optional
  // and not an empty string.
  void stringForm_data() {
    QTest::addColumn<JSON>("value");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("whole number") << num(2.0) << std::optional<QString>("2");
    QTest::newRow("negative whole") << num(-2.0) << std::optional<QString>("-2");
    // The sign of negative zero is dropped, so the text is "0" and not "-0".
    QTest::newRow("negative zero") << num(-0.0) << std::optional<QString>("0");
    QTest::newRow("fraction") << num(2.5) << std::optional<QString>("2.5");
    QTest::newRow("negative fraction") << num(-0.5) << std::optional<QString>("-0.5");
    // The shortest digits that read back as the same double are used, not the longer exact value.
    QTest::newRow("shortest round trip") << num(0.1) << std::optional<QString>("0.1");
    // Whole numbers are written out in full, without an exponent.
    QTest::newRow("large whole") << num(1e15) << std::optional<QString>("1000000000000000");
    // The largest 64-bit integer is about 9.22e18, so 1e19 is cut to it rather than wrapping round
    // to a wrong number.
    QTest::newRow("above int64 clamps")
        << num(1e19) << std::optional<QString>("9223372036854775807");
    QTest::newRow("below int64 clamps")
        << num(-1e19) << std::optional<QString>("-9223372036854775808");
    QTest::newRow("true") << JSON::fromBool(true) << std::optional<QString>("true");
    QTest::newRow("false") << JSON::fromBool(false) << std::optional<QString>("false");
    QTest::newRow("text") << str("a b") << std::optional<QString>("a b");
    QTest::newRow("null") << JSON() << std::optional<QString>();
    QTest::newRow("list") << arr({num(1)}) << std::optional<QString>();
    QTest::newRow("map") << obj({}) << std::optional<QString>();
  }

  void stringForm() {
    QFETCH(JSON, value);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(value.string(), expected);
    // The same answer on every call.
    QCOMPARE(value.string(), expected);
  }

  void readers() {
    const JSON doc = JSON::decodeOrNull(R"({
      "catalog": {"name": "Main", "path": null},
      "cards": [{"files": 2.9}, {"files": -2.9}],
      "on": true, "one": 1, "word": "true", "off": false, "nothing": null,
      "big": 1e19, "text_number": "3"
    })");
    QCOMPARE(doc.get("catalog").get("name").text(), QString("Main"));
    QVERIFY(doc.get("catalog").get("path").isNull());
    // Looking up a member of a missing value gives null again, so a chain of lookups needs no
    // check at each step.
    QVERIFY(doc.get("missing").get("name").isNull());
    QVERIFY(doc.get("cards").get("files").isNull());  // a list has no members
    // The fallback applies to a member that is present but null, too.
    QCOMPARE(doc.get("catalog").get("path").text("fallback"), QString("fallback"));

    QCOMPARE(doc.get("cards").array().size(), size_t(2));
    QCOMPARE(doc.get("cards").array()[0].get("files").count(), qint64(2));
    // Counts are cut towards zero: -2.9 gives -2, where rounding down would give -3.
    QCOMPARE(doc.get("cards").array()[1].get("files").count(), qint64(-2));
    QCOMPARE(doc.get("big").count(), std::numeric_limits<qint64>::max());
    // The text "3" is not converted to a number, so the caller's default of 7 is returned.
    QCOMPARE(doc.get("text_number").count(7), qint64(7));
    QCOMPARE(doc.get("missing").count(), qint64(0));
    // Asking a map for its list gives an empty one, so a caller may loop over the result without
    // checking the kind.
    QVERIFY(doc.get("catalog").array().empty());

    // A flag is set by the boolean true and nothing else: 1, the word "true" and a missing member
    // all read as false.
    QVERIFY(doc.get("on").flag());
    QVERIFY(!doc.get("one").flag());
    QVERIFY(!doc.get("word").flag());
    QVERIFY(!doc.get("missing").flag());

    QVERIFY(doc.get("on").settingFlag());
    QVERIFY(!doc.get("off").settingFlag());
    // A setting differs from a flag when there is no value: null or missing reads as on. A value
    // of the wrong kind still reads as off.
    QVERIFY(doc.get("nothing").settingFlag());
    QVERIFY(doc.get("missing").settingFlag());
    QVERIFY(!doc.get("word").settingFlag());
    QVERIFY(!doc.get("one").settingFlag());
  }

  void clampsEveryDouble() {
    // Not-a-number has no nearest integer, so it becomes 0; the infinities go to the nearest
    // limit.
    QCOMPARE(clampToInt64(std::numeric_limits<double>::quiet_NaN()), qint64(0));
    QCOMPARE(clampToInt64(std::numeric_limits<double>::infinity()),
             std::numeric_limits<qint64>::max());
    QCOMPARE(clampToInt64(-std::numeric_limits<double>::infinity()),
             std::numeric_limits<qint64>::min());
    // A double can't hold this number exactly and rounds it to 2 to the power 63, one above the
    // largest integer. A plain conversion would be undefined, so the limit itself has to be
    // clamped. The lower limit is exact.
    QCOMPARE(clampToInt64(9223372036854775807.0), std::numeric_limits<qint64>::max());
    QCOMPARE(clampToInt64(-9223372036854775808.0), std::numeric_limits<qint64>::min());
  }

  // The rows settle which source wins: an error member with a string form, then the exit status,
  // then the text on standard error, and last a sentence with the code.
  void errorMessage_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("stderrText");
    QTest::addColumn<std::optional<QString>>("expected");
    using M = std::optional<QString>;
    // The error member is looked at before the status, so 0 does not hide it and "noise" is not
    // used.
    QTest::newRow("error text wins even with status 0")
        << 0 << QByteArray(R"({"error":"Disk full","ok":false})") << "noise" << M("Disk full");
    QTest::newRow("error number") << 1 << QByteArray(R"({"error":5})") << "" << M("5");
    QTest::newRow("error boolean") << 1 << QByteArray(R"({"error":true})") << "" << M("true");
    // Null has no string form, so it counts as no error member at all.
    QTest::newRow("null error falls through to stderr")
        << 1 << QByteArray(R"({"error":null})") << "it broke" << M("it broke");
    // A list gives no text either, and with status 0 nothing else makes this an error.
    QTest::newRow("list error with status 0 is no error")
        << 0 << QByteArray(R"({"error":[1]})") << "" << M();
    QTest::newRow("map error falls through to the fallback")
        << 1 << QByteArray(R"({"error":{}})") << "" << M("The helper failed (code 1).");
    // Statuses 2 and 3 are answers to act on, not failures, so the warning text is not turned into
    // an error message.
    QTest::newRow("report not ok") << 2 << QByteArray(R"({"ok":false})") << "warn" << M();
    QTest::newRow("needs confirmation")
        << 3 << QByteArray(R"({"needs_confirmation":true})") << "" << M();
    QTest::newRow("status 1 without anything")
        << 1 << QByteArray() << "" << M("The helper failed (code 1).");
    QTest::newRow("status 101 with error text") << 101 << QByteArray() << "panic" << M("panic");
    QTest::newRow("not started")
        << -1 << QByteArray() << "Couldn't start the helper at /x: nope"
        << M("Couldn't start the helper at /x: nope");
    // With no text anywhere, the code is shown as it is, sign included.
    QTest::newRow("negative without text")
        << -7 << QByteArray() << "" << M("The helper failed (code -7).");
  }

  void errorMessage() {
    QFETCH(int, code);
    QFETCH(QByteArray, document);
    QFETCH(QString, stderrText);
    QFETCH(std::optional<QString>, expected);
    CLIResult result;
    result.code = code;
    result.json = JSON::decodeOrNull(document);
    result.stderr = stderrText;
    QCOMPARE(result.errorMessage(), expected);
  }

  void progressLines_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("isEvent");
    QTest::addColumn<QString>("phase");
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("message");
    // Members are found by name, so the line need not begin with "event".
    QTest::newRow("helper order, done first")
        << QByteArray(R"({"done":3,"event":"progress","message":"m","phase":"copy","total":9})")
        << true << "copy" << qint64(3) << qint64(9) << "m";
    QTest::newRow("fraction dropped")
        << QByteArray(R"({"event":"progress","done":2.9})") << true << "" << qint64(2)
        << qint64(0) << "";
    // A phase takes the string form of its value, so 5 becomes "5". A total has to be a number, so
    // the text "7" counts as 0.
    QTest::newRow("number phase as text")
        << QByteArray(R"({"event":"progress","phase":5,"total":"7"})") << true << "5" << qint64(0)
        << qint64(0) << "";
    QTest::newRow("huge total clamps")
        << QByteArray(R"({"event":"progress","total":1e30})") << true << ""
        << qint64(0) << std::numeric_limits<qint64>::max() << "";
    QTest::newRow("other event") << QByteArray(R"({"event":"done"})") << false << "" << qint64(0)
                                 << qint64(0) << "";
    // The word has to be the member's own text; a list containing it is not enough.
    QTest::newRow("event as list") << QByteArray(R"({"event":["progress"]})") << false << ""
                                   << qint64(0) << qint64(0) << "";
    QTest::newRow("no event") << QByteArray(R"({"done":1})") << false << "" << qint64(0)
                              << qint64(0) << "";
    QTest::newRow("not an object") << QByteArray(R"(["progress"])") << false << "" << qint64(0)
                                   << qint64(0) << "";
    QTest::newRow("plain text") << QByteArray("warning: slow disk") << false << "" << qint64(0)
                                << qint64(0) << "";
  }

  void progressLines() {
    QFETCH(QByteArray, line);
    QFETCH(bool, isEvent);
    const std::optional<ProgressEvent> event = ProgressEvent::fromLine(line);
    QCOMPARE(event.has_value(), isEvent);
    // The remaining columns are fillers in the rows that are no event.
    if (!isEvent) return;
    QFETCH(QString, phase);
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(QString, message);
    QCOMPARE(event->phase, phase);
    QCOMPARE(event->done, done);
    QCOMPARE(event->total, total);
    QCOMPARE(event->message, message);
  }

  void errorText_data() {
    QTest::addColumn<QByteArray>("all");
    QTest::addColumn<QString>("expected");
    // The removed event begins with "done", so it has to be recognised by its content and not by
    // its first characters.
    QTest::newRow("progress and empty lines left out")
        << QByteArray("first\n{\"done\":1,\"event\":\"progress\",\"total\":2}\n\n\nsecond\n")
        << "first\nsecond";
    // Here the beginning alone decides: the first line is another kind of event and the second
    // does not decode, yet both go.
    QTest::newRow("lines beginning {\"event\" left out even when broken")
        << QByteArray("{\"event\":\"other\"}\n{\"event\" broken\nkept\n") << "kept";
    QTest::newRow("unterminated tail kept") << QByteArray("a\ntail without newline")
                                            << "a\ntail without newline";
    // A JSON line that is no event may be a message worth showing, so it stays unchanged.
    QTest::newRow("other JSON kept") << QByteArray("{\"level\":\"warn\"}\n")
                                     << "{\"level\":\"warn\"}";
    // A bad byte becomes the replacement character instead of spoiling the whole text, whereas the
    // JSON decoder rejects such input.
    QTest::newRow("invalid UTF-8 replaced")
        << QByteArray("bad \xff byte\n") << QString::fromUtf8("bad \xef\xbf\xbd byte");
    QTest::newRow("nothing") << QByteArray() << "";
  }

  void errorText() {
    QFETCH(QByteArray, all);
    QFETCH(QString, expected);
    QCOMPARE(CLI::errorText(all), expected);
  }

  // Two problems with the same text stay distinct, so the same failure happening twice can be
  // listed and dismissed separately.
  void problemsHaveTheirOwnIds() {
    const Problem a = Problem::make("same");
    const Problem b = Problem::make("same");
    QVERIFY(a.id != b.id);
    QVERIFY(!(a == b));
    // A problem made from a message alone has no support value.
    QVERIFY(a.support.isNull());
  }
};

QTEST_GUILESS_MAIN(JsonTest)
#include "core_json_test.moc"
