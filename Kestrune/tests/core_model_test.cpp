// The model's actions against the fake helper: exact argument vectors, what each action
// stores, overlapping runs, and the services around it.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <memory>

#include "core/app_model.hpp"
#include "core/fake_platform_services.hpp"
#include "core/mount_watcher.hpp"
#include "support/fake_helper.hpp"

namespace {

using Action = std::function<void(AppModel&, AppModel::Done)>;

// A full refresh makes these three reads in this order. Cases whose action ends in a refresh
// append this list to their own call, so their expected lines follow any change made here.
QStringList refreshCalls() {
  return {"status --json", "settings get --json", "catalogs --json"};
}

// Each call as one line, its arguments joined by spaces.
QStringList joined(const QList<QStringList>& calls) {
  // Joining loses the argument boundaries: {"a b"} and {"a", "b"} both become "a b". A table of
  // joined lines therefore can't prove that "/p/a folder" stayed whole; argumentVectors ends with
  // a check on an unjoined list for that.
  QStringList out;
  for (const QStringList& c : calls) out.append(c.join(' '));
  return out;
}

}  // namespace

// Drives one model per test, with the helper replaced by a FakeHelper local to the test and the
// desktop replaced by recording services. Most tests go through act, which blocks until the action
// calls its done callback. Tests about overlap, or about state in the middle of a run, call the
// model directly and poll with the QTRY macros, which keep the event loop turning.
class ModelTest : public QObject {
  Q_OBJECT

  QTemporaryDir volumes_;
  std::unique_ptr<AppModel> model_;
  // Shared with the model, so a test can set the next answer or read what was recorded after
  // handing the services over.
  std::shared_ptr<FakePlatformServices> services_;

  // Turns a callback action into a blocking call: runAndWait supplies the done callback, the
  // lambda passes it on to the action, and the returned bool is what tests wrap in QVERIFY. Both
  // this object and the action are captured by reference, so the lambda must not be kept beyond
  // this call.
  bool act(const Action& action) {
    return runAndWait([this, &action](std::function<void()> done) { action(*model_, done); });
  }

 private slots:
  // Runs once, ahead of the first init, so the variable is in place before any model exists. The
  // directory is a member because QTemporaryDir deletes it on destruction.
  void initTestCase() { qputenv("VEK_VOLUMES_ROOT", volumes_.path().toUtf8()); }

  // Qt Test calls this before each test function and each data row, so no stored document, problem
  // or recorded service call carries over.
  void init() {
    model_ = std::make_unique<AppModel>();
    services_ = std::make_shared<FakePlatformServices>();
    model_->setServices(services_);
  }

  void cleanup() {
    // No test leaves a run behind for the next one.
    QTRY_COMPARE_WITH_TIMEOUT(CLI::runsInFlight(), 0, 20000);
    // Reached only when no run is in flight: on a timeout the macro above returns from this
    // function, and the next init replaces the model instead.
    model_.reset();
  }

  // Checks the whole sequence of helper calls for each action, follow-up reads included. Order
  // matters: a setting is written, then settings are read, then status.
  void argumentVectors() {
    struct Case {
      const char* name;
      Action action;
      QStringList expected;
    };
    const QList<QUrl> dropped{QUrl::fromLocalFile("/p/a folder"), QUrl::fromLocalFile("/p/b.jpg")};
    // The same arguments twice: as the list handed to the model and, below, as the joined line
    // expected back. Change both together.
    const QStringList card{"import-card", "--card", "/Volumes/EOS", "--filter", "raw",
                           "--verify", "sha256", "--no-backup"};
    const QStringList cardLine{"import-card --card /Volumes/EOS --filter raw --verify sha256 "
                               "--no-backup"};
    // In the photo cases the two bools after the pair word add a flag when they are false: the
    // first --no-metadata, the second --resend. So (true, "jpeg-only", false, false) gives both
    // flags, while (false, "raw-only", true, false) gives only --resend.
    const std::vector<Case> cases = {
        {"refreshAll", [](AppModel& m, AppModel::Done d) { m.refreshAll(d); }, refreshCalls()},
        {"runCheckup", [](AppModel& m, AppModel::Done d) { m.runCheckup(d); }, {"doctor --json"}},
        {"refreshLog", [](AppModel& m, AppModel::Done d) { m.refreshLog(d); },
         {"log --lines 500 --json"}},
        {"set", [](AppModel& m, AppModel::Done d) { m.set("card-prompt", "false", d); },
         {"settings set card-prompt false --json", "settings get --json", "status --json"}},
        {"receive", [dropped](AppModel& m, AppModel::Done d) { m.receive(dropped, d); },
         {"send-files --dry-run /p/a folder /p/b.jpg --json"}},
        {"sendPending",
         [dropped](AppModel& m, AppModel::Done d) {
           // sendPending takes no files; it sends those stored in the model, so they must be set
           // first.
           m.setPendingFiles(dropped);
           m.sendPending(d);
         },
         QStringList{"send-files /p/a folder /p/b.jpg --json --progress"} + refreshCalls()},
        {"planPhotos edited, raw-only, resend",
         [](AppModel& m, AppModel::Done d) { m.planPhotos(false, "raw-only", true, false, d); },
         {"send-photos --edited --pair raw-only --resend --plan --json"}},
        {"planPhotos originals, no metadata",
         [](AppModel& m, AppModel::Done d) { m.planPhotos(true, "both", false, true, d); },
         {"send-photos --originals --pair both --no-metadata --plan --json"}},
        {"sendPhotos",
         [](AppModel& m, AppModel::Done d) { m.sendPhotos(true, "jpeg-only", false, false, d); },
         QStringList{"send-photos --originals --pair jpeg-only --no-metadata --resend --json "
                     "--progress"} +
             refreshCalls()},
        {"planCard", [card](AppModel& m, AppModel::Done d) { m.planCard(card, d); },
         {cardLine[0] + " --dry-run --json"}},
        {"importCard", [card](AppModel& m, AppModel::Done d) { m.importCard(card, d); },
         QStringList{cardLine[0] + " --json --progress"} + refreshCalls()},
        {"eject", [](AppModel& m, AppModel::Done d) { m.eject("/Volumes/EOS DIGITAL", d); },
         QStringList{"eject /Volumes/EOS DIGITAL --json"} + refreshCalls()},
        {"switchCatalog",
         [](AppModel& m, AppModel::Done d) { m.switchCatalog("/Pictures/Main.lrcat", d); },
         QStringList{"switch-catalog /Pictures/Main.lrcat --yes --json"} + refreshCalls()},
        {"checkupFix confirmed",
         [](AppModel& m, AppModel::Done d) { m.checkupFix("clear-acr-cache", true, d); },
         {"doctor --fix clear-acr-cache --yes --json", "doctor --json"}},
        {"checkupFix unconfirmed",
         [](AppModel& m, AppModel::Done d) { m.checkupFix("reveal-catalog", false, d); },
         {"doctor --fix reveal-catalog --json", "doctor --json"}},
    };
    for (const Case& c : cases) {
      // A new fake per case starts with an empty call record. The model is the same for the whole
      // table, so a case must not count on untouched model state. The case name goes into the
      // failure text because the table is a single test function.
      FakeHelper fake;
      QVERIFY2(act(c.action), c.name);
      QVERIFY2(joined(fake.calls()) == c.expected,
               qPrintable(QString(c.name) + ": " + joined(fake.calls()).join(" | ")));
    }
    // An empty or spaced argument reaches the helper as one argument.
    FakeHelper fake;
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.set("support-name", "", d); }));
    // Compares the unjoined list, where the empty string has to stand as its own element. value(0)
    // yields an empty list when nothing was called, so that situation fails the comparison instead
    // of indexing out of range.
    QCOMPARE(fake.calls().value(0), QStringList({"settings", "set", "support-name", "", "--json"}));
  }

  // The one-second delay on the settings read opens a window in which status is already stored and
  // settings is still null. If the model stored everything at the end, the check inside that
  // window would fail.
  void refreshAllStoresEachDocumentBeforeTheNextRun() {
    FakeHelper fake;
    fake.answer("status", R"({"app":"VEK Kestrune"})");
    fake.answer("settings-get", R"({"keys":["a","b"]})");
    fake.setFile("settings-get.sleep", "1");
    fake.answer("catalogs", R"({"error":"no prefs","ok":false})", 1);
    // Started without a done callback, since the test has to look at the model while the refresh
    // is still running.
    model_->refreshAll();
    QTRY_VERIFY_WITH_TIMEOUT(!model_->status().isNull(), 20000);
    QVERIFY(model_->settings().isNull());
    QTRY_VERIFY_WITH_TIMEOUT(!model_->catalogs().isNull(), 20000);
    QCOMPARE(model_->settings().get("keys").array().size(), size_t(2));
    // A direct run stores an error document as it is and raises nothing.
    QCOMPARE(model_->catalogs().get("error").text(), QString("no prefs"));
    QVERIFY(!model_->problem());
    QVERIFY(!model_->busy());
  }

  void missingHelper() {
    qputenv("VEK_CLI_PATH", "/nonexistent/sorvane");
    // Seeded with a non-null value, so the null check after the refresh shows that a failed read
    // clears the old status.
    model_->setStatus(JSON::fromBool(true));
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.refreshAll(d); }));
    QVERIFY(model_->status().isNull());
    QVERIFY(model_->settings().isNull());
    QVERIFY(model_->catalogs().isNull());
    // The same missing helper is silent in a refresh but becomes a problem in a checkup, as the
    // next steps show.
    QVERIFY(!model_->problem());
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.runCheckup(d); }));
    QVERIFY(model_->problem());
    // Only the fixed beginning is compared; the reason after the colon is left open.
    QVERIFY(model_->problem()->message.startsWith(
        "Couldn't start the helper at /nonexistent/sorvane: "));
    QVERIFY(model_->problem()->support.isNull());
    QVERIFY(!model_->checkupRunning());
    qunsetenv("VEK_CLI_PATH");
  }

  // Takes one model through four situations in turn. The report stored by the first must survive
  // the later ones, so the order of the steps matters.
  void runCheckupOutcomes() {
    FakeHelper fake;
    fake.answer("doctor", R"({"headline":"All good"})");
    fake.setFile("doctor.sleep", "0.5");
    bool secondDone = false;
    // The half-second delay keeps this run going while the second call is made. That call starts
    // no helper, so one call is recorded, and it still runs its callback before returning, so a
    // caller waiting on it isn't left hanging.
    model_->runCheckup();
    QVERIFY(model_->checkupRunning());
    model_->runCheckup([&] { secondDone = true; });
    QVERIFY(secondDone);  // the second call returns at once
    QTRY_VERIFY_WITH_TIMEOUT(!model_->checkupRunning(), 20000);
    QCOMPARE(fake.calls().size(), 1);
    QCOMPARE(model_->checkup().get("headline").text(), QString("All good"));

    // Status 2 without an error: nothing changes.
    QFile::remove(fake.dir() + "/doctor.sleep");
    // The body is valid and differs from the stored report, so an unchanged headline shows that
    // status 2 keeps it from being stored.
    fake.answer("doctor", R"({"headline":"other"})", 2);
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.runCheckup(d); }));
    QCOMPARE(model_->checkup().get("headline").text(), QString("All good"));
    QVERIFY(!model_->problem());

    // An error document: a problem with its support object; the old report stays.
    fake.answer("doctor",
                "{\"error\":\"can't read prefs\",\"ok\":false,\"support\":{\"label\":\"Ana\",\"call\":\"tel:1\"}}",
                1);
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.runCheckup(d); }));
    QCOMPARE(model_->problem()->message, QString("can't read prefs"));
    QCOMPARE(model_->problem()->support.get("label").text(), QString("Ana"));
    QCOMPARE(model_->checkup().get("headline").text(), QString("All good"));
  }

  // The helper lists entries oldest first and the model keeps them reversed: 1 to 5 comes out as 5
  // to 1.
  void refreshLogIsNewestFirst() {
    FakeHelper fake;
    fake.answer("log", R"({"entries":[{"line":"1"},{"line":"2"},{"line":"3"},{"line":"4"},{"line":"5"}],"file":"/l"})");
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.refreshLog(d); }));
    QStringList lines;
    for (const JSON& e : model_->log()) lines.append(e.get("line").text());
    QCOMPARE(lines, QStringList({"5", "4", "3", "2", "1"}));

    // A document without "entries" empties the log; the five earlier lines don't linger.
    fake.answer("log", R"({"file":"/l"})");
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.refreshLog(d); }));
    QVERIFY(model_->log().empty());

    // Unlike a failed checkup, a failed log read raises no problem.
    fake.answer("log", R"({"error":"boom"})", 1);
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.refreshLog(d); }));
    QVERIFY(model_->log().empty());
    QVERIFY(!model_->problem());
  }

  void setReadsSettingsAndStatusBack() {
    FakeHelper fake;
    // The reply to the write isn't stored as settings. What the model shows comes from the two
    // reads that follow, so it reflects what the helper holds, not what was asked for.
    fake.answer("settings-set", R"({"ignored":true})");
    fake.answer("settings-get", R"({"card_prompt":false})");
    fake.answer("status", R"({"ready":true})");
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.set("card-prompt", "false", d); }));
    QVERIFY(!model_->settings().get("card_prompt").settingFlag());
    QVERIFY(model_->status().get("ready").flag());
    QVERIFY(!model_->busy());

    // Refused: the helper's message and support; nothing is read back.
    fake.clearCalls();
    fake.answer("settings-set",
                "{\"error\":\"'x' doesn't look like an email address\",\"ok\":false,"
                "\"support\":{\"label\":\"Support\",\"email\":\"mailto:a@b\"}}",
                1);
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.set("support-email", "x", d); }));
    // An accepted change makes three calls: write, settings, status. Exactly one after clearing
    // the record means a refusal stops before the reads.
    QCOMPARE(fake.calls().size(), 1);
    QCOMPARE(model_->problem()->message, QString("'x' doesn't look like an email address"));
    QCOMPARE(model_->problem()->support.get("email").text(), QString("mailto:a@b"));
    QVERIFY(!model_->settings().get("card_prompt").settingFlag());
  }

  void filesPlanAndSend() {
    FakeHelper fake;
    const QList<QUrl> files{QUrl::fromLocalFile("/p/one.jpg")};
    fake.answer("send-files", R"({"ok":true,"requested":1,"message":"Ready"})");
    // A leftover result from an earlier send, which receiving new files has to clear.
    model_->setFileResult(JSON::fromBool(true));
    QVERIFY(act([&](AppModel& m, AppModel::Done d) { m.receive(files, d); }));
    QCOMPARE(model_->pendingFiles(), files);
    QCOMPARE(model_->filePlan().get("message").text(), QString("Ready"));
    QVERIFY(model_->fileResult().isNull());

    // Status 2 with a message and no "error" is a finished run in which something failed. It is
    // stored as the result and not raised as a problem, and the pending files are emptied just as
    // after a full success.
    fake.answer("send-files", R"({"ok":false,"message":"Sent 0","failed":[{"name":"a","reason":"r"}]})", 2);
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.sendPending(d); }));
    QCOMPARE(model_->fileResult().get("message").text(), QString("Sent 0"));
    QVERIFY(model_->pendingFiles().isEmpty());
    QVERIFY(!model_->problem());

    // A failing plan empties the pending files so the problem shows instead of the sheet.
    fake.answer("send-files", R"({"error":"No photos or videos found","ok":false,"support":null})", 1);
    QVERIFY(act([&](AppModel& m, AppModel::Done d) { m.receive(files, d); }));
    QVERIFY(model_->pendingFiles().isEmpty());
    QCOMPARE(model_->problem()->message, QString("No photos or videos found"));
  }

  // Two plans overlap and the older one answers last. The fake gives each file its own reply, and
  // the one-second delay on the first makes it arrive after the second, whose files and plan must
  // stay.
  void stalePlanIsDropped() {
    FakeHelper fake;
    const QList<QUrl> first{QUrl::fromLocalFile("/p/a")};
    const QList<QUrl> second{QUrl::fromLocalFile("/p/b")};
    fake.answer("send-files~a", R"({"message":"plan of a"})");
    fake.setFile("send-files~a.sleep", "1");
    fake.answer("send-files~b", R"({"message":"plan of b"})");
    bool firstDone = false;
    model_->receive(first, [&] { firstDone = true; });
    QVERIFY(act([&](AppModel& m, AppModel::Done d) { m.receive(second, d); }));
    QCOMPARE(model_->filePlan().get("message").text(), QString("plan of b"));
    // The older run still calls its callback although its plan is dropped. Without this wait, the
    // checks below would pass before the late answer had arrived.
    QTRY_VERIFY_WITH_TIMEOUT(firstDone, 20000);
    QCOMPARE(model_->filePlan().get("message").text(), QString("plan of b"));
    QCOMPARE(model_->pendingFiles(), second);

    // A late failure of the older plan leaves the newer files alone.
    fake.answer("send-files~a", R"({"error":"gone","ok":false})", 1);
    firstDone = false;
    model_->receive(first, [&] { firstDone = true; });
    QVERIFY(act([&](AppModel& m, AppModel::Done d) { m.receive(second, d); }));
    QTRY_VERIFY_WITH_TIMEOUT(firstDone, 20000);
    QCOMPARE(model_->pendingFiles(), second);
    QCOMPARE(model_->filePlan().get("message").text(), QString("plan of b"));
  }

  // Photos and cards follow one pattern: planning stores a plan and clears the result, sending
  // stores a result and clears the plan. The "old" values are seeded so that the clearing can be
  // seen.
  void photoAndCardDocuments() {
    FakeHelper fake;
    fake.answer("send-photos", R"({"message":"plan"})");
    model_->setPhotoResult(JSON::fromStr("old"));
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.planPhotos(true, "both", true, true, d); }));
    QVERIFY(model_->photoResult().isNull());
    QCOMPARE(model_->photoPlan().get("message").text(), QString("plan"));
    fake.answer("send-photos", R"({"message":"sent"})");
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.sendPhotos(true, "both", true, true, d); }));
    QCOMPARE(model_->photoResult().get("message").text(), QString("sent"));
    QVERIFY(model_->photoPlan().isNull());

    fake.answer("import-card", R"({"message":"card plan"})");
    model_->setCardResult(JSON::fromStr("old"));
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.planCard({"import-card"}, d); }));
    QVERIFY(model_->cardResult().isNull());
    QCOMPARE(model_->cardPlan().get("message").text(), QString("card plan"));
    // As with files, status 2 with a message and no "error" counts as a result, even with "ok"
    // false.
    fake.answer("import-card", R"({"message":"imported","ok":false})", 2);
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.importCard({"import-card"}, d); }));
    QCOMPARE(model_->cardResult().get("message").text(), QString("imported"));
    QVERIFY(model_->cardPlan().isNull());

    // A failed send keeps the plan it would have replaced.
    model_->setCardPlan(JSON::fromStr("plan"));
    fake.answer("import-card", R"({"error":"Nothing to do","ok":false})", 1);
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.importCard({"import-card"}, d); }));
    QCOMPARE(model_->cardPlan().text(), QString("plan"));
    QCOMPARE(model_->cardResult().get("message").text(), QString("imported"));

    // Eject keeps only the message and marks the result as an eject.
    fake.answer("eject", R"({"ok":true})");
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.eject("/Volumes/EOS", d); }));
    // Compares the whole document, so the helper's own "ok" must not be copied in, and a missing
    // message must appear as an explicit null.
    QVERIFY(model_->cardResult() ==
            JSON::decodeOrNull(R"({"message":null,"ejected":true})"));
    fake.answer("eject", R"({"message":"EOS was ejected. You can remove the card.","ok":true})");
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.eject("/Volumes/EOS", d); }));
    QCOMPARE(model_->cardResult().get("message").text(),
             QString("EOS was ejected. You can remove the card."));
  }

  // An import ended by SIGINT during its backup reads as status 2 ("not ok"), which a
  // finished import would show as its result: it must show as a problem instead.
  void importEndedBySignalIsAProblem() {
    // An ignored signal stays ignored in child processes, even across exec. If this test were
    // started with SIGINT ignored, the helper would survive the signal and the test would prove
    // nothing.
    std::signal(SIGINT, SIG_DFL);
    FakeHelper fake;
    // One progress line puts the run in its backup phase before the signal arrives.
    fake.setFile("import-card.progress",
                 R"({"done":1,"event":"progress","message":"Backing up","phase":"backup","total":9})"
                 "\n");
    fake.setFile("import-card.signal", "INT");
    model_->setCardPlan(JSON::fromStr("plan"));
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.importCard({"import-card"}, d); }));
    // The model is new, so any result here could only come from the interrupted run.
    QVERIFY(model_->cardResult().isNull());
    QCOMPARE(model_->cardPlan().text(), QString("plan"));
    QVERIFY(model_->problem());
    QCOMPARE(model_->problem()->message,
             QString("The helper stopped before it finished: signal 2 (SIGINT) ended it."));
    QVERIFY(!model_->busy());
  }

  void switchCatalogOutcomes() {
    FakeHelper fake;
    fake.answer("catalogs", R"({"current":{"name":"B"}})");
    fake.answer("switch-catalog", "{\"message\":\"Lightroom Classic is opening \\\"B\\\".\"}");
    // An earlier problem is seeded to show that a successful switch removes it.
    model_->setProblem(Problem::make("earlier"));
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.switchCatalog("/B.lrcat", d); }));
    QVERIFY(!model_->problem());
    QCOMPARE(model_->switchMessage(), std::optional<QString>("Lightroom Classic is opening \"B\"."));
    // The reply to the switch carries only a message; the new current catalog comes from the
    // refresh that follows.
    QCOMPARE(model_->catalogs().get("current").get("name").text(), QString("B"));

    // A failed switch keeps the catalogs and the message, shows the problem, still refreshes.
    fake.clearCalls();
    fake.answer("catalogs", R"({"current":{"name":"C"}})");
    fake.answer("switch-catalog", R"({"error":"Not a Lightroom catalog (.lrcat): /x","ok":false})", 1);
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.switchCatalog("/x", d); }));
    QCOMPARE(model_->problem()->message, QString("Not a Lightroom catalog (.lrcat): /x"));
    // The message of the earlier success stays, while the current catalog moves from B to C,
    // because the refresh after a failed switch still stores its answers.
    QCOMPARE(model_->switchMessage(), std::optional<QString>("Lightroom Classic is opening \"B\"."));
    QCOMPARE(fake.commandWords(), QString("switch-catalog status settings catalogs"));
    QCOMPARE(model_->catalogs().get("current").get("name").text(), QString("C"));
  }

  void checkupFixNeedingConfirmation() {
    FakeHelper fake;
    // Status 3 with "needs_confirmation" is neither a problem nor a message to show: the old
    // message is cleared and the checkup still runs again.
    fake.answer("doctor-fix",
                R"({"fix":"clear-acr-cache","needs_confirmation":true,"ok":false,"warning":"w"})", 3);
    fake.answer("doctor", R"({"headline":"again"})");
    model_->setCheckupMessage(QString("old"));
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.checkupFix("clear-acr-cache", false, d); }));
    QVERIFY(!model_->problem());
    QVERIFY(!model_->checkupMessage());
    QCOMPARE(model_->checkup().get("headline").text(), QString("again"));

    fake.answer("doctor-fix", R"({"ok":true,"action":"reveal","message":"Shown in Finder.","trashed":[]})");
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.checkupFix("reveal-catalog", false, d); }));
    QCOMPARE(model_->checkupMessage(), std::optional<QString>("Shown in Finder."));
  }

  // The import takes two seconds and the plan half a second, so the plan starts and ends within
  // the import. Busy is a count of runs, and a run that ends must not take away the progress of
  // one still going.
  void overlappingRunsKeepBusyAndTheirProgress() {
    FakeHelper fake;
    fake.answer("import-card", R"({"ok":true,"message":"imported"})");
    fake.setFile("import-card.progress",
                 R"({"done":1,"event":"progress","message":"Backing up","phase":"backup","total":3})"
                 "\n");
    fake.setFile("import-card.sleep", "2");
    fake.answer("send-photos", R"({"message":"plan"})");
    fake.setFile("send-photos.sleep", "0.5");

    bool importDone = false;
    bool planDone = false;
    model_->importCard({"import-card"}, [&] { importDone = true; });
    // Busy is already set when the call returns, before the event loop has turned.
    QVERIFY(model_->busy());
    // Waiting for progress ensures the import is really under way before the plan starts.
    QTRY_VERIFY_WITH_TIMEOUT(model_->progress().has_value(), 20000);
    QCOMPARE(model_->progress()->phase, QString("backup"));
    model_->planPhotos(true, "both", true, true, [&] { planDone = true; });
    QCOMPARE(model_->busyRuns(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(planDone, 20000);
    // The plan has ended; the import still runs.
    QVERIFY(!importDone);
    QVERIFY(model_->busy());
    QVERIFY(model_->progress().has_value());
    QTRY_VERIFY_WITH_TIMEOUT(!model_->busy(), 20000);
    QVERIFY(!model_->progress());
    // Polled separately from busy, so the test doesn't depend on whether the callback or the end
    // of busy comes first.
    QTRY_VERIFY_WITH_TIMEOUT(importDone, 20000);
  }

  void destroyingTheModelLeavesTheHelperRunning() {
    QTemporaryDir dir;
    const QString marker = dir.filePath("finished");
    const QString script = dir.filePath("helper");
    QFile f(script);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The marker is written only after a second's sleep, by which time the model is gone, so
    // finding it proves the helper outlived the model.
    f.write("#!/bin/sh\nsleep 1\ntouch '" + marker.toUtf8() + "'\necho '{\"ok\":true}'\n");
    // Closed before the run, so the whole script is on disk when the helper starts.
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
    qputenv("VEK_CLI_PATH", script.toUtf8());
    bool called = false;
    model_->setPendingFiles({QUrl::fromLocalFile("/p/x.jpg")});
    model_->sendPending([&] { called = true; });
    QCOMPARE(CLI::runsInFlight(), 1);
    model_.reset();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(CLI::runsInFlight(), 0, 20000);
    // Lets any callback still queued run first; otherwise the check below could pass too early.
    QTest::qWait(100);
    QVERIFY(!called);
    qunsetenv("VEK_CLI_PATH");
    model_ = std::make_unique<AppModel>();
  }

  void openLinks() {
    const QString fallback = "Ana, +1 555\nProblem: disk full";
    const QString expected =
        "Couldn't open that. The details are copied; paste them into a message:\n\n" + fallback;
    // With no link there is nothing to hand to the desktop: no open is attempted, and the fallback
    // goes straight to the clipboard with a problem that names it.
    model_->open(std::nullopt, fallback);
    QCOMPARE(services_->clipboard, fallback);
    QCOMPARE(model_->problem()->message, expected);
    QVERIFY(model_->problem()->support.isNull());
    QVERIFY(services_->openedUrls.isEmpty());

    // Problem and clipboard are emptied so that a successful open can be seen to leave both alone.
    model_->setProblem(std::nullopt);
    services_->clipboard.clear();
    services_->openSucceeds = true;
    model_->open(QString("tel:+1555"), fallback);
    QCOMPARE(services_->openedUrls, QStringList({"tel:+1555"}));
    QVERIFY(!model_->problem());
    QVERIFY(services_->clipboard.isEmpty());

    services_->openSucceeds = false;
    model_->open(QString("mailto:a@b"), fallback);
    QCOMPARE(services_->clipboard, fallback);
    QCOMPARE(model_->problem()->message, expected);
  }

  void loginItemAndFolders() {
    QSignalSpy spy(model_.get(), &AppModel::changed);
    model_->setLaunchAtLogin(true);
    QVERIFY(model_->launchAtLogin());
    QCOMPARE(spy.count(), 1);
    QVERIFY(!model_->problem());

    services_->loginWriteError = QString("permission denied");
    model_->setLaunchAtLogin(false);
    // A failed write leaves the reported state as it was, on, and not at the value just requested.
    QVERIFY(model_->launchAtLogin());
    QCOMPARE(model_->problem()->message, QString("Couldn't change Open at Login: permission denied"));
    // A lower bound, since a failed change may announce itself more than once.
    QVERIFY(spy.count() >= 2);

    services_->folderAnswer = QString("/Backups");
    QCOMPARE(model_->chooseFolder("Use for backups"), std::optional<QString>("/Backups"));
    services_->folderAnswer.reset();
    QVERIFY(!model_->chooseFolder("Choose"));
    QCOMPARE(services_->folderPrompts, QStringList({"Use for backups", "Choose"}));
  }

  // "refreshes" says whether the volume counts as a card, "asks" whether the import is offered; an
  // offer needs both a card and the prompt. The name matches in any case and may belong to a file,
  // but only at the top level. The prompt must be a boolean true: the string "true", a missing key
  // and no document all mean no.
  void offerCardImport_data() {
    QTest::addColumn<QString>("layout");  // entries to create in the volume, ";"-separated
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("refreshes");
    QTest::addColumn<bool>("asks");
    QTest::newRow("dcim, prompt on") << "dcim/" << QByteArray(R"({"card_prompt":true})") << true << true;
    QTest::newRow("DCIM, prompt off") << "DCIM/" << QByteArray(R"({"card_prompt":false})") << true << false;
    QTest::newRow("DCIM, prompt missing") << "DCIM/" << QByteArray(R"({})") << true << false;
    QTest::newRow("DCIM, prompt not a boolean") << "DCIM/" << QByteArray(R"({"card_prompt":"true"})") << true << false;
    QTest::newRow("DCIM, no settings document") << "DCIM/" << QByteArray() << true << false;
    QTest::newRow("a file named Dcim counts") << "Dcim" << QByteArray(R"({"card_prompt":true})") << true << true;
    QTest::newRow("DCIM only in a subfolder") << "sub/DCIM/" << QByteArray(R"({"card_prompt":true})") << false << false;
    QTest::newRow("no DCIM") << "photos/;x.jpg" << QByteArray(R"({"card_prompt":true})") << false << false;
  }

  void offerCardImport() {
    QFETCH(QString, layout);
    QFETCH(QByteArray, settings);
    QFETCH(bool, refreshes);
    QFETCH(bool, asks);
    FakeHelper fake;
    // An empty value stands for no settings answer at all, which differs from the empty object in
    // another row.
    if (!settings.isEmpty()) fake.answer("settings-get", settings);
    QTemporaryDir volume;
    // A trailing slash makes a folder, otherwise an empty file: "photos/;x.jpg" gives one of each.
    for (const QString& entry : layout.split(';')) {
      if (entry.endsWith('/')) {
        QVERIFY(QDir().mkpath(volume.filePath(entry)));
      } else {
        QFile f(volume.filePath(entry));
        QVERIFY(f.open(QIODevice::WriteOnly));
      }
    }
    QVERIFY(act([&](AppModel& m, AppModel::Done d) { m.offerCardImport(volume.path(), d); }));
    // The model starts without settings, so the prompt value can only come from the refresh made
    // by this very call.
    QCOMPARE(fake.commandWords(), refreshes ? QString("status settings catalogs") : QString());
    QCOMPARE(model_->insertedCard().has_value(), asks);
    QCOMPARE(services_->activations, asks ? 1 : 0);
    if (asks) QCOMPARE(*model_->insertedCard(), volume.path());
  }

  void volumeWithoutLocationOrListing() {
    FakeHelper fake;
    // Neither case calls the helper, yet done must still be called, or act would not succeed.
    QVERIFY(act([](AppModel& m, AppModel::Done d) { m.offerCardImport(std::nullopt, d); }));
    QVERIFY(act(
        [](AppModel& m, AppModel::Done d) { m.offerCardImport(QString("/no/such/volume"), d); }));
    QVERIFY(fake.calls().isEmpty());
  }

  void catalogNote() {
    QCOMPARE(model_->catalogNote(), QString("Lightroom hasn't recorded a catalog yet."));
    model_->setStatus(JSON::decodeOrNull(R"({"catalog":null})"));
    QCOMPARE(model_->catalogNote(), QString("Lightroom hasn't recorded a catalog yet."));
    // The name holds markup on purpose: the note passes it through unescaped, so whoever displays
    // it has to treat it as plain text.
    model_->setStatus(JSON::decodeOrNull(R"({"catalog":{"name":"Main <b>2024</b>"}})"));
    QCOMPARE(model_->catalogNote(), QString("Going into the Lightroom catalog: Main <b>2024</b>"));
  }

  // Setting the same page twice, or null over null, still emits each time, hence three. Setters
  // don't compare with the old value.
  void everyAssignmentAnnounces() {
    QSignalSpy spy(model_.get(), &AppModel::changed);
    model_->setPage(Page::dashboard);
    model_->setPage(Page::dashboard);
    model_->setStatus(JSON());
    QCOMPARE(spy.count(), 3);
  }
};

// Runs on a QCoreApplication, which needs no display; the event loop it provides is enough for the
// helper runs.
QTEST_GUILESS_MAIN(ModelTest)
#include "core_model_test.moc"
