// The Send from Photos page against the fake helper: options loaded from the settings once per
// showing, the exact send-photos vectors of the plan and the send, the Ready and Result panels,
// and the confirmation dialog.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "core/app_model.hpp"
#include "core/fake_platform_services.hpp"
#include "pages/photos_view.hpp"
#include "pages_layout.hpp"
#include "support/fake_helper.hpp"
#include "support/visible_texts.hpp"
#include "support/widgets.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace {

// Drives a PhotosView through its own widgets and checks what it takes from an AppModel and what
// it asks of the helper. Display tests put JSON documents straight into the model and read the
// page back at once, while the send test clicks through plan, confirmation and result and compares
// the argument lists that FakeHelper recorded. Helper answers arrive through the event loop, so
// those checks wait with the QTRY macros. The document and argument builders at the top serve both
// kinds of test.
JSON doc(const char* text) { return JSON::decodeOrNull(QByteArray(text)); }

// With 5 requested and 2 skipped, 3 photos are left to send, the number the button and the counts
// line must show. The note carries markup so that the send test can tell whether the dialog keeps
// the tags as they are.
const char* kPlan5of2 =
    R"({"ok": true, "requested": 5, "skipped_already_sent": 2,
        "destination": {"catalog_note": "Going into the Lightroom catalog: Family <b>2024</b>"},
        "message": "Ready"})";

// The list is taken by value, so the caller's copy stays without the flags. The order matters
// because the recorded calls are compared element by element: --json first, then --progress, which
// the send run has and the plan run does not.
QStringList withJson(QStringList args, bool progress = false) {
  args << QStringLiteral("--json");
  if (progress) args << QStringLiteral("--progress");
  return args;
}

}  // namespace

// QTest runs the private slots as tests, in the order declared here, and takes a slot ending in
// _data as the source of rows for its namesake. A new test has to be declared in this section or
// it will not run.
class PhotosPageTest : public QObject {
  Q_OBJECT

 private slots:
  void optionsComeFromTheSettings_data();
  void optionsComeFromTheSettings();
  void planAndSendVectors_data();
  void planAndSendVectors();
  void readyPanelCounts_data();
  void readyPanelCounts();
  void busyDisablesBothButtons();
  void optionsLoadOncePerShowing();
  void changeCatalogKeepsThePlan();
  void resultPanelShowsReportAndFailures();
  void readableAtWindowSize();
};

// Each row gives a settings document and the four choices the page must derive from it. The
// "stored choices" row is the opposite of the defaults in all four columns, so a page that ignored
// the settings would fail it.
void PhotosPageTest::optionsComeFromTheSettings_data() {
  QTest::addColumn<QString>("settings");
  QTest::addColumn<bool>("originals");
  QTest::addColumn<QString>("pair");
  QTest::addColumn<bool>("metadata");
  QTest::addColumn<bool>("skipSent");

  QTest::newRow("no settings yet") << "" << true << "both" << true << true;
  // This document has none of the option members, so each choice falls back to its default.
  QTest::newRow("error document") << R"({"error": "damaged", "ok": false, "support": null})"
                                  << true << "both" << true << true;
  QTest::newRow("stored choices")
      << R"({"send_originals": false, "pair_policy": "raw-only", "carry_metadata": false,
            "skip_sent": false})"
      << false << "raw-only" << false << false;
  // Null and a wrong type are treated differently. A null member falls back to its default, which
  // gives on for the toggles and "both" for the pair, but the string "true" is not a bool and
  // turns the metadata choice off.
  QTest::newRow("null is on, text is off")
      << R"({"send_originals": null, "pair_policy": null, "carry_metadata": "true",
            "skip_sent": null})"
      << true << "both" << false << true;
}

// Each choice is checked twice, through the page's accessor and through the control, since either
// could be right while the other has gone stale.
void PhotosPageTest::optionsComeFromTheSettings() {
  QFETCH(QString, settings);
  QFETCH(bool, originals);
  QFETCH(QString, pair);
  QFETCH(bool, metadata);
  QFETCH(bool, skipSent);

  AppModel model;
  model.setSettings(JSON::decodeOrNull(settings.toUtf8()));
  PhotosView view(model);
  view.show();

  QCOMPARE(view.originals(), originals);
  QCOMPARE(view.pair(), pair);
  QCOMPARE(view.metadata(), metadata);
  QCOMPARE(view.skipSent(), skipSent);
  // The controls show the same choices.
  auto* version = child<SegmentedPicker>(&view, "versionPicker");
  QCOMPARE(version->value(), originals ? QStringLiteral("originals") : QStringLiteral("edited"));
  QCOMPARE(child<QComboBox>(&view, "pairPicker")->currentData().toString(), pair);
  QCOMPARE(child<QCheckBox>(&view, "metadataToggle")->isChecked(), metadata);
  QCOMPARE(child<QCheckBox>(&view, "skipSentToggle")->isChecked(), skipSent);
}

// Rows describe user actions counted from the defaults, not target states. On is the silent state
// of both toggles: --no-metadata and --resend appear just when the matching toggle has been
// clicked off.
void PhotosPageTest::planAndSendVectors_data() {
  QTest::addColumn<bool>("editedClick");    // click "Edited versions"
  QTest::addColumn<int>("pairDownKeys");    // presses of Down on the pair picker
  QTest::addColumn<bool>("metadataClick");  // click the metadata toggle (turns it off)
  QTest::addColumn<bool>("skipClick");      // click the skip toggle (turns it off)
  QTest::addColumn<QStringList>("args");

  const QString sp = QStringLiteral("send-photos");
  QTest::newRow("defaults") << false << 0 << false << false
                            << QStringList{sp, "--originals", "--pair", "both"};
  // One press of Down moves the pair picker from "both" to "raw-only", and two reach "jpeg-only"
  // in the next row, so these rows also fix the order of the picker's entries.
  QTest::newRow("edited, raw only, everything resent")
      << true << 1 << false << true
      << QStringList{sp, "--edited", "--pair", "raw-only", "--resend"};
  QTest::newRow("jpeg only without metadata")
      << false << 2 << true << false
      << QStringList{sp, "--originals", "--pair", "jpeg-only", "--no-metadata"};
  QTest::newRow("originals, both, no metadata, resend")
      << false << 0 << true << true
      << QStringList{sp, "--originals", "--pair", "both", "--no-metadata", "--resend"};
}

void PhotosPageTest::planAndSendVectors() {
  QFETCH(bool, editedClick);
  QFETCH(int, pairDownKeys);
  QFETCH(bool, metadataClick);
  QFETCH(bool, skipClick);
  QFETCH(QStringList, args);

  FakeHelper helper;
  // Both runs begin with the same command word. The name with --plan answers the check, and the
  // plain name below answers the send.
  helper.setFile(QStringLiteral("send-photos~--plan.json"), kPlan5of2);
  helper.answer(QStringLiteral("send-photos"), R"({"ok": true, "message": "Sent 3 photos."})");
  AppModel model;
  PhotosView view(model);
  view.show();

  // No settings were put in the model, so the page starts from its defaults and each click here
  // turns an option away from them.
  if (editedClick) child<SegmentedPicker>(&view, "versionPicker")->segment("edited")->click();
  auto* pair = child<QComboBox>(&view, "pairPicker");
  for (int i = 0; i < pairDownKeys; ++i) QTest::keyClick(pair, Qt::Key_Down);
  if (metadataClick) clickToggle(child<QCheckBox>(&view, "metadataToggle"));
  if (skipClick) clickToggle(child<QCheckBox>(&view, "skipSentToggle"));

  QTest::mouseClick(child<QPushButton>(&view, "checkButton"), Qt::LeftButton);
  // The plan comes back through the event loop. Once it is in the model, the recorded call must
  // hold the option flags, then --plan, then --json.
  QTRY_VERIFY(!model.photoPlan().isNull());
  QCOMPARE(helper.calls().value(0), withJson(args + QStringList{"--plan"}));

  auto* send = child<QPushButton>(&view, "sendButton");
  QTRY_VERIFY(send->isEnabled());
  QCOMPARE(send->text(), QStringLiteral("Send 3 photos"));
  QTest::mouseClick(send, Qt::LeftButton);
  // The click returns with the dialog still open, so the page must not open it with a blocking
  // exec(), or the test would hang. findChild gives null when there is no dialog, hence the check
  // before box is used.
  auto* box = view.findChild<QMessageBox*>(QStringLiteral("sendConfirmation"));
  QVERIFY(box);
  QVERIFY(view.confirming());
  QCOMPARE(box->informativeText(),
           QStringLiteral("Going into the Lightroom catalog: Family <b>2024</b>\n\nThe photos are "
                          "copied. Nothing changes in Photos."));
  QTest::mouseClick(child<QPushButton>(box, "confirmSend"), Qt::LeftButton);

  QTRY_VERIFY(!model.photoResult().isNull());
  // Five runs in this order: the plan, the send, then the status, settings and catalogs that are
  // read again after a send.
  QTRY_COMPARE(helper.commandWords(), QStringLiteral("send-photos send-photos status settings catalogs"));
  // The send repeats the plan's option flags without --plan and with --progress, so what is sent
  // is what was checked.
  QCOMPARE(helper.calls().value(1), withJson(args, true));
  QTRY_VERIFY(!view.confirming());
}

// The number to send is requested minus already sent, and the button is enabled just when that is
// above zero: 12 - 12 leaves 0 and a disabled button.
void PhotosPageTest::readyPanelCounts_data() {
  QTest::addColumn<QString>("plan");
  QTest::addColumn<QString>("counts");
  QTest::addColumn<QString>("button");
  QTest::addColumn<bool>("enabled");

  QTest::newRow("some to send") << kPlan5of2 << "5 selected · 2 already sent · 3 to send"
                                << "Send 3 photos" << true;
  QTest::newRow("all sent before")
      << R"({"requested": 12, "skipped_already_sent": 12})"
      << "12 selected · 12 already sent · 0 to send" << "Send 0 photos" << false;
  // An empty object is still a plan, unlike null: the panel opens, and the missing counts read as
  // 0.
  QTest::newRow("plan without counts") << "{}" << "0 selected · 0 already sent · 0 to send"
                                       << "Send 0 photos" << false;
}

void PhotosPageTest::readyPanelCounts() {
  QFETCH(QString, plan);
  QFETCH(QString, counts);
  QFETCH(QString, button);
  QFETCH(bool, enabled);

  AppModel model;
  PhotosView view(model);
  view.show();
  QVERIFY(!child<QWidget>(&view, "readyPanel")->isVisible());

  // The setter updates the page before it returns, so the checks below need no waiting.
  model.setPhotoPlan(JSON::decodeOrNull(plan.toUtf8()));
  QVERIFY(child<QWidget>(&view, "readyPanel")->isVisible());
  const QStringList texts = textsOf(&view);
  QVERIFY2(texts.contains(counts), qPrintable(texts.join(" | ")));
  auto* send = child<QPushButton>(&view, "sendButton");
  QCOMPARE(send->text(), button);
  QCOMPARE(send->isEnabled(), enabled);
}

void PhotosPageTest::busyDisablesBothButtons() {
  AppModel model;
  // The plan must leave something to send. With 0 photos the send button would be off whether or
  // not the model is busy.
  model.setPhotoPlan(doc(kPlan5of2));
  PhotosView view(model);
  view.show();
  auto* check = child<QPushButton>(&view, "checkButton");
  auto* send = child<QPushButton>(&view, "sendButton");
  QVERIFY(check->isEnabled() && send->isEnabled());
  model.setBusy(true);
  QVERIFY(!check->isEnabled());
  QVERIFY(!send->isEnabled());
  model.setBusy(false);
  QVERIFY(check->isEnabled() && send->isEnabled());
}

// The choices belong to one view object: hiding and showing it again keeps them, and only a new
// view reads the settings again.
void PhotosPageTest::optionsLoadOncePerShowing() {
  AppModel model;
  model.setSettings(doc(R"({"skip_sent": false, "pair_policy": "jpeg-only"})"));
  auto view = std::make_unique<PhotosView>(model);
  view->show();
  QCOMPARE(view->skipSent(), false);

  // A refresh while the page shows leaves the page's choices alone, and so does a user's change.
  clickToggle(child<QCheckBox>(view.get(), "skipSentToggle"));
  // The pair policy differs from the first document and skip_sent differs from the user's click,
  // so a reload would show in both checks below.
  model.setSettings(doc(R"({"skip_sent": false, "pair_policy": "raw-only"})"));
  view->hide();
  view->show();
  QCOMPARE(view->skipSent(), true);
  QCOMPARE(view->pair(), QStringLiteral("jpeg-only"));

  // Shown anew, the page starts over from the settings.
  view = std::make_unique<PhotosView>(model);
  view->show();
  QCOMPARE(view->skipSent(), false);
  QCOMPARE(view->pair(), QStringLiteral("raw-only"));
}

// Leaving the dialog for the catalogs page closes the confirmation but must not drop the plan.
void PhotosPageTest::changeCatalogKeepsThePlan() {
  AppModel model;
  model.setPhotoPlan(doc(kPlan5of2));
  PhotosView view(model);
  view.show();
  QTest::mouseClick(child<QPushButton>(&view, "sendButton"), Qt::LeftButton);
  auto* box = view.findChild<QMessageBox*>(QStringLiteral("sendConfirmation"));
  QVERIFY(box);
  QTest::mouseClick(child<QPushButton>(box, "changeCatalog"), Qt::LeftButton);
  QTRY_COMPARE(model.page(), Page(Page::catalogs));
  QVERIFY(!model.photoPlan().isNull());
  QTRY_VERIFY(!view.confirming());
}

void PhotosPageTest::resultPanelShowsReportAndFailures() {
  AppModel model;
  PhotosView view(model);
  view.show();
  QVERIFY(!child<QWidget>(&view, "resultPanel")->isVisible());
  model.setPhotoResult(doc(R"({"ok": false, "message": "Sent 1 of 2 photos.",
                               "failed": [{"name": "IMG_7.HEIC", "reason": "export failed"}]})"));
  QVERIFY(child<QWidget>(&view, "resultPanel")->isVisible());

  // Rows added to a shown widget appear on the next turn of the event loop.
  QTRY_VERIFY(textsOf(&view).contains(QStringLiteral("Not sent:")));
  // Without this flag the loop would pass even if the message never appeared. The colour is the
  // warning one because the document says "ok": false.
  bool sawMessage = false;
  for (const VisibleText& t : visibleTexts(&view)) {
    if (t.text == QStringLiteral("Sent 1 of 2 photos.")) {
      sawMessage = true;
      QCOMPARE(t.color, vekWarn);
    }
  }
  QVERIFY(sawMessage);
  const QStringList texts = textsOf(&view);
  QVERIFY(texts.contains(QStringLiteral("Not sent:")));
  QVERIFY(texts.contains(QStringLiteral("• IMG_7.HEIC: export failed")));
  // The hint about Lightroom is shown even though the send partly failed.
  QVERIFY(texts.contains(QStringLiteral(
      "In Lightroom they appear in a minute or two, in the destination folder set in Auto Import "
      "Settings.")));
}

// Plan and result are both set, so the two panels have to fit together. The numbers agree: 1234 -
// 34 = 1200, the total in the result message.
void PhotosPageTest::readableAtWindowSize() {
  AppModel model;
  model.setStatus(doc(R"js({"catalog": {"name": "Lightroom Catalog With A Long Name For The Studio 2026"}})js"));
  model.setPhotoPlan(doc(R"js({"requested": 1234, "skipped_already_sent": 34,
      "destination": {"catalog_note": "Going into the Lightroom catalog: Lightroom Catalog With A Long Name For The Studio 2026"}})js"));
  // The js delimiter is needed here: the text contains a closing parenthesis followed by a quote,
  // which would end a plain raw string early.
  model.setPhotoResult(doc(R"js({"ok": false, "message": "Sent 1198 of 1200 photos (2400 files) to the Auto Import folder. 2 photos could not be exported from Photos.",
      "failed": [{"name": "IMG_20261226_123456_A_VERY_LONG_FILE_NAME_FROM_A_PHONE.HEIC", "reason": "Photos could not export the original (it may only be in iCloud)"},
                 {"name": "IMG_2.HEIC", "reason": "export failed"}]})js"));
  checkWindowLayout(model, Page::photos, QStringLiteral("photos"));
}

// The class is defined in this source file, so its moc output has to be included below it for the
// Q_OBJECT code to link.
QTEST_MAIN(PhotosPageTest)
#include "pages_photos_test.moc"
