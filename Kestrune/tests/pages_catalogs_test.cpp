// The Catalogs page: what it shows for each shape of the catalogs document, and switching
// through the confirmation (always with --yes).
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "core/app_model.hpp"
#include "pages/catalogs_view.hpp"
#include "pages_layout.hpp"
#include "support/fake_helper.hpp"
#include "support/visible_texts.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace {

JSON doc(const QString& text) { return JSON::decodeOrNull(text.toUtf8()); }

const QString kHeader[] = {
    QStringLiteral("Catalogs"),
    QStringLiteral("Photos you send go into whichever catalog Lightroom Classic has open."),
};
const QString kNoRecent =
    QStringLiteral("No recent catalogs found. Open one in Lightroom (File > Open Recent).");

// The current catalog is also the first recent one, so row 0 is marked as current and row 1 is the
// one to switch to. The tags in the second name check that names are shown as plain text.
const QString kTwoRecent = QStringLiteral(R"({
  "current": {"name": "Family", "path": "/Users/me/Pictures/Family/Family.lrcat"},
  "recent": [
    {"name": "Family", "path": "/Users/me/Pictures/Family/Family.lrcat", "exists": true},
    {"name": "Work <b>2024</b>", "path": "/Volumes/Work/Work 2024.lrcat", "exists": true}],
  "missing": []})");

// Returns null when there is no such button, and the tests use that to check that a row has none.
QPushButton* button(QWidget* root, const QString& name) {
  return root->findChild<QPushButton*>(name);
}

}  // namespace

class CatalogsPageTest : public QObject {
  Q_OBJECT

 private slots:
  void texts_data();
  void texts();
  void switchAsksThenRunsWithYes();
  void dismissingTheDialogRunsNothing();
  void rowWithoutPathAsksNothing();
  void busyDisablesSwitch();
  void switchMessageInGood();
  void readableAtWindowSize();
};

// Each row lists the full text of the page from top to bottom: the header, the current catalog,
// then the recent ones with their badge or button.
void CatalogsPageTest::texts_data() {
  QTest::addColumn<QString>("catalogs");
  QTest::addColumn<QStringList>("texts");

  const QStringList header{kHeader[0], kHeader[1]};
  const QStringList currentHeading{QStringLiteral("Current catalog")};
  const QStringList recentHeading{QStringLiteral("Recent catalogs")};
  QTest::newRow("no document") << QString()
                               << header + currentHeading + QStringList{"Unknown"} + recentHeading +
                                      QStringList{kNoRecent};
  // Missing catalogs are only counted, never listed by path. The wording is the same for one as
  // for many.
  QTest::newRow("current null, one missing")
      << R"({"current": null, "recent": [], "missing": ["/gone.lrcat"]})"
      << header + currentHeading + QStringList{"Unknown"} + recentHeading +
             QStringList{kNoRecent,
                         "1 recent catalogs can't be found (moved, renamed, or on a drive that "
                         "isn't plugged in)."};
  QTest::newRow("current first, another to switch to")
      << kTwoRecent
      << header + currentHeading +
             QStringList{"Family", "/Users/me/Pictures/Family/Family.lrcat"} + recentHeading +
             QStringList{"Family", "/Users/me/Pictures/Family/Family.lrcat", "Current",
                         "Work <b>2024</b>", "/Volumes/Work/Work 2024.lrcat", "Switch…"};
  // With no current catalog its path is empty, and so is that of "Loose". The two match, so the
  // row gets the "Current" badge and no button. The name 7 is a number and is shown as text.
  QTest::newRow("no current, row without path is the current one")
      << R"({"recent": [{"name": "Loose"}, {"name": 7, "path": "/x.lrcat"}],
             "missing": ["/a", "/b", "/c"]})"
      << header + currentHeading + QStringList{"Unknown"} + recentHeading +
             QStringList{"Loose", "", "Current", "7", "/x.lrcat", "Switch…",
                         "3 recent catalogs can't be found (moved, renamed, or on a drive that "
                         "isn't plugged in)."};
}

void CatalogsPageTest::texts() {
  QFETCH(QString, catalogs);
  QFETCH(QStringList, texts);

  AppModel model;
  model.setCatalogs(doc(catalogs));
  CatalogsView view(model);
  view.show();
  // The rows may not be there right after show(), so the comparison is retried while events run.
  QTRY_COMPARE(textsOf(&view), texts);
  for (const VisibleText& t : visibleTexts(&view)) {
    // The heading "Current catalog" is a different text, so only the badge is held to this colour.
    if (t.text == QStringLiteral("Current")) QCOMPARE(t.color, vekBrass);
  }
}

void CatalogsPageTest::switchAsksThenRunsWithYes() {
  FakeHelper helper;
  helper.answer(QStringLiteral("switch-catalog"),
                R"({"message": "Lightroom is switching to \"Work\". If it asks to relaunch, click Relaunch."})");
  // A switch is followed by a refresh, which asks for the catalogs again, so this answer has to be
  // ready as well.
  helper.answer(QStringLiteral("catalogs"), kTwoRecent.toUtf8());
  AppModel model;
  model.setCatalogs(doc(kTwoRecent));
  CatalogsView view(model);
  view.show();
  QTRY_VERIFY(button(&view, "switchButton-1"));
  QVERIFY(!button(&view, "switchButton-0"));  // the current catalog's row has no button

  QTest::mouseClick(button(&view, "switchButton-1"), Qt::LeftButton);
  // pending holds the path while the question is open. The click has already returned here, so the
  // dialog must not block the way exec() would.
  QCOMPARE(view.pending(), std::optional<QString>(QStringLiteral("/Volumes/Work/Work 2024.lrcat")));
  auto* box = view.findChild<QMessageBox*>(QStringLiteral("switchConfirmation"));
  QVERIFY(box);
  QCOMPARE(box->informativeText(),
           QStringLiteral("Lightroom Classic keeps one catalog open at a time. If it is running, it "
                          "will ask to relaunch with the other catalog: click Relaunch. Let any "
                          "import in progress finish first."));
  // Asking alone must not start anything; the helper runs only after the confirming click.
  QVERIFY(helper.calls().isEmpty());
  QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("confirmSwitch")), Qt::LeftButton);
  // The pending path is cleared by the click itself, without waiting for the helper's answer.
  QVERIFY(!view.pending());

  QTRY_COMPARE(helper.commandWords(), QStringLiteral("switch-catalog status settings catalogs"));
  // --yes goes along because the user has already confirmed in the dialog.
  QCOMPARE(helper.calls().value(0),
           (QStringList{"switch-catalog", "/Volumes/Work/Work 2024.lrcat", "--yes", "--json"}));
  QTRY_VERIFY(textsOf(&view).contains(
      QStringLiteral("Lightroom is switching to \"Work\". If it asks to relaunch, click Relaunch.")));
}

void CatalogsPageTest::dismissingTheDialogRunsNothing() {
  FakeHelper helper;
  AppModel model;
  model.setCatalogs(doc(kTwoRecent));
  CatalogsView view(model);
  view.show();
  QTRY_VERIFY(button(&view, "switchButton-1"));
  QTest::mouseClick(button(&view, "switchButton-1"), Qt::LeftButton);
  auto* box = view.findChild<QMessageBox*>(QStringLiteral("switchConfirmation"));
  QVERIFY(box);
  // Escape stands for dismissing the question without choosing to switch.
  QTest::keyClick(box, Qt::Key_Escape);
  QTRY_VERIFY(!view.pending());
  // A command starts asynchronously, so the test waits a little before it takes an empty call list
  // as proof.
  QTest::qWait(200);
  QVERIFY(helper.calls().isEmpty());
}

// Here the current catalog has a path, so "Loose" does not match it and does get a Switch button.
// With no path to switch to, clicking it must neither set pending nor open a dialog.
void CatalogsPageTest::rowWithoutPathAsksNothing() {
  AppModel model;
  model.setCatalogs(doc(R"({"current": {"name": "A", "path": "/a.lrcat"},
                            "recent": [{"name": "A", "path": "/a.lrcat"}, {"name": "Loose"}]})"));
  CatalogsView view(model);
  view.show();
  QTRY_VERIFY(button(&view, "switchButton-1"));
  QTest::mouseClick(button(&view, "switchButton-1"), Qt::LeftButton);
  QVERIFY(!view.pending());
  QVERIFY(!view.findChild<QMessageBox*>());
}

void CatalogsPageTest::busyDisablesSwitch() {
  AppModel model;
  model.setCatalogs(doc(kTwoRecent));
  // Busy is set before the view is built, so the row must start out disabled.
  model.setBusy(true);
  CatalogsView view(model);
  view.show();
  QTRY_VERIFY(button(&view, "switchButton-1"));
  QVERIFY(!button(&view, "switchButton-1")->isEnabled());
  model.setBusy(false);
  // The button is looked up again after the change, so the test still holds if the row is rebuilt.
  // There is no retry, so the page has to follow setBusy at once.
  QVERIFY(button(&view, "switchButton-1")->isEnabled());
}

void CatalogsPageTest::switchMessageInGood() {
  AppModel model;
  CatalogsView view(model);
  view.show();
  auto* message = view.findChild<SymbolLabel*>(QStringLiteral("switchMessage"));
  QVERIFY(message);
  // The label exists from the start but stays hidden until there is a message.
  QVERIFY(!message->isVisible());
  model.setSwitchMessage(QStringLiteral("Lightroom Classic is opening \"A\"."));
  QVERIFY(message->isVisible());
  QCOMPARE(message->text(), QStringLiteral("Lightroom Classic is opening \"A\"."));
  QCOMPARE(message->color(), vekGood);
  QCOMPARE(message->symbol(), QStringLiteral("arrow.triangle.2.circlepath"));
}

void CatalogsPageTest::readableAtWindowSize() {
  QString recent;
  // Builds 14 recent entries. The first arg() fills %1, which is empty for entry 0 and a comma for
  // the others, so the joined text is a valid list. The second puts the number into all three
  // places marked %2.
  for (int i = 0; i < 14; ++i) {
    recent += QStringLiteral(R"js(%1{"name": "Client Work %2 With A Rather Long Catalog Name",
        "path": "/Users/photographer/Pictures/Lightroom Catalogs/Clients/Client Work %2 With A Rather Long Catalog Name/Client Work %2 With A Rather Long Catalog Name.lrcat"})js")
                  .arg(i ? "," : "")
                  .arg(i);
  }
  AppModel model;
  // Entry 0 has the same path as the current catalog, so the page has one row marked as current
  // and 13 with a Switch button.
  model.setCatalogs(doc(QStringLiteral(R"js({"current": {"name": "Client Work 0 With A Rather Long Catalog Name",
      "path": "/Users/photographer/Pictures/Lightroom Catalogs/Clients/Client Work 0 With A Rather Long Catalog Name/Client Work 0 With A Rather Long Catalog Name.lrcat"},
      "recent": [%1], "missing": ["/a", "/b"]})js").arg(recent)));
  // The switch message is long as well, so it has to fit above or beside a full list.
  model.setSwitchMessage(QStringLiteral(
      "Lightroom is switching to \"Client Work 3 With A Rather Long Catalog Name\". If it asks to "
      "relaunch, click Relaunch."));
  checkWindowLayout(model, Page::catalogs, QStringLiteral("catalogs"));
}

// The class is declared with Q_OBJECT in this source file, so its .moc output has to be included
// here.
QTEST_MAIN(CatalogsPageTest)
#include "pages_catalogs_test.moc"
