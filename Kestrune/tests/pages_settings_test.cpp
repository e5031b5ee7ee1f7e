// The Settings page against the fake helper: each control's settings key and value, toggles that
// show only what the helper saved and read back, the contact saved in three runs, folder rows,
// and Open at Login through the real autostart entry.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUuid>
#include <QTest>

#include <memory>

#include "core/app_model.hpp"
#include "core/autostart.hpp"
#include "core/fake_platform_services.hpp"
#include "pages/settings_view.hpp"
#include "pages_layout.hpp"
#include "platform/qt_platform_services.hpp"
#include "support/fake_helper.hpp"
#include "support/visible_texts.hpp"
#include "support/widgets.hpp"

namespace {

// Encodes the text as UTF-8 before decoding it; a test names just the members it is about and
// hands the result to setSettings or setStatus.
JSON doc(const QString& text) { return JSON::decodeOrNull(text.toUtf8()); }

// The exact argument vector of one change, as the fake helper logs it: set("card-prompt", "false")
// stands for the run settings set card-prompt false --json. An empty value stays an argument of
// its own and is not dropped.
QStringList set(const QString& key, const QString& value) {
  return {QStringLiteral("settings"), QStringLiteral("set"), key, value, QStringLiteral("--json")};
}

// The two reads that follow an accepted change, in this order. One accepted change is therefore
// three calls in the log, and the counts of 3, 7 and 9 in the tests come from that.
const QStringList kSettingsGet{"settings", "get", "--json"};
const QStringList kStatus{"status", "--json"};

const QString kRefusal = QStringLiteral(
    "{\"error\": \"Couldn't change the Photos auto-open setting: defaults failed\", \"ok\": false,"
    " \"support\": {\"label\": \"Studio\", \"call\": \"tel:+15550100\", \"text\": null,"
    " \"email\": null, \"clipboard\": \"Studio +1 555 0100\"}}");


}  // namespace

// The tests share no state: each slot makes its own model and view, and its own FakeHelper where a
// click starts helper runs. The helper has to exist before the first such click, because its
// constructor is what points the environment at the fake script.
class SettingsPageTest : public QObject {
  Q_OBJECT

 private slots:
  void toggleSendsItsKeyAndShowsOnlyTheReadBack_data();
  void toggleSendsItsKeyAndShowsOnlyTheReadBack();
  void refusedToggleKeepsTheStoredValue();
  void saveContactStopsAtTheFirstRefusal();
  void folderRows();
  void openAtLoginFollowsTheAutostartEntry();
  void nothingIsEverDisabled();
  void contactFieldsFilledOncePerShowing();
  void defaultsWithoutDocuments();
  void readableAtWindowSize();
};

// Rows for the test of the same name without _data. The column names and types must match the
// QFETCH lines there, since Qt Test looks them up by name at run time.
void SettingsPageTest::toggleSendsItsKeyAndShowsOnlyTheReadBack_data() {
  QTest::addColumn<QString>("toggle");
  QTest::addColumn<QString>("member");   // read from settings, or status for stop_photos_on_card
  QTest::addColumn<bool>("stored");
  QTest::addColumn<QString>("key");

  // The card prompt is tried from both stored values, so both directions of a change are covered:
  // stored true must send "false", and stored false must send "true".
  QTest::newRow("card prompt on") << "cardPromptToggle" << "card_prompt" << true << "card-prompt";
  QTest::newRow("card prompt off") << "cardPromptToggle" << "card_prompt" << false << "card-prompt";
  // The member is spelled with underscores in the document, the key with hyphens on the command
  // line; a row needs both spellings.
  QTest::newRow("stop photos") << "stopPhotosToggle" << "stop_photos_on_card" << false
                               << "stop-photos-on-card";
  QTest::newRow("send originals") << "sendOriginalsToggle" << "send_originals" << true
                                  << "send-originals";
  QTest::newRow("carry metadata") << "carryMetadataToggle" << "carry_metadata" << false
                                  << "carry-metadata";
  QTest::newRow("skip sent") << "skipSentToggle" << "skip_sent" << true << "skip-sent";
  QTest::newRow("card backup") << "cardBackupToggle" << "card_backup" << false << "card-backup";
}

void SettingsPageTest::toggleSendsItsKeyAndShowsOnlyTheReadBack() {
  QFETCH(QString, toggle);
  QFETCH(QString, member);
  QFETCH(bool, stored);
  QFETCH(QString, key);

  // This one toggle takes its value from the status document, so both the model's starting value
  // and the helper's later answer have to go there instead of into the settings.
  const bool inStatus = member == QStringLiteral("stop_photos_on_card");
  const auto document = [&](bool v) {
    return QStringLiteral(R"({"%1": %2})").arg(member, v ? "true" : "false");
  };
  FakeHelper helper;
  // Slows the change down by 0.3 seconds, which leaves time to see that the box still shows the
  // stored value right after the click.
  helper.setFile(QStringLiteral("settings-set.sleep"), "0.3");
  // What the helper reads back after the change.
  helper.answer(inStatus ? QStringLiteral("status") : QStringLiteral("settings-get"),
                document(!stored).toUtf8());
  AppModel model;
  if (inStatus) {
    model.setStatus(doc(document(stored)));
  } else {
    model.setSettings(doc(document(stored)));
  }
  SettingsView view(model);
  view.show();
  auto* box = child<QCheckBox>(&view, toggle);
  QCOMPARE(box->isChecked(), stored);

  // With card_prompt stored as true, this click sends "false", the helper's next answer holds
  // false, and only then does the box lose its check.
  clickToggle(box);
  // The click starts the change; the box keeps the stored value until the read-back.
  QCOMPARE(box->isChecked(), stored);
  QTRY_COMPARE(box->isChecked(), !stored);
  // The box turning over does not prove that the last read has been logged, so the count is
  // awaited before the exact list is compared.
  QTRY_COMPARE(helper.calls().size(), 3);
  QCOMPARE(helper.calls(),
           (QList<QStringList>{set(key, stored ? "false" : "true"), kSettingsGet, kStatus}));
}

void SettingsPageTest::refusedToggleKeepsTheStoredValue() {
  FakeHelper helper;
  // The plain settings-set key answers whatever value is sent; the form with "~" and a value, used
  // for the contact, picks out one value. Exit code 1 goes with the "ok": false in the answer.
  helper.answer(QStringLiteral("settings-set"), kRefusal.toUtf8(), 1);
  AppModel model;
  model.setStatus(doc(R"({"stop_photos_on_card": false})"));
  model.setSettings(doc(R"({"card_prompt": true})"));
  SettingsView view(model);
  view.show();
  auto* box = child<QCheckBox>(&view, "stopPhotosToggle");
  clickToggle(box);
  QTRY_VERIFY(model.problem().has_value());
  QCOMPARE(model.problem()->message,
           QStringLiteral("Couldn't change the Photos auto-open setting: defaults failed"));
  QCOMPARE(model.problem()->support.get("label").text(), QStringLiteral("Studio"));
  QVERIFY(!box->isChecked());
  // Gives an unwanted read-back time to reach the log or the box; without the wait the checks
  // below could pass merely by running too early.
  QTest::qWait(100);
  QVERIFY(!box->isChecked());
  // Nothing is read back after a refusal.
  QCOMPARE(helper.calls(), (QList<QStringList>{set("stop-photos-on-card", "true")}));
}

// Saving the contact is a sequence of name, phone and email, and each accepted value is followed
// by both reads before the next one starts. The test breaks that sequence at each of the three
// places, then lets it run through with empty values and with values that look like options.
void SettingsPageTest::saveContactStopsAtTheFirstRefusal() {
  FakeHelper helper;
  // The value is part of the fixture's file name, outer spaces included, so this delay applies to
  // the name's run alone. It holds that run open while more of the phone number is typed below.
  helper.setFile(QStringLiteral("settings-set~  Ann Lee  .sleep"), "0.5");
  helper.answer(QStringLiteral("settings-set~no-at-sign"),
                "{\"error\": \"'no-at-sign' doesn't look like an email address\", \"ok\": false,"
                " \"support\": null}",
                1);
  AppModel model;
  SettingsView view(model);
  view.show();
  auto* name = child<QLineEdit>(&view, "nameField");
  auto* phone = child<QLineEdit>(&view, "phoneField");
  auto* email = child<QLineEdit>(&view, "emailField");
  QTest::keyClicks(name, "  Ann Lee  ");
  QTest::keyClicks(phone, "555");
  QTest::keyClicks(email, "no-at-sign");
  click(&view, "saveContact");
  // Each value is read when its own run starts: typed during the first run, it counts.
  QTest::keyClicks(phone, "0100");

  QTRY_VERIFY(model.problem().has_value());
  // Three calls for the name, three for the phone and one for the refused email make 7. The phone
  // is expected as "5550100": "555" typed before the click and "0100" during the first run.
  QTRY_COMPARE(helper.calls().size(), 7);
  QCOMPARE(helper.calls(), (QList<QStringList>{set("support-name", "  Ann Lee  "), kSettingsGet,
                                               kStatus, set("support-phone", "5550100"),
                                               kSettingsGet, kStatus,
                                               set("support-email", "no-at-sign")}));
  QCOMPARE(model.problem()->message,
           QStringLiteral("'no-at-sign' doesn't look like an email address"));
  // The fields keep what was typed.
  QCOMPARE(name->text(), QStringLiteral("  Ann Lee  "));

  // A refusal stops the sequence where it happens: one problem, nothing after it saved.
  // (A helper that refuses everything raised one sheet per run before.)
  struct Refusal {
    const char* name;
    // Also the end of the fixture's file name, so it must equal the sent value character for
    // character.
    const char* refused;  // the value the helper refuses
    // The whole expected log, ending with the refused call itself.
    QList<QStringList> calls;
  };
  // A refused name leaves 1 call. A refused phone leaves 4: the name's change, its two reads, and
  // the phone's change.
  const QList<Refusal> refusals = {
      {"name refused", "  Ann Lee  ", {set("support-name", "  Ann Lee  ")}},
      {"phone refused",
       "5550100",
       {set("support-name", "  Ann Lee  "), kSettingsGet, kStatus, set("support-phone", "5550100")}},
  };
  // The email is made acceptable first, so that the refusal planted in each round is the only
  // thing that can stop the sequence.
  email->clear();
  QTest::keyClicks(email, "ann@example.com");
  for (const Refusal& r : refusals) {
    // Both leftovers of the round before have to go: an old problem would satisfy the wait below
    // at once, and old calls would spoil the comparison.
    helper.clearCalls();
    model.setProblem(std::nullopt);
    helper.answer(QStringLiteral("settings-set~") + QString::fromUtf8(r.refused),
                  R"({"error": "refused", "ok": false, "support": null})", 1);
    int problems = 0;
    QUuid last;
    // Problems are told apart by their id, so a changed signal that arrives while the same problem
    // is still up is not counted again.
    const QMetaObject::Connection counting = connect(&model, &AppModel::changed, [&] {
      if (model.problem() && model.problem()->id != last) {
        last = model.problem()->id;
        ++problems;
      }
    });
    click(&view, "saveContact");
    QTRY_VERIFY2(model.problem().has_value(), r.name);
    // Time for a further run or a second problem to show itself after the first refusal.
    QTest::qWait(500);
    // The lambda holds references to this round's counters, while the model lives on into the next
    // round, so the connection must end here.
    disconnect(counting);
    QVERIFY2(helper.calls() == r.calls, r.name);
    QCOMPARE(problems, 1);
    QCOMPARE(model.problem()->message, QStringLiteral("refused"));
    // Turns the refusal back into an acceptance, so that the second round gets past the name and
    // reaches the phone. The code file is written directly because answer() writes none for code
    // 0, and the old "1" would stay.
    helper.setFile(QStringLiteral("settings-set~") + QString::fromUtf8(r.refused) + ".code", "0");
    helper.setFile(QStringLiteral("settings-set~") + QString::fromUtf8(r.refused) + ".json",
                   R"({"ok": true})");
  }
  model.setProblem(std::nullopt);

  // All three empty: three runs that clear the contact.
  helper.clearCalls();
  name->clear();
  phone->clear();
  email->clear();
  click(&view, "saveContact");
  // Three accepted changes with two reads each make 9 calls, which puts the changes at positions
  // 0, 3 and 6.
  QTRY_COMPARE(helper.calls().size(), 9);
  const QList<QStringList> calls = helper.calls();
  QCOMPARE(calls.value(0), set("support-name", ""));
  QCOMPARE(calls.value(3), set("support-phone", ""));
  QCOMPARE(calls.value(6), set("support-email", ""));

  // A value that begins with "-" still reaches the helper as a value, never as an option.
  helper.clearCalls();
  QTest::keyClicks(name, "-Team");
  QTest::keyClicks(phone, "--help");
  click(&view, "saveContact");
  QTRY_COMPARE(helper.calls().size(), 9);
  // The view is expected to put one space in front: "-Team" is sent as " -Team" and "--help" as "
  // --help".
  QCOMPARE(helper.calls().value(0), set("support-name", " -Team"));
  QCOMPARE(helper.calls().value(3), set("support-phone", " --help"));
}

// The rows are driven through fake desktop services, so no real folder panel opens. A null folder
// shows as "Not set" with its Clear button hidden; a folder that is set shows its path and the
// button.
void SettingsPageTest::folderRows() {
  FakeHelper helper;
  auto services = std::make_shared<FakePlatformServices>();
  AppModel model;
  model.setServices(services);
  model.setSettings(doc(R"({"watched_folder": null, "backup_folder": "/Volumes/Backup/Cards"})"));
  SettingsView view(model);
  view.show();
  QCOMPARE(child<QLabel>(&view, "watchedFolderValue")->text(), QStringLiteral("Not set"));
  QVERIFY(!child<QPushButton>(&view, "watchedFolderClear")->isVisible());
  QCOMPARE(child<QLabel>(&view, "backupFolderValue")->text(),
           QStringLiteral("/Volumes/Backup/Cards"));
  QVERIFY(child<QPushButton>(&view, "backupFolderClear")->isVisible());

  // Cancelling the folder panel runs nothing.
  click(&view, "watchedFolderChoose");
  // folderAnswer has not been set yet, which stands for a cancelled panel; the recorded prompt
  // proves that the panel was asked for all the same.
  QCOMPARE(services->folderPrompts, QStringList(QStringLiteral("Choose")));
  QTest::qWait(100);
  QVERIFY(helper.calls().isEmpty());

  // The path has a space in it and must still arrive as a single argument.
  services->folderAnswer = QStringLiteral("/Users/me/LR Inbox");
  click(&view, "watchedFolderChoose");
  QTRY_COMPARE(helper.calls().size(), 3);
  QCOMPARE(helper.calls().value(0), set("watched-folder", "/Users/me/LR Inbox"));

  helper.clearCalls();
  // Has to be in place before the click: the row takes its new text from this read-back, while the
  // click itself only sends an empty value.
  helper.answer(QStringLiteral("settings-get"), R"({"backup_folder": null})");
  click(&view, "backupFolderClear");
  QTRY_COMPARE(helper.calls().size(), 3);
  QCOMPARE(helper.calls().value(0), set("backup-folder", ""));
  // The third call can be in the log before the view has taken in the answers, so the text is
  // awaited separately.
  QTRY_COMPARE(child<QLabel>(&view, "backupFolderValue")->text(), QStringLiteral("Not set"));
  QVERIFY(!child<QPushButton>(&view, "backupFolderClear")->isVisible());
}

void SettingsPageTest::openAtLoginFollowsTheAutostartEntry() {
  QTemporaryDir config;
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  // Sends the autostart entry to a temporary folder, so the test leaves the login settings of
  // whoever runs it alone. It must come before the view is built, which reads the current state.
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  AppModel model;
  model.setServices(std::make_shared<QtPlatformServices>());
  SettingsView view(model);
  view.show();
  auto* box = child<QCheckBox>(&view, "openAtLoginToggle");
  QCOMPARE(box->text(), QStringLiteral("Open VEK Kestrune at login (menu bar)"));
  QVERIFY(!box->isChecked());

  // No helper run is involved, so the entry and the box are checked right after the click, without
  // waiting.
  clickToggle(box);
  QVERIFY(QFile::exists(Autostart::entryPath()));
  QVERIFY(box->isChecked());
  clickToggle(box);
  QVERIFY(!QFile::exists(Autostart::entryPath()));
  QVERIFY(!box->isChecked());

  // A refused write shows the reason, and the box the unchanged state.
  QVERIFY(QDir(config.filePath(QStringLiteral("autostart"))).removeRecursively());
  QFile blocker(config.filePath(QStringLiteral("autostart")));
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  clickToggle(box);
  QVERIFY(model.problem().has_value());
  QVERIFY2(model.problem()->message.startsWith(QStringLiteral("Couldn't change Open at Login: ")),
           qPrintable(model.problem()->message));
  QVERIFY(!box->isChecked());
  qputenv("XDG_CONFIG_HOME", oldConfig);
}

void SettingsPageTest::nothingIsEverDisabled() {
  AppModel model;
  // Both folders are set so that their Clear buttons show; visibleTexts leaves hidden widgets out,
  // and they would go unchecked.
  model.setSettings(doc(R"({"watched_folder": "/W", "backup_folder": "/B"})"));
  model.setBusy(true);
  SettingsView view(model);
  view.show();
  const QList<VisibleText> texts = visibleTexts(&view);
  // Keeps the loop below from passing on an empty or nearly empty list.
  QVERIFY(texts.size() > 20);
  for (const VisibleText& t : texts) QVERIFY2(t.enabled, qPrintable(t.text));
}

void SettingsPageTest::contactFieldsFilledOncePerShowing() {
  AppModel model;
  model.setSettings(doc(R"({"support": {"name": "Studio", "phone": null, "email": "a@b.c"}})"));
  auto view = std::make_unique<SettingsView>(model);
  view->show();
  auto* name = child<QLineEdit>(view.get(), "nameField");
  QCOMPARE(name->text(), QStringLiteral("Studio"));
  QCOMPARE(child<QLineEdit>(view.get(), "phoneField")->text(), QString());
  QCOMPARE(child<QLineEdit>(view.get(), "emailField")->text(), QStringLiteral("a@b.c"));

  // A refresh never overwrites what is being typed.
  QTest::keyClicks(name, " Two");
  model.setSettings(doc(R"({"support": {"name": "Other"}})"));
  // Hiding and showing the same view does not fill the fields again; a newly built view does.
  view->hide();
  view->show();
  QCOMPARE(name->text(), QStringLiteral("Studio Two"));

  // A page built before the settings arrive keeps empty fields for that showing.
  model.setSettings(JSON());
  // The new view is built before the old one is destroyed. From here on `name` points into a
  // deleted view, which is why the last check looks the field up again.
  view = std::make_unique<SettingsView>(model);
  view->show();
  model.setSettings(doc(R"({"support": {"name": "Late"}})"));
  QCOMPARE(child<QLineEdit>(view.get(), "nameField")->text(), QString());
}

void SettingsPageTest::defaultsWithoutDocuments() {
  AppModel model;
  SettingsView view(model);
  view.show();
  // With neither document there is no stored value to show, and each box must then read as off.
  for (QCheckBox* box : view.findChildren<QCheckBox*>()) QVERIFY2(!box->isChecked(), qPrintable(box->text()));
  QCOMPARE(child<QLabel>(&view, "watchedFolderValue")->text(), QStringLiteral("Not set"));
  QCOMPARE(child<QLabel>(&view, "backupFolderValue")->text(), QStringLiteral("Not set"));
  QVERIFY(!child<QPushButton>(&view, "watchedFolderClear")->isVisible());
  QVERIFY(!child<QPushButton>(&view, "backupFolderClear")->isVisible());
  QCOMPARE(child<QLabel>(&view, "footer")->text(),
           QStringLiteral("VEK Kestrune dev · Quillmere by Tarnvale · https://www.tarnvale.com\n"
                          "Not affiliated with or endorsed by Adobe."));
  // A setting that is not a bool reads as off.
  model.setSettings(doc(R"({"card_prompt": "true", "skip_sent": 1})"));
  QVERIFY(!child<QCheckBox>(&view, "cardPromptToggle")->isChecked());
  QVERIFY(!child<QCheckBox>(&view, "skipSentToggle")->isChecked());
}

void SettingsPageTest::readableAtWindowSize() {
  // The demo's settings with a contact and two long folders set.
  AppModel model;
  // The long paths are the point here: they push the folder rows to the width where a label gets
  // clipped or the page outgrows its column.
  model.setSettings(doc(R"({
    "backup_folder": "/Volumes/Backup Drive With A Long Name/Photo Backups/Camera Cards/2026",
    "card_backup": true, "card_filter": "raw-jpeg", "card_new_only": true, "card_prompt": true,
    "carry_metadata": true, "pair_policy": "both", "send_originals": true, "skip_sent": true,
    "log_file": "/work/main/build/demo/home/Library/Logs/Sorvane.log",
    "support": {"email": "help@example.com", "name": "Studio Support", "phone": "+1 555 0100"},
    "verify": "sha256",
    "watched_folder": "/Users/photographer/Pictures/Lightroom/Auto Import/Watched Folder Override"})"));
  model.setStatus(doc(R"({"stop_photos_on_card": false, "cards": []})"));
  // Builds its own view from the model, so both documents must be set by now. A failed check
  // inside returns only from that function, so nothing that relies on it should follow.
  checkWindowLayout(model, Page::settings, QStringLiteral("settings"));
}

// Supplies main() with an application object and runs the slots. The .moc file has to be included
// after the class, because a Q_OBJECT class defined in a .cpp file has its meta-object code
// compiled in here.
QTEST_MAIN(SettingsPageTest)
#include "pages_settings_test.moc"
