// The Import Card page against the fake helper: the exact import-card vectors of Preview and
// Import, eject, the enabling rules of the three buttons, the card picker after an eject, and
// the options loaded once per showing.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "core/app_model.hpp"
#include "core/fake_platform_services.hpp"
#include "pages/card_view.hpp"
#include "pages_layout.hpp"
#include "support/fake_helper.hpp"
#include "support/visible_texts.hpp"
#include "support/widgets.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace {

JSON doc(const QString& text) { return JSON::decodeOrNull(text.toUtf8()); }

// The order matters: the page picks the first card when it is shown, so tests that choose nothing
// act on /Volumes/CARD1.
const QString kTwoCards = QStringLiteral(
    R"({"cards": [
         {"name": "CARD1", "path": "/Volumes/CARD1", "files": 412, "new_files": 37},
         {"name": "EOS_DIGITAL", "path": "/Volumes/EOS_DIGITAL", "files": 2, "new_files": 2}]})");

}  // namespace

class CardPageTest : public QObject {
  Q_OBJECT

 private slots:
  void previewAndImportVectors_data();
  void previewAndImportVectors();
  void buttonsEnabledByTheRules_data();
  void buttonsEnabledByTheRules();
  void previewWithNothingToDoShowsTheHelpersRefusal();
  void ejectKeepsThePathAndThePickerShowsNoRow();
  void noCardShowsOnlyThePanel();
  void cardRowsAndMissingKeys();
  void resultPanelSafetyLine_data();
  void resultPanelSafetyLine();
  void optionsLoadOncePerShowing();
  void readableAtWindowSize();
};

// The Click columns say whether to click a control, not the value it ends with: true flips
// whatever the settings loaded. args is the part that Preview and Import share, before each adds
// its own flags.
void CardPageTest::previewAndImportVectors_data() {
  QTest::addColumn<QString>("settings");
  QTest::addColumn<QString>("filterClick");  // a segment of "Bring in" to click, or ""
  QTest::addColumn<bool>("newOnlyClick");
  QTest::addColumn<bool>("verifyBytesClick");
  QTest::addColumn<QString>("chooseFolder");  // the folder the panel answers, or "" (not used)
  QTest::addColumn<bool>("backupClick");
  QTest::addColumn<bool>("sendClick");
  QTest::addColumn<QStringList>("args");

  const QStringList head{"import-card", "--card", "/Volumes/CARD1"};
  // Backup starts on, but with no folder the vector still says --no-backup. "New only" starts on
  // too, and shows only by the absence of --all-files.
  QTest::newRow("initial values, no folder")
      << "" << "" << false << false << "" << false << false
      << head + QStringList{"--filter", "raw-jpeg", "--verify", "sha256", "--no-backup"};
  // A stored false for card_new_only turns into --all-files, and the folder follows --backup as
  // its own argument.
  QTest::newRow("stored choices with a folder")
      << R"({"card_filter": "raw", "card_new_only": false, "card_backup": true,
            "backup_folder": "/Backups/Cards", "verify": "bytes"})"
      << "" << false << false << "" << false << false
      << head + QStringList{"--filter", "raw",        "--verify",        "bytes",
                            "--all-files", "--backup", "/Backups/Cards"};
  // Here the click turns "new only" off, which adds --all-files. The folder has a space in its
  // name and must stay one argument.
  QTest::newRow("everything, all files, chosen folder, bytes")
      << "" << "all" << true << true << "/Backups/Chosen Folder" << false << false
      << head + QStringList{"--filter",    "all",      "--verify",
                            "bytes",       "--all-files", "--backup", "/Backups/Chosen Folder"};
  // Backup is on from the start, so the click turns it off. The chosen folder must then drop out
  // of the vector altogether.
  QTest::newRow("folder chosen, then backup off")
      << "" << "raw" << false << false << "/Backups/X" << true << false
      << head + QStringList{"--filter", "raw", "--verify", "sha256", "--no-backup"};
  // Sending is on by default and adds no flag; only turning it off adds --no-send.
  QTest::newRow("backup with folder, no send")
      << R"({"backup_folder": "/Backups/Cards"})" << "" << false << false << "" << false << true
      << head + QStringList{"--filter", "raw-jpeg", "--verify", "sha256", "--backup",
                            "/Backups/Cards", "--no-send"};
}

void CardPageTest::previewAndImportVectors() {
  QFETCH(QString, settings);
  QFETCH(QString, filterClick);
  QFETCH(bool, newOnlyClick);
  QFETCH(bool, verifyBytesClick);
  QFETCH(QString, chooseFolder);
  QFETCH(bool, backupClick);
  QFETCH(bool, sendClick);
  QFETCH(QStringList, args);

  FakeHelper helper;
  // One answer serves both runs, since Preview and Import call the same command and differ only in
  // their flags.
  helper.answer(QStringLiteral("import-card"), R"({"ok": true, "message": "Would copy 37 files."})");
  auto services = std::make_shared<FakePlatformServices>();
  AppModel model;
  model.setServices(services);
  model.setStatus(doc(kTwoCards));
  model.setSettings(doc(settings));
  CardView view(model);
  view.show();
  QCOMPARE(view.card(), QStringLiteral("/Volumes/CARD1"));

  if (!filterClick.isEmpty())
    child<SegmentedPicker>(&view, "filterPicker")->segment(filterClick)->click();
  if (newOnlyClick) clickToggle(child<QCheckBox>(&view, "newOnlyToggle"));
  if (verifyBytesClick) child<SegmentedPicker>(&view, "verifyPicker")->segment("bytes")->click();
  if (!chooseFolder.isEmpty()) {
    // The fake panel's answer has to be in place before the click that asks for it.
    services->folderAnswer = chooseFolder;
    click(&view, "chooseBackupFolder");
    QCOMPARE(services->folderPrompts, QStringList(QStringLiteral("Use for backups")));
    QVERIFY(textsOf(&view).contains(chooseFolder));
  }
  if (backupClick) clickToggle(child<QCheckBox>(&view, "backupToggle"));
  if (sendClick) clickToggle(child<QCheckBox>(&view, "sendToggle"));
  // Checked before either button is pressed, so a wrong option shows up here and not as a wrong
  // call later.
  QCOMPARE(view.args(), args);

  click(&view, "previewButton");
  // The plan is filled only once the helper has answered, so waiting for it also means the call
  // below has been recorded.
  QTRY_VERIFY(!model.cardPlan().isNull());
  // value(0) gives an empty list when there was no call, so a missing call fails the comparison
  // instead of stopping the program.
  QCOMPARE(helper.calls().value(0), (args + QStringList{"--dry-run", "--json"}));
  QTRY_VERIFY(textsOf(&view).contains(QStringLiteral("Would copy 37 files.")));

  // The row with backup on and no folder ends here, because Import is disabled for it.
  if (!enabled(&view, "importButton")) return;
  // Drops the preview call, so that index 0 is the import and the command words start with it.
  helper.clearCalls();
  click(&view, "importButton");
  // After an import the model reads status, settings and catalogs again, in this order.
  QTRY_COMPARE(helper.commandWords(), QStringLiteral("import-card status settings catalogs"));
  QCOMPARE(helper.calls().value(0), (args + QStringList{"--json", "--progress"}));
}

// The rows add up to this: Preview and Eject need a card with a path and an idle model. Import
// needs these too, and also a folder while backup is on, or sending while backup is off.
void CardPageTest::buttonsEnabledByTheRules_data() {
  QTest::addColumn<QString>("status");
  QTest::addColumn<QString>("settings");
  QTest::addColumn<bool>("busy");
  QTest::addColumn<bool>("sendOff");
  QTest::addColumn<bool>("preview");
  QTest::addColumn<bool>("import");
  QTest::addColumn<bool>("eject");

  const QString backupOff = QStringLiteral(R"({"card_backup": false})");
  const QString folder = QStringLiteral(R"({"backup_folder": "/B"})");
  // Sending is on here, yet Import stays off: a backup that is asked for but has no folder blocks
  // it. Preview does not mind.
  QTest::newRow("backup on, no folder") << kTwoCards << "" << false << false << true << false << true;
  QTest::newRow("backup on, folder") << kTwoCards << folder << false << false << true << true << true;
  QTest::newRow("backup off, send on") << kTwoCards << backupOff << false << false << true << true
                                       << true;
  QTest::newRow("backup off, send off") << kTwoCards << backupOff << false << true << true << false
                                        << true;
  QTest::newRow("busy") << kTwoCards << folder << true << false << false << false << false;
  // The card is listed, but without a path there is nothing to pass to the helper, so all three
  // buttons are off even with a backup folder set.
  QTest::newRow("first card without a path")
      << R"({"cards": [{"name": "NO_PATH", "files": 1, "new_files": 1}]})" << folder << false
      << false << false << false << false;
}

void CardPageTest::buttonsEnabledByTheRules() {
  QFETCH(QString, status);
  QFETCH(QString, settings);
  QFETCH(bool, busy);
  QFETCH(bool, sendOff);
  QFETCH(bool, preview);
  QFETCH(bool, import);
  QFETCH(bool, eject);

  AppModel model;
  model.setStatus(doc(status));
  model.setSettings(doc(settings));
  CardView view(model);
  view.show();
  if (sendOff) clickToggle(child<QCheckBox>(&view, "sendToggle"));
  // Set after the page is shown, so the buttons have to follow the change.
  model.setBusy(busy);

  QCOMPARE(enabled(&view, "previewButton"), preview);
  QCOMPARE(enabled(&view, "importButton"), import);
  QCOMPARE(enabled(&view, "ejectButton"), eject);
  // Nothing else on the page is ever disabled.
  for (const VisibleText& t : visibleTexts(&view)) {
    // A text may come without a widget. Its name is then empty, so it is not skipped and must be
    // enabled like the rest.
    const QString name = t.widget ? t.widget->objectName() : QString();
    if (name == "previewButton" || name == "importButton" || name == "ejectButton") continue;
    QVERIFY2(t.enabled, qPrintable(t.text));
  }
}

// With backup and sending both off, Import is disabled but Preview is not, so the user can still
// get the helper's own reason. That text must reach the problem unchanged.
void CardPageTest::previewWithNothingToDoShowsTheHelpersRefusal() {
  FakeHelper helper;
  helper.answer(QStringLiteral("import-card"),
                R"({"error": "Nothing to do: choose a backup folder, sending to Lightroom, or both.",
                    "ok": false, "support": null})",
                1);
  AppModel model;
  model.setStatus(doc(kTwoCards));
  model.setSettings(doc(R"({"card_backup": false})"));
  CardView view(model);
  view.show();
  clickToggle(child<QCheckBox>(&view, "sendToggle"));
  QVERIFY(!enabled(&view, "importButton"));
  click(&view, "previewButton");
  QTRY_VERIFY(model.problem().has_value());
  QCOMPARE(model.problem()->message,
           QStringLiteral("Nothing to do: choose a backup folder, sending to Lightroom, or both."));
  QCOMPARE(helper.calls().value(0),
           (QStringList{"import-card", "--card", "/Volumes/CARD1", "--filter", "raw-jpeg",
                        "--verify", "sha256", "--no-backup", "--no-send", "--dry-run", "--json"}));
  // A refused preview must leave no plan behind, and so no preview panel.
  QVERIFY(model.cardPlan().isNull());
  QVERIFY(!child<QWidget>(&view, "previewPanel")->isVisible());
}

// The page keeps the chosen path apart from the picker's rows. When the card leaves the list the
// path stays, and the picker has no row to mark for it.
void CardPageTest::ejectKeepsThePathAndThePickerShowsNoRow() {
  FakeHelper helper;
  helper.answer(QStringLiteral("eject"),
                R"({"message": "CARD1 was ejected. You can remove the card."})");
  // After the eject the refresh finds only the other card.
  helper.answer(QStringLiteral("status"),
                R"({"cards": [{"name": "EOS_DIGITAL", "path": "/Volumes/EOS_DIGITAL",
                               "files": 2, "new_files": 2}]})");
  AppModel model;
  model.setStatus(doc(kTwoCards));
  model.setSettings(doc(R"({"backup_folder": "/B"})"));
  CardView view(model);
  view.show();
  auto* picker = child<QComboBox>(&view, "cardPicker");
  QCOMPARE(picker->currentIndex(), 0);

  click(&view, "ejectButton");
  QTRY_COMPARE(helper.commandWords(), QStringLiteral("eject status settings catalogs"));
  QCOMPARE(helper.calls().value(0), (QStringList{"eject", "/Volumes/CARD1", "--json"}));
  // The call is recorded before its answer is applied, so the test waits for the shorter list
  // before it looks at the index.
  QTRY_COMPARE(picker->count(), 1);
  // The list is now EOS_DIGITAL alone. The kept path /Volumes/CARD1 matches no row, so the index
  // is -1 and not 0, which would show a card the buttons do not act on.
  QCOMPARE(picker->currentIndex(), -1);
  QCOMPARE(view.card(), QStringLiteral("/Volumes/CARD1"));
  // The buttons go by the kept path, not by whether that card is still in the list.
  QVERIFY(enabled(&view, "previewButton"));
  QVERIFY(enabled(&view, "importButton"));
  QVERIFY(enabled(&view, "ejectButton"));
  QVERIFY(textsOf(&view).contains(QStringLiteral("CARD1 was ejected. You can remove the card.")));
  // The eject answer has a message but no safety text, so the result shows without that line.
  QVERIFY(!child<QWidget>(&view, "safetyLine")->isVisible());

  // Choosing the remaining card makes it the one the buttons act on.
  QTest::keyClick(picker, Qt::Key_Down);
  // From no row, Down goes from -1 to 0.
  QCOMPARE(picker->currentIndex(), 0);
  QCOMPARE(view.card(), QStringLiteral("/Volumes/EOS_DIGITAL"));
}

void CardPageTest::noCardShowsOnlyThePanel() {
  FakeHelper helper;
  // No document, an empty list and a "cards" value of the wrong type must all look the same. The
  // full text comparison also shows that none of the options or card buttons are left on the page.
  for (const QString& status : {QString(), QStringLiteral(R"({"cards": []})"),
                                QStringLiteral(R"({"cards": "CARD1"})")}) {
    AppModel model;
    model.setStatus(doc(status));
    CardView view(model);
    view.show();
    QCOMPARE(textsOf(&view),
             (QStringList{"Import Card",
                          "Copy photos from a camera card, with an optional verified backup. The "
                          "card is only read, never changed.",
                          "No card",
                          "Insert the camera's card (or connect the camera), wait for it to appear "
                          "in Finder, then click Refresh.",
                          "Refresh"}));
  }
  AppModel model;
  CardView view(model);
  view.show();
  // Unlike the three card buttons, Refresh stays enabled while the model is busy.
  model.setBusy(true);
  QVERIFY(enabled(&view, "refreshButton"));
  model.setBusy(false);
  click(&view, "refreshButton");
  // The helper has lived through all the showings above without being cleared, so this exact list
  // also means that none of them ran a command.
  QTRY_COMPARE(helper.commandWords(), QStringLiteral("status settings catalogs"));
}

void CardPageTest::cardRowsAndMissingKeys() {
  AppModel model;
  model.setStatus(doc(R"({"cards": [
      {"name": "CARD1", "path": "/Volumes/CARD1", "files": 412, "new_files": 37},
      {"files": 3.9},
      {"name": "A&B <i>x</i>", "path": "/Volumes/A&B", "files": 1, "new_files": 0}]})"));
  CardView view(model);
  view.show();
  auto* picker = child<QComboBox>(&view, "cardPicker");
  QCOMPARE(picker->count(), 3);
  QCOMPARE(picker->itemText(0), QStringLiteral("CARD1 — 412 files (37 new)"));
  // The second card has only "files": 3.9. The count is cut to 3, not rounded to 4, a missing
  // new_files counts as 0, and a missing name leaves the text before the dash empty.
  QCOMPARE(picker->itemText(1), QStringLiteral(" — 3 files (0 new)"));
  // The item's data carries the path, so a card without one has an empty value here.
  QCOMPARE(picker->itemData(1).toString(), QString());
  // The ampersand and the tags must appear as they are, neither taken for a shortcut nor for
  // markup.
  QCOMPARE(picker->itemText(2), QStringLiteral("A&B <i>x</i> — 1 files (0 new)"));
}

// The good symbol needs a real true in safe_to_format. A text "true", a false or a missing flag
// all give the warning, so a malformed answer never reads as permission to format.
void CardPageTest::resultPanelSafetyLine_data() {
  QTest::addColumn<QString>("result");
  QTest::addColumn<bool>("shown");
  QTest::addColumn<QString>("symbol");
  QTest::addColumn<QColor>("color");

  const QString good = QStringLiteral("checkmark.shield.fill");
  const QString warn = QStringLiteral("exclamationmark.shield.fill");
  QTest::newRow("safe") << R"({"message": "m", "safety": "Safe to format.", "safe_to_format": true})"
                        << true << good << vekGood;
  QTest::newRow("not safe")
      << R"({"message": "m", "safety": "Keep the card.", "safe_to_format": false})" << true << warn
      << vekWarn;
  QTest::newRow("text true") << R"({"message": "m", "safety": "s", "safe_to_format": "true"})"
                             << true << warn << vekWarn;
  QTest::newRow("no flag") << R"({"message": "m", "safety": "s"})" << true << warn << vekWarn;
  // The safety text alone decides whether the line shows: null hides it even when the flag is
  // true. For hidden rows the symbol and colour columns are not compared.
  QTest::newRow("null safety") << R"({"message": "m", "safety": null, "safe_to_format": true})"
                               << false << good << vekGood;
  QTest::newRow("eject result") << R"({"message": "m", "ejected": true})" << false << warn << vekWarn;
}

void CardPageTest::resultPanelSafetyLine() {
  QFETCH(QString, result);
  QFETCH(bool, shown);
  QFETCH(QString, symbol);
  QFETCH(QColor, color);

  AppModel model;
  model.setStatus(doc(kTwoCards));
  model.setCardResult(doc(result));
  CardView view(model);
  view.show();
  // The panel shows for every row, also for those whose safety line is hidden.
  QVERIFY(child<QWidget>(&view, "resultPanel")->isVisible());
  auto* safety = child<SymbolLabel>(&view, "safetyLine");
  QCOMPARE(safety->isVisible(), shown);
  if (!shown) return;
  QCOMPARE(safety->symbol(), symbol);
  QCOMPARE(safety->color(), color);
}

void CardPageTest::optionsLoadOncePerShowing() {
  AppModel model;
  model.setStatus(doc(kTwoCards));
  model.setSettings(doc(R"({"card_filter": "all", "card_new_only": "true", "card_backup": null,
                            "backup_folder": "/B", "verify": "bytes"})"));
  auto view = std::make_unique<CardView>(model);
  // Options are read at the first showing, not in the constructor.
  QCOMPARE(view->loaded(), false);
  view->show();
  QCOMPARE(view->filter(), QStringLiteral("all"));
  // A missing card_new_only leaves the option on, but a value of the wrong type turns it off. Here
  // the text "true" gives false.
  QCOMPARE(view->newOnly(), false);  // a text is not a bool
  QCOMPARE(view->backup(), true);    // null is on
  QCOMPARE(view->backupFolder(), QStringLiteral("/B"));
  QCOMPARE(view->verify(), QStringLiteral("bytes"));
  QCOMPARE(view->send(), true);

  // The user's choices stay while the page shows, whatever the settings do meanwhile.
  clickToggle(child<QCheckBox>(view.get(), "sendToggle"));
  child<QComboBox>(view.get(), "cardPicker")->setFocus();
  // Moves the picker from CARD1 to EOS_DIGITAL, a choice that differs from the default and can be
  // recognised after the page is hidden and shown.
  QTest::keyClick(child<QComboBox>(view.get(), "cardPicker"), Qt::Key_Down);
  model.setSettings(doc(R"({"card_filter": "raw", "verify": "sha256"})"));
  // Hiding and showing the same object is not a new showing: it must not load the changed settings
  // over the user's choices.
  view->hide();
  view->show();
  QCOMPARE(view->filter(), QStringLiteral("all"));
  QCOMPARE(view->send(), false);
  QCOMPARE(view->card(), QStringLiteral("/Volumes/EOS_DIGITAL"));

  // Shown anew: initial values, the first card and the settings again.
  view = std::make_unique<CardView>(model);
  view->show();
  QCOMPARE(view->filter(), QStringLiteral("raw"));
  QCOMPARE(view->verify(), QStringLiteral("sha256"));
  QCOMPARE(view->send(), true);
  // The newer settings have no backup_folder, so the "/B" of the first view must not come back.
  QCOMPARE(view->backupFolder(), QString());
  QCOMPARE(view->card(), QStringLiteral("/Volumes/CARD1"));

  // A card that appears while the page shows does not fill an empty choice.
  model.setStatus(JSON());
  view = std::make_unique<CardView>(model);
  view->show();
  QCOMPARE(view->card(), QString());
  // The first card is picked only while the page loads its options. A later status fills the list
  // but leaves the choice empty, so Preview stays off until the user picks a card.
  model.setStatus(doc(kTwoCards));
  QCOMPARE(view->card(), QString());
  QVERIFY(!enabled(view.get(), "previewButton"));
}

// Fills the page with its longest likely content: long names and paths, six-digit counts, a result
// and its problem list.
void CardPageTest::readableAtWindowSize() {
  AppModel model;
  model.setStatus(doc(R"js({"catalog": {"name": "Lightroom Catalog"}, "cards": [
      {"name": "EOS_DIGITAL_CARD_WITH_A_VERY_LONG_VOLUME_NAME_FROM_THE_CAMERA_MAKER",
       "path": "/Volumes/EOS_DIGITAL_CARD_WITH_A_VERY_LONG_VOLUME_NAME_FROM_THE_CAMERA_MAKER",
       "files": 123456, "new_files": 98765},
      {"name": "EOS_DIGITAL", "path": "/Volumes/EOS_DIGITAL", "files": 2, "new_files": 2}]})js"));
  model.setSettings(doc(R"js({"backup_folder":
      "/Volumes/Backup Drive With A Long Name/Photo Backups/Camera Cards/From The Studio/2026"})js"));
  // The js delimiter is needed: "(SHA-256 differs)" is followed by a quote, and that pair would
  // end a plain raw string. The numbers agree, since 98765 minus 98763 leaves the 2 files listed
  // as problems.
  model.setCardResult(doc(R"js({"ok": false,
      "message": "Backed up 98763 of 98765 files to /Volumes/Backup Drive With A Long Name/Photo Backups/Camera Cards/From The Studio/2026/2026-12-26 and sent 98763 to Lightroom.",
      "safety": "Do not format the card yet: 2 files were not backed up.", "safe_to_format": false,
      "problems": [{"file": "/Volumes/EOS_DIGITAL_CARD_WITH_A_VERY_LONG_VOLUME_NAME_FROM_THE_CAMERA_MAKER/DCIM/100CANON/IMG_0001.CR3", "reason": "copy did not match the card (SHA-256 differs)"},
                   {"file": "IMG_0002.CR3", "reason": "unreadable"}]})js"));
  checkWindowLayout(model, Page::card, QStringLiteral("card"));
}

// Including the .moc file below gives the linker the meta-object code of a Q_OBJECT class that
// lives in a .cpp file.
QTEST_MAIN(CardPageTest)
#include "pages_card_test.moc"
