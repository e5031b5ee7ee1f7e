// The helper runner against real processes: the fake helper and small scripts.
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/cli.hpp"
#include "support/fake_helper.hpp"

#include <csignal>

namespace {

// What one run delivered: its final result, the progress events in order of arrival, and whether
// an event broke the order by coming late.
struct Outcome {
  CLIResult result;
  QList<ProgressEvent> events;
  // Set when a progress event arrives after the result. Callers may treat the result as the end of
  // a run, so this has to stay false.
  bool eventsAfterDone = false;
};

// Runs the helper and waits for its result.
Outcome runHelper(const QStringList& args, bool withProgress) {
  // Both callbacks share ownership of this state, so it lives as long as either of them may still
  // be called, not just as long as this function.
  auto out = std::make_shared<Outcome>();
  auto finished = std::make_shared<bool>(false);
  CLI::ProgressCallback progress;
  // Without progress the callback stays an empty std::function, which CLI::run takes as a run with
  // no progress wanted.
  if (withProgress) {
    progress = [out, finished](const ProgressEvent& e) {
      if (*finished) out->eventsAfterDone = true;
      out->events.append(e);
    };
  }
  CLI::run(args, progress, [out, finished](const CLIResult& r) {
    // The result is stored before the flag is raised, so that the flag means the outcome is
    // complete.
    out->result = r;
    *finished = true;
  });
  // Waiting this way keeps the event loop running, which delivers the callbacks. After 30 seconds
  // the whole program is aborted, as there is no result to hand back.
  if (!QTest::qWaitFor([finished] { return *finished; }, 30000)) qFatal("helper run timed out");
  return *out;
}

// An executable sh script in `dir`.
QString writeScript(const QTemporaryDir& dir, const QString& name, const QByteArray& body) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("can't write %s", qPrintable(path));
  // The first line names the shell, so the file can be started directly as a program.
  file.write("#!/bin/sh\n" + body);
  // The file must be closed before it is run: the text has to be on disk, and Linux refuses to
  // execute a file still open for writing.
  file.close();
  // A newly created file has no execute permission, and without it the start would fail as in the
  // "not executable" row of startFailure.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return path;
}

}  // namespace

// Tests choose the helper through the VEK_CLI_PATH environment variable, which belongs to the
// whole process. They therefore depend on running one after another and on init clearing it
// between them.
class CliTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // A test started in the background by a shell inherits SIGINT and SIGQUIT ignored, and so
    // would every helper it starts; the helpers that end by those signals need them live.
    std::signal(SIGINT, SIG_DFL);
    // A handler set to default stays default in the started program, while an ignored signal would
    // stay ignored there too.
    std::signal(SIGQUIT, SIG_DFL);
  }

  // Qt calls this before each test function and each data row, so a path set by one test does not
  // reach the next.
  void init() { qunsetenv("VEK_CLI_PATH"); }

  void passesArgumentsExactlyThenJsonThenProgress() {
    FakeHelper fake;
    // An empty argument and one with outer and double spaces would be lost or split if the command
    // went through a shell.
    runHelper({"settings", "set", "support-name", "", " two  words "}, false);
    runHelper({"send-files", "/a b/c.jpg"}, true);
    const QList<QStringList> calls = fake.calls();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls[0], QStringList({"settings", "set", "support-name", "", " two  words ",
                                    "--json"}));
    // The progress flag is added just for a run with a callback, and after the JSON flag.
    QCOMPARE(calls[1], QStringList({"send-files", "/a b/c.jpg", "--json", "--progress"}));
  }

  void returnsStatusDocumentAndErrorText() {
    FakeHelper fake;
    // The last argument is the exit status the fake helper ends with.
    fake.answer("status", R"({"app":"VEK Kestrune","ready":true})", 2);
    fake.setFile("status.stderr", "careful\n");
    const Outcome o = runHelper({"status"}, false);
    QCOMPARE(o.result.code, 2);
    QCOMPARE(o.result.json.get("app").text(), QString("VEK Kestrune"));
    // The line break at the end of the error output is gone from the text.
    QCOMPARE(o.result.stderr, QString("careful"));
    // Status 2 is a report, not a failure, so not even the text on standard error makes it an
    // error.
    QVERIFY(!o.result.errorMessage());
  }

  // Output that can't be decoded leaves the document null, even with exit status 0, and the run
  // still completes.
  void undecodableOutputIsNull() {
    FakeHelper fake;
    fake.answer("status", "not json", 0);
    QVERIFY(runHelper({"status"}, false).result.json.isNull());
  }

  // Each kind is a different reason why the system can't start the path as a program; all have to
  // end in the same form of result.
  void startFailure_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << "missing";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("not executable") << "plain";
    QTest::newRow("empty path") << "empty";
  }

  void startFailure() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path;
    if (kind == "missing") path = dir.filePath("no-such-helper");
    // The directory exists and may well carry execute permission, yet it can't be run as a
    // program.
    if (kind == "folder") path = dir.path();
    if (kind == "plain") {
      // This file has a proper first line but is created without execute permission.
      path = dir.filePath("plain");
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("#!/bin/sh\n");
    }
    // For the "empty" kind the path is still empty here, so the variable is set to an empty value,
    // which is not the same as unset.
    qputenv("VEK_CLI_PATH", path.toUtf8());
    QCOMPARE(CLI::executable(), path);
    const Outcome o = runHelper({"status"}, true);
    // A status of -1 marks a helper that never started, which no process can return as its own
    // exit status.
    QCOMPARE(o.result.code, -1);
    QVERIFY(o.result.json.isNull());
    const QString prefix = "Couldn't start the helper at " + path + ": ";
    QVERIFY2(o.result.stderr.startsWith(prefix), qPrintable(o.result.stderr));
    // The prefix alone is not enough: some reason has to follow the colon.
    QVERIFY(o.result.stderr.size() > prefix.size());
    QCOMPARE(o.result.errorMessage(), std::optional<QString>(o.result.stderr));
    QVERIFY(o.events.isEmpty());
  }

  // A helper that did not exit on its own is an error whatever its status would read as:
  // SIGINT (2) and SIGQUIT (3) look like "not ok" and "needs confirmation".
  void helperEndedBySignal_data() {
    QTest::addColumn<QString>("sig");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("errText");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("SIGINT, nothing said")
        << "INT" << QByteArray() << QByteArray() << 2
        << "The helper stopped before it finished: signal 2 (SIGINT) ended it.";
    // Status 3 with this document would normally be a request for confirmation and no error. The
    // ending by signal has to override that reading.
    QTest::newRow("SIGQUIT after a report")
        << "QUIT" << QByteArray(R"({"ok":false,"needs_confirmation":true})") << QByteArray() << 3
        << "The helper stopped before it finished: signal 3 (SIGQUIT) ended it.";
    // Text the helper wrote itself takes precedence over the sentence about the signal. Its inner
    // line break stays and the last one goes.
    QTest::newRow("SIGINT with an error text")
        << "INT" << QByteArray() << QByteArray("Backing up 3 of 9\nbackup interrupted\n") << 2
        << "Backing up 3 of 9\nbackup interrupted";
    // The document's error member comes first of all, before standard error, so "noise" is not
    // shown.
    QTest::newRow("SIGTERM after an error document")
        << "TERM" << QByteArray(R"({"error":"The card is gone.","ok":false})")
        << QByteArray("noise\n") << 15 << "The card is gone.";
  }
  void helperEndedBySignal() {
    QFETCH(QString, sig);
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, errText);
    QFETCH(int, code);
    QFETCH(QString, message);
    FakeHelper fake;
    fake.setFile("import-card.signal", sig.toUtf8());
    // Empty columns write no file, so the fake helper gets no prepared output for that stream.
    if (!json.isEmpty()) fake.setFile("import-card.json", json);
    if (!errText.isEmpty()) fake.setFile("import-card.stderr", errText);
    const Outcome o = runHelper({"import-card", "/Volumes/EOS"}, true);
    QVERIFY(o.result.crashed);
    // The signal number is reported twice, in endSignal and as the code: for SIGTERM both are 15.
    QCOMPARE(o.result.endSignal, code);
    QCOMPARE(o.result.code, code);
    QCOMPARE(o.result.errorMessage(), std::optional<QString>(message));
  }

  // The result is built by hand, as these endings are hard to bring about with a real process.
  // With code 0 it would read as success if crashed were not looked at first.
  void crashWithoutAKnownSignal() {
    CLIResult r;
    r.crashed = true;
    r.code = 0;
    QCOMPARE(r.errorMessage(),
             std::optional<QString>("The helper stopped before it finished; the system did not "
                                    "say what ended it."));
    // A number without a known name is given alone, with no empty brackets after it.
    r.endSignal = r.code = 40;
    QCOMPARE(r.errorMessage(),
             std::optional<QString>("The helper stopped before it finished: signal 40 ended it."));
  }

  void progressLinesMixedWithPlainLines() {
    QTemporaryDir dir;
    // A progress line cut in two reads, plain lines, a progress line with "done" first, a
    // line that only begins like an event, and an unterminated tail.
    const QString script = writeScript(dir, "helper", R"(
printf '{"done":1,"ev' >&2
sleep 0.3
printf 'ent":"progress","phase":"copy","total":4,"message":"Copying"}\n' >&2
echo 'plain one' >&2
echo '' >&2
printf '{"event":"progress","done":2.9}\n' >&2
echo '{"event" not json' >&2
echo '{"ok":true}'
printf 'tail without newline' >&2
)");
    qputenv("VEK_CLI_PATH", script.toUtf8());
    const Outcome o = runHelper({"send-files", "/x"}, true);
    QCOMPARE(o.result.code, 0);
    QVERIFY(o.result.json.get("ok").flag());
    QCOMPARE(o.events.size(), 2);
    // The two pieces written 0.3 seconds apart are joined before decoding, giving done 1 of 4 in
    // one event.
    QCOMPARE(o.events[0], (ProgressEvent{"copy", 1, 4, "Copying"}));
    // The count 2.9 loses its fraction and becomes 2; the missing phase, total and message become
    // empty or 0.
    QCOMPARE(o.events[1], (ProgressEvent{"", 2, 0, ""}));
    QVERIFY(!o.eventsAfterDone);
    // Both events, the blank line and the broken line beginning like an event are left out; the
    // plain line and the unterminated tail remain.
    QCOMPARE(o.result.stderr, QString("plain one\ntail without newline"));

    // Without a callback: no events, the same error text.
    const Outcome quiet = runHelper({"send-files", "/x"}, false);
    QVERIFY(quiet.events.isEmpty());
    // Filtering the error text must not depend on someone listening for events.
    QCOMPARE(quiet.result.stderr, o.result.stderr);
  }

  void unterminatedProgressTailIsNeverAnEvent() {
    QTemporaryDir dir;
    // The JSON is complete but no line break follows it. Since an event is a finished line, this
    // output is no event, however well it decodes.
    const QString script =
        writeScript(dir, "helper", R"(printf '{"event":"progress","done":5}' >&2)");
    qputenv("VEK_CLI_PATH", script.toUtf8());
    const Outcome o = runHelper({"import-card"}, true);
    QVERIFY(o.events.isEmpty());
  }

  void largeOutputOnBothPipes() {
    QTemporaryDir dir;
    // Standard error first and large: a reader that left it for later would deadlock the
    // helper on a full pipe.
    QFile doc(dir.filePath("doc.json"));
    QVERIFY(doc.open(QIODevice::WriteOnly));
    doc.write("{\"entries\":[");
    // Every entry but the first is preceded by a comma. At about 18 bytes each, 20000 entries make
    // some 360 KB, far more than a pipe usually holds.
    for (int i = 0; i < 20000; ++i) doc.write(i ? ",\"line of the log\"" : "\"line of the log\"");
    doc.write("]}");
    doc.close();
    // The script text stops after an opening quote, and the document's path and closing quote are
    // added to it, so a path with spaces stays one argument.
    const QString script = writeScript(dir, "helper", QByteArray(R"(
i=0
while [ $i -lt 3000 ]; do
  echo "warning line $i with some padding to make it long enough"
  echo '{"done":1,"event":"progress","total":2}'
  i=$((i+1))
done >&2
cat ")") + doc.fileName().toUtf8() + "\"\nprintf 'last words' >&2\n");
    qputenv("VEK_CLI_PATH", script.toUtf8());
    const Outcome o = runHelper({"log"}, true);
    QCOMPARE(o.result.code, 0);
    QCOMPARE(o.result.json.get("entries").array().size(), size_t(20000));
    // One event for each of the 3000 rounds of the loop: none may be lost where a read cuts
    // through a line.
    QCOMPARE(o.events.size(), 3000);
    const QStringList lines = o.result.stderr.split('\n');
    // The 3000 warning lines plus the unterminated tail; the event lines between them are gone.
    QCOMPARE(lines.size(), 3001);
    QCOMPARE(lines.first(), QString("warning line 0 with some padding to make it long enough"));
    QCOMPARE(lines.last(), QString("last words"));
  }

  void overlappingRunsAreIndependent() {
    FakeHelper fake;
    fake.answer("doctor", R"({"headline":"slow"})");
    // The delay makes the run started first finish last, so the order of the results shows that
    // neither waits for the other.
    fake.setFile("doctor.sleep", "1");
    fake.answer("status", R"({"app":"fast"})");
    auto order = std::make_shared<QStringList>();
    CLI::run({"doctor"}, {}, [order](const CLIResult& r) {
      order->append(r.json.get("headline").text());
    });
    CLI::run({"status"}, {}, [order](const CLIResult& r) {
      order->append(r.json.get("app").text());
    });
    // Both runs are counted at once, before the event loop has had a turn, so starting a helper
    // does not block.
    QCOMPARE(CLI::runsInFlight(), 2);
    // The check is repeated while events are handled, for up to 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(order->size(), 2, 20000);
    QCOMPARE(*order, QStringList({"fast", "slow"}));
    // A run has to leave the count by the time its result has been delivered.
    QCOMPARE(CLI::runsInFlight(), 0);
  }

  void helperPathFromTheBundleWhenUnset() {
    qunsetenv("VEK_CLI_PATH");
    // No Info.plist beside this test program: the name falls back to "sorvane".
    const QString expected = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../..") +
                             "/Contents/Helpers/sorvane";
    QCOMPARE(CLI::executable(), expected);
    // An empty value still counts as set: it gives an empty path and no fallback to the bundle,
    // which is what makes the "empty path" row of startFailure fail to start.
    qputenv("VEK_CLI_PATH", "");
    QCOMPARE(CLI::executable(), QString());
  }

  // A relative VEK_CLI_PATH, a bare name too, is the file in the working folder; a helper of
  // the same name in PATH is never the one run.
  void relativeHelperPathIsTheWorkingFolders_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("bare name") << "helper.sh";
    QTest::newRow("dot slash") << "./helper.sh";
    // This path goes through a subfolder that has to exist for the system to follow it, so the
    // test creates it.
    QTest::newRow("subfolder") << "tools/../helper.sh";
  }
  void relativeHelperPathIsTheWorkingFolders() {
    QFETCH(QString, value);
    QTemporaryDir work;
    QTemporaryDir bin;
    QVERIFY(QDir(work.path()).mkdir("tools"));
    // The two scripts share a name but give different answers, so the output tells which of them
    // ran.
    writeScript(work, "helper.sh", R"(echo '{"which":"working folder"}')");
    writeScript(bin, "helper.sh", R"(echo '{"which":"PATH"}')");
    // The search path and the working folder belong to the whole process, so both are kept to be
    // put back.
    const QByteArray oldPath = qgetenv("PATH");
    const QString oldDir = QDir::currentPath();
    // The other folder goes first in PATH, so any lookup there would find its script.
    qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);
    QVERIFY(QDir::setCurrent(work.path()));
    qputenv("VEK_CLI_PATH", value.toUtf8());
    // The path is resolved while the working folder is still the temporary one, as a relative path
    // depends on it.
    const QString resolved = CLI::executable();
    const Outcome o = runHelper({"status"}, false);
    // Both are restored before the comparisons, because a failing comparison returns from the
    // function at once and would leave the later tests in a deleted folder.
    QDir::setCurrent(oldDir);
    qputenv("PATH", oldPath);
    // Canonical paths are compared because temporary folders may lie behind a symbolic link, as on
    // macOS, and one row contains "..".
    QCOMPARE(QFileInfo(resolved).canonicalFilePath(),
             QFileInfo(work.filePath("helper.sh")).canonicalFilePath());
    QVERIFY(QFileInfo(resolved).isAbsolute());
    QCOMPARE(o.result.json.get("which").text(), QString("working folder"));
  }
};

QTEST_GUILESS_MAIN(CliTest)
#include "core_cli_test.moc"
