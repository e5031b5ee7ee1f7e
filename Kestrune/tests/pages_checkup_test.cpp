// The Lightroom Checkup page and its Dashboard banner, built from report documents set on the
// model directly; fixes and checkups run against the fake helper, whose call log the tests
// read.
#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

#include "core/app_model.hpp"
#include "pages/checkup_view.hpp"
#include "support/documents.hpp"
#include "support/fake_helper.hpp"
#include "support/visible_texts.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace {

// A report with the members the page reads, the findings and tips given as JSON text.
JSON report(const QString& findings = QStringLiteral("[]"),
            const QString& tips = QStringLiteral("[]"), const QString& extra = QString()) {
  // The three-argument arg() fills all the places in one pass, so a "%1" inside the findings or
  // tips is left alone. A non-empty extra gets its own comma and lands last in the object. Tests
  // use it to repeat a member such as "lightroom" or "summary", and count on the later one winning
  // when the text is parsed.
  const QString text =
      QStringLiteral(R"({"summary": {"problems": 0, "warnings": 0, "headline": "All clear."},
        "checked_at": "2026-01-02 10:30", "lightroom": {"running": false},
        "privacy": "Checked on this Mac only.", "findings": %1, "tips": %2 %3})")
          .arg(findings, tips, extra.isEmpty() ? QString() : QStringLiteral(", ") + extra);
  return fixture(text);
}

// Texts under root in the order textsOf gives them, with the invisible break marks taken out so
// that expected texts can be written plainly. Empty texts keep their place, so tests may address a
// text by its index.
QStringList texts(QWidget* root) {
  QStringList out;
  for (const QString& t : textsOf(root)) out << withoutBreakMarks(t);
  return out;
}

// isVisibleTo() asks whether a card would show if the page were shown, so this also works in the
// tests that never call show().
QList<QWidget*> cards(QWidget* page) {
  QList<QWidget*> out;
  for (auto* w : page->findChildren<QWidget*>(QStringLiteral("findingCard")))
    if (w->isVisibleTo(page)) out << w;
  return out;
}

// The fake helper's runs so far, each its arguments joined by spaces.
QStringList runs(const FakeHelper& helper) {
  // The log is read afresh at each call, so QTRY_COMPARE can poll this while the helper's runs are
  // still coming in.
  QStringList out;
  for (const QStringList& args : helper.calls()) out << args.join(QLatin1Char(' '));
  return out;
}

// Gives null when no button has that name. Tests that expect a button to be absent rely on this;
// the others use the result directly.
QPushButton* button(QWidget* root, const QString& name) {
  return root->findChild<QPushButton*>(name);
}

// A widget without an opacity effect counts as fully opaque: graphicsEffect() gives null, the cast
// passes null on, and the result is 1.0.
double opacityOf(QWidget* w) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
  return effect ? effect->opacity() : 1.0;
}

}  // namespace

// Qt Test runs each private slot as a test, once for every row of the slot with the same name plus
// _data. Each test builds its own model, so no report carries over. Where a FakeHelper is used it
// is declared before the model, so it is in place when the model is built and is destroyed after
// it.
class CheckupPageTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before the first test, so the pages, banners and palettes compared below are built
  // with the app's appearance already applied.
  void initTestCase() { applyAppearance(*qApp); }

  void levelStyles_data() {
    // The level is optional so that a missing word and an empty one are separate rows. Both must
    // end up with the neutral look of "info".
    QTest::addColumn<std::optional<QString>>("level");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("icon");
    const QColor other = withOpacity(vekCharcoal, 0.7);
    using L = std::optional<QString>;
    QTest::newRow("problem") << L(u"problem"_qs) << vekBad << u"exclamationmark.octagon.fill"_qs;
    QTest::newRow("warning") << L(u"warning"_qs) << vekWarn << u"exclamationmark.triangle.fill"_qs;
    QTest::newRow("ok") << L(u"ok"_qs) << vekGood << u"checkmark.circle.fill"_qs;
    QTest::newRow("info") << L(u"info"_qs) << other << u"info.circle.fill"_qs;
    // Levels are matched with case: "Problem" is an unknown word and falls back to the neutral
    // look, not to the red of "problem".
    QTest::newRow("capitals are another word") << L(u"Problem"_qs) << other << u"info.circle.fill"_qs;
    QTest::newRow("empty word") << L(u""_qs) << other << u"info.circle.fill"_qs;
    QTest::newRow("no word") << L() << other << u"info.circle.fill"_qs;
  }
  void levelStyles() {
    QFETCH(std::optional<QString>, level);
    QFETCH(QColor, color);
    QFETCH(QString, icon);
    QCOMPARE(levelColor(level), color);
    QCOMPARE(levelIcon(level), icon);
  }

  void summaryLevelFromCounts_data() {
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("level");
    // Any problem outranks any number of warnings: 2 problems and 5 warnings give "problem".
    QTest::newRow("problems win") << R"({"problems": 2, "warnings": 5})" << "problem";
    QTest::newRow("a warning") << R"({"problems": 0, "warnings": 1})" << "warning";
    QTest::newRow("nothing counted") << R"({"problems": 0, "warnings": 0})" << "ok";
    // Only numbers count. The text "2" and the bool true are treated as zero, so neither raises
    // the level.
    QTest::newRow("counts as texts") << R"({"problems": "2", "warnings": "1"})" << "ok";
    QTest::newRow("counts as bools") << R"({"problems": true, "warnings": true})" << "ok";
    // A count has to reach one: 0.7 problems is still "ok", while 1.5 in the next row is a
    // problem.
    QTest::newRow("a fraction below one") << R"({"problems": 0.7, "warnings": 0})" << "ok";
    QTest::newRow("a fraction above one") << R"({"problems": 1.5})" << "problem";
    // A number too large for a 64-bit integer must still read as a positive count, not wrap round
    // or fall back to zero.
    QTest::newRow("far beyond 64 bits") << R"({"problems": 1e300})" << "problem";
    // A negative count is no problem, and it doesn't hide the warnings either: -3 problems and 1
    // warning give "warning".
    QTest::newRow("negative") << R"({"problems": -3, "warnings": 1})" << "warning";
    QTest::newRow("summary missing") << "null" << "ok";
    QTest::newRow("summary an array") << "[1, 2]" << "ok";
  }
  void summaryLevelFromCounts() {
    QFETCH(QString, summary);
    QFETCH(QString, level);
    const JSON r = fixture(QStringLiteral(R"({"summary": %1})").arg(summary));
    QCOMPARE(summaryLevel(r), level);
    // Reports that are no object at all, one default-made and one an array, also give "ok" rather
    // than failing.
    QCOMPARE(summaryLevel(JSON()), u"ok"_qs);
    QCOMPARE(summaryLevel(fixture("[]")), u"ok"_qs);
  }

  // Texts that must never widen a column get invisible break marks only inside pieces too
  // long for a line; the marks never split a character and come out again exactly.
  void breakMarks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("marked");
    QTest::newRow("short words") << "Plenty of room on your main drive" << false;
    // What matters is the length of each piece, not of the whole text. The slashes and the space
    // divide this path into short pieces, the longest being "Clients-2024" with 12 characters, so
    // no marks go in.
    QTest::newRow("a path of short folders")
        << "/Users/someone/Pictures/Lightroom Catalogs/Clients-2024/Master.lrcat" << false;
    QTest::newRow("a long name") << "Wedding_Photography_Clients_2019_2020_Master" << true;
    // One folder name of 35 characters is enough to bring marks into the path, though the folders
    // around it are short.
    QTest::newRow("a long folder in a path") << "/Users/a/Clients_2024_Weddings_And_Portraits/x"
                                              << true;
    // Holds combining accents, which belong to the letter before them, and an emoji stored as two
    // UTF-16 units. A mark in the middle of either would break the character, which the loop in
    // breakMarks looks for.
    QTest::newRow("accents and emoji") << u"Cafe\u0301_Photographie_Mariage_E\u0301te\u0301_2024_\U0001F4F7_Archive\u0301"_qs
                                       << true;
    QTest::newRow("empty") << "" << false;
  }
  void breakMarks() {
    QFETCH(QString, text);
    QFETCH(bool, marked);
    const QString shown = wrapAnywhere(text);
    QCOMPARE(shown != text, marked);
    // The round trip must be exact, since tests and copying both depend on getting the original
    // text back.
    QCOMPARE(withoutBreakMarks(shown), text);
    // Looks at every zero-width space in the result. None may be the first or last character,
    // follow the first half of a surrogate pair, or stand before a combining accent.
    for (qsizetype i = 0; i < shown.size(); ++i) {
      if (shown.at(i) != QChar(0x200B)) continue;
      QVERIFY(i > 0 && !shown.at(i - 1).isHighSurrogate());
      QVERIFY(i + 1 < shown.size() && shown.at(i + 1).category() != QChar::Mark_NonSpacing);
    }
  }

  // The header row in its four states, on the page and in the banner.
  void headerStates_data() {
    QTest::addColumn<bool>("hasReport");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("pageState");
    QTest::addColumn<QString>("pageButton");
    QTest::addColumn<QString>("bannerState");
    QTest::addColumn<QString>("bannerButton");
    QTest::newRow("never run") << false << false << "Click Run checkup to start." << "Run checkup"
                               << "Not checked yet." << "Run checkup";
    // The button keeps the words "Run checkup" during the first run; it changes to "Check again"
    // once there is a report, not when a run starts.
    QTest::newRow("first run") << false << true << "Checking…" << "Run checkup"
                               << "Checking Lightroom's setup…" << "Run checkup";
    QTest::newRow("a report") << true << false << "Two problems." << "Check again"
                              << "Two problems." << "Open checkup";
    // A new run leaves the old headline in place on both the page and the banner, so the user
    // doesn't lose the last result while waiting.
    QTest::newRow("running again") << true << true << "Two problems." << "Check again"
                                   << "Two problems." << "Open checkup";
  }
  void headerStates() {
    QFETCH(bool, hasReport);
    QFETCH(bool, running);
    QFETCH(QString, pageState);
    QFETCH(QString, pageButton);
    QFETCH(QString, bannerState);
    QFETCH(QString, bannerButton);
    AppModel model;
    if (hasReport)
      model.setCheckup(fixture(R"({"summary": {"problems": 2, "warnings": 5,
                                           "headline": "Two problems."}})"));
    model.setCheckupRunning(running);
    CheckupView page(model);
    CheckupBanner banner(model);

    // The state line is the third text on the page and the button the fourth. The first two are
    // there in all four states, so these indexes hold with and without a report.
    const QStringList shown = texts(&page);
    QCOMPARE(shown.at(2), pageState);
    QCOMPARE(shown.at(3), pageButton);
    // The button is disabled during a run, so a click can't start a second checkup on top of the
    // first.
    QCOMPARE(button(&page, u"runCheckupButton"_qs)->isEnabled(), !running);
    QCOMPARE(page.findChild<QProgressBar*>(u"checkupSpinner"_qs)->isVisibleTo(&page), running);
    // Without a report nothing else shows: no machine line, cards, panels or privacy note.
    if (!hasReport) QCOMPARE(shown.size(), 4);

    const QStringList inBanner = texts(&banner);
    QCOMPARE(inBanner, (QStringList{u"Lightroom health"_qs, bannerState, bannerButton}));
    // The banner has no progress bar even while a checkup runs; its wording alone tells of the
    // first run.
    QVERIFY(banner.findChildren<QProgressBar*>().isEmpty());

    // With 2 problems and 5 warnings the summary level is "problem", so the headline takes that
    // level's colour and icon on the page and its colour in the banner.
    if (hasReport) {
      auto* headline = page.findChild<SymbolLabel*>(u"checkupHeadline"_qs);
      QCOMPARE(headline->color(), vekBad);
      QCOMPARE(headline->symbol(), u"exclamationmark.octagon.fill"_qs);
      QCOMPARE(headline->textLabel()->font().weight(), QFont::DemiBold);
      for (const VisibleText& t : visibleTexts(&banner))
        if (t.text == u"Two problems."_qs) QCOMPARE(t.color, vekBad);
    }
  }

  void findingsSplitIntoCardsAndLooksGood_data() {
    QTest::addColumn<QString>("findings");
    QTest::addColumn<QStringList>("cardTitles");
    QTest::addColumn<QStringList>("okTitles");
    // Anything that isn't exactly "ok" becomes a card, in report order. The bare number 7 still
    // gets one, with an empty title, and "OK" in capitals is a card too. Only O1 and O2 go to the
    // other panel.
    QTest::newRow("mixed") << R"([{"level": "problem", "title": "P"}, {"level": "ok", "title": "O1"},
        {"level": "info", "title": "I"}, {"title": "No level"}, 7, {"level": "OK", "title": "Caps"},
        {"level": "ok", "title": "O2"}])"
                           << QStringList{"P", "I", "No level", "", "Caps"}
                           << QStringList{"O1", "O2"};
    QTest::newRow("all ok") << R"([{"level": "ok", "title": "A"}, {"level": "ok", "title": "B"}])"
                            << QStringList{} << QStringList{"A", "B"};
    QTest::newRow("none ok") << R"([{"level": "warning", "title": "W"}])" << QStringList{"W"}
                             << QStringList{};
    // A findings member of the wrong type counts as an empty list: no cards, no panel and no
    // failure.
    QTest::newRow("findings not a list") << R"({"level": "problem"})" << QStringList{}
                                         << QStringList{};
  }
  void findingsSplitIntoCardsAndLooksGood() {
    QFETCH(QString, findings);
    QFETCH(QStringList, cardTitles);
    QFETCH(QStringList, okTitles);
    AppModel model;
    model.setCheckup(report(findings));
    CheckupView page(model);

    QStringList titles;
    // The title is the first text in a card. value(0) gives an empty string rather than asserting
    // if a card had no texts.
    for (QWidget* card : cards(&page)) titles << texts(card).value(0);
    QCOMPARE(titles, cardTitles);

    auto* looksGood = page.findChild<Panel*>(u"looksGood"_qs);
    // The panel exists only when there is at least one "ok" finding; it isn't left standing empty.
    QCOMPARE(looksGood != nullptr, !okTitles.isEmpty());
    if (looksGood) {
      QStringList rows = texts(looksGood);
      QCOMPARE(rows.takeFirst(), u"Looks good"_qs);
      QStringList okShown;
      // Below the heading each finding takes two texts, its title and its detail, and a missing
      // detail still holds its place as an empty text. For O1 and O2 the rows are O1, "", O2, "",
      // so steps of two pick out the titles.
      for (int i = 0; i < rows.size(); i += 2) okShown << rows.at(i);
      QCOMPARE(okShown, okTitles);
    }
  }

  // The second finding has no level at all and must look just like the "info" one, in box, icon
  // and colour.
  void cardOfAnInfoFinding() {
    AppModel model;
    model.setCheckup(report(R"([{"level": "info", "title": "Cache is small", "detail": "D.",
        "fix": "Raise it.", "actions": []}, {"title": "Nameless"}])"));
    CheckupView page(model);
    const auto found = cards(&page);
    QCOMPARE(found.size(), 2);
    const QColor charcoal70 = withOpacity(vekCharcoal, 0.7);
    for (QWidget* card : found) {
      auto* box = qobject_cast<TintedBox*>(card);
      QCOMPARE(box->tint(), charcoal70);
      // The box is filled with the tint at 8% of the tint's own alpha, so an alpha of 0.7 becomes
      // about 0.056. The tolerance allows for the rounding in stored colours.
      QVERIFY(qAbs(box->fill().alphaF() - charcoal70.alphaF() * 0.08f) < 0.001f);
      auto* title = card->findChild<GlyphLabel*>();
      QCOMPARE(title->symbol(), u"info.circle.fill"_qs);
      QCOMPARE(title->color(), charcoal70);
    }
    // "How to fix: " is a text of its own in front of the fix, and both go when there is no fix,
    // as the second card shows.
    QCOMPARE(texts(found[0]), (QStringList{"Cache is small", "D.", "How to fix: ", "Raise it."}));
    // No detail, no fix, no actions: the detail line stays, empty.
    QCOMPARE(texts(found[1]), (QStringList{"Nameless", ""}));
  }

  // The detail and the fix can be selected and copied: they turn selectable as soon as the
  // pointer is over them.
  void detailAndFixSelectable() {
    AppModel model;
    model.setCheckup(report(R"([{"level": "warning", "title": "T", "detail": "D", "fix": "F"}])"));
    CheckupView page(model);
    const QList<VisibleText> shown = visibleTexts(cards(&page).value(0));
    QCOMPARE(shown.size(), 4);  // title, detail, "How to fix: ", fix
    for (int i : {1, 3}) {
      auto* label = qobject_cast<QLabel*>(shown[i].widget.data());
      // The enter event is made by hand because no real pointer is involved. sendEvent() delivers
      // it before returning, so the flags can be checked straight away.
      QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
      QApplication::sendEvent(label, &enter);
      QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
      // Links must stay off while selection is on, so text from the report can be copied but can't
      // act as a link.
      QVERIFY(!(label->textInteractionFlags() & Qt::LinksAccessibleByMouse));
    }
  }

  void tipsRelevantFirst() {
    AppModel model;
    // Only a real true counts as relevant: D lacks the member and E has the text "true", so both
    // stay with A. Each group keeps the report's order, which gives B, C and then A, D, E.
    model.setCheckup(report("[]", R"([{"title": "A", "detail": "a", "relevant": false},
        {"title": "B", "detail": "b", "relevant": true}, {"title": "C", "detail": "c", "relevant": true},
        {"title": "D", "detail": "d"}, {"title": "E", "detail": "e", "relevant": "true"}])"));
    CheckupView page(model);
    auto* tips = page.findChild<Panel*>(u"tips"_qs);
    QVERIFY(tips);
    QCOMPARE(texts(tips), (QStringList{"Tips for big import and editing sessions", "B",
                                       "Worth doing now", "b", "C", "Worth doing now", "c", "A",
                                       "a", "D", "d", "E", "e"}));
    for (const VisibleText& t : visibleTexts(tips))
      if (t.text == u"Worth doing now"_qs) QCOMPARE(t.color, vekBrass);

    // A report without tips has no tips panel.
    model.setCheckup(report());
    // Polled because the old panel need not be gone the moment setCheckup returns; the retries let
    // pending events run.
    QTRY_VERIFY(!page.findChild<Panel*>(u"tips"_qs));
  }

  void actionButtonsAndHint_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("needsClosed");
    QTest::addColumn<bool>("lightroomRunning");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<bool>("hint");
    // A trash action that needs Lightroom closed is disabled and dimmed to half while Lightroom
    // runs, and the hint tells the user why.
    QTest::newRow("trash, Lightroom open") << "trash" << true << true << false << 0.5 << true;
    QTest::newRow("trash, Lightroom closed") << "trash" << true << false << true << 1.0 << false;
    QTest::newRow("trash that may run with Lightroom open")
        << "trash" << false << true << true << 1.0 << false;
    // A reveal action stays usable with Lightroom open, even when it asks for it to be closed. The
    // hint depends on needs_lightroom_closed and the running state, not on the kind.
    QTest::newRow("reveal, Lightroom open") << "reveal" << true << true << true << 1.0 << true;
    QTest::newRow("reveal, Lightroom closed") << "reveal" << true << false << true << 1.0 << false;
    // An action without a kind behaves like a reveal: enabled, fully opaque and without the brass
    // look.
    QTest::newRow("no kind, Lightroom open") << "" << true << true << true << 1.0 << true;
  }
  void actionButtonsAndHint() {
    QFETCH(QString, kind);
    QFETCH(bool, needsClosed);
    QFETCH(bool, lightroomRunning);
    QFETCH(bool, enabled);
    QFETCH(double, opacity);
    QFETCH(bool, hint);
    // For the row without a kind the whole member is left out, comma included, so the test covers
    // a missing member and not an empty text.
    const QString action =
        QStringLiteral(R"([{"level": "warning", "title": "T", "actions": [{"id": "fix-it",
          "label": "Do it", %1 "needs_lightroom_closed": %2}]}])")
            .arg(kind.isEmpty() ? QString() : QStringLiteral("\"kind\": \"%1\",").arg(kind),
                 needsClosed ? u"true"_qs : u"false"_qs);
    AppModel model;
    // The "lightroom" member passed here comes after the one report() writes itself, so it sets
    // the running state the page sees.
    model.setCheckup(report(action, "[]",
                            QStringLiteral(R"("lightroom": {"running": %1})")
                                .arg(lightroomRunning ? u"true"_qs : u"false"_qs)));
    CheckupView page(model);
    auto* b = button(&page, u"action-fix-it"_qs);
    QVERIFY(b);
    QCOMPARE(b->isEnabled(), enabled);
    QCOMPARE(opacityOf(b), opacity);
    QCOMPARE(texts(&page).contains(u"Quit Lightroom first."_qs), hint);
    // Only trash buttons take the brass look.
    QCOMPARE(b->palette().color(QPalette::Active, QPalette::ButtonText) == vekCream,
             kind == u"trash"_qs);
  }

  // An action without a title gets no button (it would be an empty box); its titled sibling
  // keeps its own.
  void noButtonWithoutALabel_data() {
    // Each value carries its own trailing comma, so the empty one removes the member and the JSON
    // stays valid.
    QTest::addColumn<QString>("labelMember");
    QTest::newRow("missing") << "";
    QTest::newRow("empty") << R"("label": "",)";
    QTest::newRow("only spaces") << R"("label": "   ",)";
    QTest::newRow("null") << R"("label": null,)";
  }
  void noButtonWithoutALabel() {
    QFETCH(QString, labelMember);
    AppModel model;
    // Lightroom is running and the untitled trash action needs it closed, so the hint would appear
    // if that action were still counted after losing its button.
    model.setCheckup(report(QStringLiteral(R"([
        {"level": "warning", "title": "A", "actions": [
          {"id": "untitled", %1 "kind": "trash", "needs_lightroom_closed": true}]},
        {"level": "warning", "title": "B", "actions": [
          {"id": "untitled-too", %1 "kind": "reveal"},
          {"id": "reveal-catalog", "label": "Show Catalog", "kind": "reveal"}]}])")
                                .arg(labelMember),
                            "[]", R"("lightroom": {"running": true})"));
    CheckupView page(model);
    QVERIFY(!button(&page, u"action-untitled"_qs));
    QVERIFY(!button(&page, u"action-untitled-too"_qs));
    QVERIFY(button(&page, u"action-reveal-catalog"_qs));
    // Counts by the name prefix, so an untitled button that turned up under some other action name
    // would be caught as well.
    QCOMPARE(page.findChildren<QPushButton*>(QRegularExpression(u"^action-"_qs)).size(), 1);
    // The hint belongs to a button that needs Lightroom closed; there is none.
    QVERIFY(!texts(&page).contains(u"Quit Lightroom first."_qs));
  }

  void revealRunsAtOnceTrashAsksFirst() {
    FakeHelper helper;
    // The fake helper answers the fix run from doctor-fix.json and the checkup that follows from
    // doctor.json.
    helper.setFile(u"doctor-fix.json"_qs, R"({"ok": true, "message": "Shown in Finder."})");
    helper.setFile(u"doctor.json"_qs, R"({"summary": {"headline": "Rechecked."}})");
    AppModel model;
    model.setCheckup(report(R"([{"level": "problem", "title": "T", "actions": [
        {"id": "reveal-catalog", "label": "Show Catalog", "kind": "reveal"},
        {"id": "clear-acr-cache", "label": "Empty Cache", "kind": "trash",
         "confirm": "Move the cache to the Trash?"}]}])"));
    CheckupView page(model);

    // Only the reveal button is clicked here; the trash action's question is followed through in
    // trashDialog.
    QTest::mouseClick(button(&page, u"action-reveal-catalog"_qs), Qt::LeftButton);
    QVERIFY(page.findChildren<QMessageBox*>().isEmpty());
    // A finished fix is followed by a new checkup, so the page shows the state after the fix. A
    // reveal is run without --yes, which trashDialog expects for a confirmed trash action.
    QTRY_COMPARE(runs(helper), (QStringList{"doctor --fix reveal-catalog --json", "doctor --json"}));
    QTRY_COMPARE(model.checkupMessage(), std::optional<QString>(u"Shown in Finder."_qs));
    // Waits for the second checkup to end before looking at the label, which shows that the fix's
    // message outlasts the new report.
    QTRY_VERIFY(!model.checkupRunning());
    auto* message = page.findChild<SymbolLabel*>(u"checkupMessage"_qs);
    QVERIFY(message->isVisibleTo(&page));
    QCOMPARE(message->text(), u"Shown in Finder."_qs);
    QCOMPARE(message->color(), vekGood);
  }

  void trashDialog_data() {
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("labelMember");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<QStringList>("calls");
    // Confirming passes --yes to the helper and then checks again. In the next row cancelling must
    // lead to no run at all.
    QTest::newRow("confirmed") << true << R"("label": "Empty Cache",)" << "Empty Cache"
                               << "Empty Cache"
                               << QStringList{"doctor --fix clear-acr-cache --yes --json",
                                              "doctor --json"};
    QTest::newRow("cancelled") << false << R"("label": "Empty Cache",)" << "Empty Cache"
                               << "Empty Cache" << QStringList{};
  }
  void trashDialog() {
    QFETCH(bool, confirm);
    QFETCH(QString, labelMember);
    QFETCH(QString, title);
    QFETCH(QString, buttonText);
    QFETCH(QStringList, calls);
    FakeHelper helper;
    helper.setFile(u"doctor-fix.json"_qs, R"({"ok": true, "message": "Moved to the Trash."})");
    helper.setFile(u"doctor.json"_qs, R"({"summary": {"headline": "Rechecked."}})");
    AppModel model;
    // The question contains markup on purpose: the dialog has to show the tags as typed.
    model.setCheckup(report(QStringLiteral(R"([{"level": "warning", "title": "T", "actions": [
        {"id": "clear-acr-cache", %1 "kind": "trash", "confirm": "Move <b>it</b> to the Trash?"}]}])")
                                .arg(labelMember)));
    CheckupView page(model);
    // The model already has a report, so showing the page starts no checkup and the call log stays
    // empty until the dialog is answered.
    page.show();
    QTest::mouseClick(button(&page, u"action-clear-acr-cache"_qs), Qt::LeftButton);

    // The dialog has to open without blocking. A nested exec() would keep control until it was
    // answered, and the test would never reach the lines that answer it.
    QMessageBox* box = nullptr;
    QTRY_VERIFY((box = page.findChild<QMessageBox*>(u"confirmDialog"_qs)) && box->isVisible());
    // pending() holds the action for as long as the question is open, and either answer clears it
    // again.
    QVERIFY(page.pending().has_value());
    QCOMPARE(box->windowTitle(), title);
    QCOMPARE(box->text(), u"Move <b>it</b> to the Trash?"_qs);
    QCOMPARE(box->textFormat(), Qt::PlainText);
    auto* go = box->findChild<QPushButton*>(u"confirmButton"_qs);
    QCOMPARE(go->text(), buttonText);
    QTest::qWait(100);
    QVERIFY(runs(helper).isEmpty());  // nothing runs before the answer

    if (confirm)
      QTest::mouseClick(go, Qt::LeftButton);
    else
      QTest::keyClick(box, Qt::Key_Escape);
    QTRY_VERIFY(!page.pending().has_value());
    QTRY_COMPARE(runs(helper), calls);
    // An empty list matches at the first try, before a wrongly started run could show up in the
    // log. The wait and second look give such a run time to appear.
    if (!confirm) {
      QTest::qWait(200);
      QVERIFY(runs(helper).isEmpty());
    }
  }

  void machineLine_data() {
    QTest::addColumn<QString>("members");
    QTest::addColumn<QString>("line");
    // The machine parts are joined by a dot with single spaces, while the time is set off by a dot
    // with double spaces.
    QTest::newRow("everything, Lightroom open")
        << R"("machine": {"chip": "Apple M2", "ram": "16 GB", "macos": "15.2"},
              "lightroom": {"version": "14.1", "running": true})"
        << "Apple M2 · 16 GB memory · macOS 15.2 · Lightroom Classic 14.1 (open)  ·  checked T";
    // Missing parts take their separator with them: without memory and macOS the chip is followed
    // directly by Lightroom.
    QTest::newRow("Lightroom not running")
        << R"("machine": {"chip": "Apple M2"}, "lightroom": {"version": "14.1", "running": false})"
        << "Apple M2 · Lightroom Classic 14.1 (not open)  ·  checked T";
    QTest::newRow("running flag missing")
        << R"("lightroom": {"version": "14.1"})" << "Lightroom Classic 14.1 (not open)  ·  checked T";
    // The version may be a number and shows as "14", but the running flag must be a real true; the
    // text "true" reads as not open.
    QTest::newRow("running as a text")
        << R"("lightroom": {"version": 14, "running": "true"})"
        << "Lightroom Classic 14 (not open)  ·  checked T";
    // Without a version the whole Lightroom part is dropped, even though the running flag is set.
    QTest::newRow("no Lightroom version")
        << R"("machine": {"ram": "8 GB", "macos": "14.0"}, "lightroom": {"running": true})"
        << "8 GB memory · macOS 14.0  ·  checked T";
    QTest::newRow("machine not an object")
        << R"("machine": ["Apple M2"], "lightroom": null)" << "  ·  checked T";
    // This row repeats "checked_at" after the "T" that the test puts in front. The later null
    // wins, which leaves the time empty.
    QTest::newRow("every part missing, no time") << R"("checked_at": null)" << "  ·  checked ";
  }
  void machineLine() {
    QFETCH(QString, members);
    QFETCH(QString, line);
    AppModel model;
    const QString text = QStringLiteral(R"({"checked_at": "T", %1})").arg(members);
    model.setCheckup(fixture(text));
    CheckupView page(model);
    auto* label = page.findChild<QLabel*>(u"machineLine"_qs);
    // The line is shown for any report, even when no part of it could be filled.
    QVERIFY(label->isVisibleTo(&page));
    QCOMPARE(withoutBreakMarks(label->text()), line);
  }

  void privacyNote_data() {
    QTest::addColumn<QString>("members");
    QTest::addColumn<QString>("note");
    // The fixed sentences begin with a space that joins them to the report's own text. That space
    // stays when the report has no privacy text.
    const QString tail =
        u" Fixes only run when you click them.\nNot affiliated with or endorsed by Adobe."_qs;
    QTest::newRow("from the report") << R"("privacy": "Checked here.")" << "Checked here." + tail;
    QTest::newRow("missing") << R"("app": "x")" << tail;
  }
  void privacyNote() {
    QFETCH(QString, members);
    QFETCH(QString, note);
    AppModel model;
    model.setCheckup(fixture(QStringLiteral("{%1}").arg(members)));
    CheckupView page(model);
    QCOMPARE(texts(&page).last(), note);
  }

  void bannerListsThreeProblemsAndWarnings_data() {
    QTest::addColumn<QString>("findings");
    QTest::addColumn<QStringList>("rows");
    // The first three problems and warnings are taken in report order, not sorted by gravity: W1
    // comes before P2, and W2 is left out as the fourth. Info and ok findings are passed over and
    // don't use up a place.
    QTest::newRow("five, in report order")
        << R"([{"level": "problem", "title": "P1"}, {"level": "info", "title": "I"},
              {"level": "warning", "title": "W1"}, {"level": "ok", "title": "O"},
              {"level": "problem", "title": "P2"}, {"level": "warning", "title": "W2"}])"
        << QStringList{"• P1", "• W1", "• P2"};
    QTest::newRow("only info and ok")
        << R"([{"level": "info", "title": "I"}, {"level": "ok", "title": "O"}])" << QStringList{};
    QTest::newRow("a title missing") << R"([{"level": "warning"}])" << QStringList{"• "};
  }
  void bannerListsThreeProblemsAndWarnings() {
    QFETCH(QString, findings);
    QFETCH(QStringList, rows);
    AppModel model;
    // The banner is built before the report is set, and the texts are compared without waiting. It
    // must therefore have its new rows in place, and the old texts out of sight, by the time
    // setCheckup returns.
    CheckupBanner banner(model);
    model.setCheckup(report(findings));
    QCOMPARE(texts(&banner),
             (QStringList{"Lightroom health", "All clear."} + rows + QStringList{"Open checkup"}));
    for (const VisibleText& t : visibleTexts(&banner))
      if (t.text.startsWith(u"• "_qs)) QCOMPARE(t.widget->font().pixelSize(), 12);
  }

  void bannerButtonOnlyOpensThePage_data() {
    QTest::addColumn<bool>("hasReport");
    QTest::newRow("before the first report") << false;
    QTest::newRow("with a report") << true;
  }
  void bannerButtonOnlyOpensThePage() {
    QFETCH(bool, hasReport);
    FakeHelper helper;
    AppModel model;
    if (hasReport) model.setCheckup(report());
    CheckupBanner banner(model);
    // Before the first report this button reads "Run checkup", yet the click itself runs nothing
    // and just changes the model's page. The checkup is started by the page when it appears
    // without a report.
    QTest::mouseClick(button(&banner, u"checkupBannerButton"_qs), Qt::LeftButton);
    QCOMPARE(model.page(), Page(Page::checkup));
    // Gives a wrongly started run time to reach the log before it is checked for being empty.
    QTest::qWait(100);
    QVERIFY(runs(helper).isEmpty());
  }

  void appearingWithoutReportRunsCheckup() {
    FakeHelper helper;
    helper.setFile(u"doctor.json"_qs, R"({"summary": {"problems": 0, "warnings": 1,
        "headline": "One thing to look at."}, "findings": [], "tips": []})");
    AppModel model;
    CheckupView page(model);
    page.show();
    QTRY_COMPARE(runs(helper), QStringList{"doctor --json"});
    // value(2) gives an empty string while the page has fewer texts, so the polling can't run past
    // the end of the list.
    QTRY_COMPARE(texts(&page).value(2), u"One thing to look at."_qs);
    QCOMPARE(page.findChild<SymbolLabel*>(u"checkupHeadline"_qs)->color(), vekWarn);

    // With a report, showing the page again runs nothing.
    CheckupView second(model);
    // The first page is still showing and shares the model, so the call count must stay at the one
    // run it started.
    second.show();
    QTest::qWait(200);
    QCOMPARE(runs(helper).size(), 1);
  }

  // Laid out at the detail column's width of the smallest window, no wrapped text is cut off
  // and the page asks for no more width than the column has, even with a catalog name far
  // longer than a line.
  void longTextsNeverCutOff() {
    AppModel model;
    const QString name = u"Wedding_Photography_Clients_2019_2020_2021_2022_Master_Catalog_Final"_qs;
    // arg(name) replaces every %1 in the template, so the 68-character name lands in titles,
    // detail, fix and tip alike.
    model.setCheckup(report(
        QStringLiteral(R"([{"level": "problem", "title": "The catalog %1 has a lock file",
            "detail": "Found /Users/someone/Pictures/Lightroom/%1.lrcat.lock while Lightroom is open.",
            "fix": "Quit Lightroom Classic, then remove the lock file next to %1_and_even_a_bit_longer.",
            "actions": [{"id": "x", "label": "Move Lock File to Trash", "kind": "trash"}]},
            {"level": "ok", "title": "Your catalog %1 is in a good place", "detail": "It is on the internal drive."}])")
            .arg(name),
        QStringLiteral(R"([{"title": "Give %1 room to grow, and keep it on a fast drive", "detail": "d", "relevant": true}])")
            .arg(name)));
    // The column owns the page through its parent pointer, so nothing is deleted by hand. Being
    // declared after the model, the column and the page go first, while the model they use still
    // exists.
    QWidget column;
    auto* stack = new QVBoxLayout(&column);
    auto* page = new CheckupView(model, &column);
    stack->addWidget(page);
    // The width is what is being tested. The height is generous so that labels aren't squeezed
    // merely because the window is too short.
    column.resize(600, 2000);
    column.show();
    QTest::qWait(50);
    // A piece that couldn't be broken would push the minimum width past 600 and widen the column.
    QVERIFY(column.minimumSizeHint().width() <= 600);
    for (auto* label : page->findChildren<QLabel*>()) {
      if (!label->isVisible() || !label->wordWrap()) continue;
      // heightForWidth() tells how tall the wrapped text is at the label's actual width; a smaller
      // label would cut off its last lines.
      QVERIFY2(label->height() >= label->heightForWidth(label->width()),
               qPrintable(withoutBreakMarks(label->text())));
    }
  }

  // A long name wraps on screen, but what the user copies is the text exactly as it came.
  void copyingGivesTheTextAsItCame() {
    const QString detail =
        u"Found /Users/someone/Pictures/Wedding_Photography_Clients_2019_2020_2021_2022_Master.lrcat"_qs;
    AppModel model;
    model.setCheckup(report(QStringLiteral(R"([{"level": "warning", "title": "T", "detail": "%1"}])")
                                .arg(detail)));
    CheckupView page(model);
    page.show();
    auto* label = qobject_cast<QLabel*>(visibleTexts(cards(&page).value(0)).value(1).widget.data());
    QVERIFY(label);
    // Makes sure the name really got marks; without them the clipboard check at the end would
    // prove nothing.
    QVERIFY(label->text() != detail);  // break marks inside the long name
    QCOMPARE(withoutBreakMarks(label->text()), detail);
    // The label takes a selection only once the pointer has entered it, so this event has to come
    // before setSelection().
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(label, &enter);
    // The length is that of the shown text, marks included, so the whole label is selected.
    label->setSelection(0, static_cast<int>(label->text().size()));
    // Qt maps ControlModifier to the Command key on macOS, so this is the usual copy shortcut
    // there. The label must handle it itself, as the selected text still holds the marks.
    QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), detail);
  }

  // Texts from the report that look like markup appear exactly as they came.
  void markupShowsVerbatim() {
    AppModel model;
    // The fix has two spaces and a line break, which rich text would run together. The summary
    // given last replaces the one report() writes, to bring markup into the headline as well.
    model.setCheckup(report(
        R"([{"level": "problem", "title": "<b>x</b>", "detail": "<img src=file:x.png>",
             "fix": "<a href=y>y</a>  twice\nspaced", "actions": [{"id": "a", "label": "<i>&Go</i>"}]},
            {"level": "ok", "title": "<u>ok</u>", "detail": "<br>"}])",
        R"([{"title": "<h1>T</h1>", "detail": "&amp;", "relevant": true}])",
        R"("summary": {"problems": 1, "headline": "<font color=red>H</font>"})"));
    // Set before the page is built, so the page must pick up a message already in the model and
    // not just later changes.
    model.setCheckupMessage(u"<b>done</b>"_qs);
    CheckupView page(model);
    CheckupBanner banner(model);
    const QStringList shown = texts(&page);
    for (const QString& expected :
         {u"<font color=red>H</font>"_qs, u"<b>x</b>"_qs, u"<img src=file:x.png>"_qs,
          u"<i>&Go</i>"_qs, u"<u>ok</u>"_qs, u"<br>"_qs, u"<h1>T</h1>"_qs, u"&amp;"_qs,
          u"<b>done</b>"_qs})
      QVERIFY2(shown.contains(expected), qPrintable(expected));
    QVERIFY(texts(&banner).contains(u"• <b>x</b>"_qs));
    QVERIFY(shown.contains(u"<a href=y>y</a>  twice\nspaced"_qs));
    // A QLabel left at its default format guesses from the text whether it is rich text, so each
    // label that has a text must be set to plain text explicitly.
    for (auto* label : page.findChildren<QLabel*>())
      if (!label->text().isEmpty()) QCOMPARE(label->textFormat(), Qt::PlainText);
  }
};

// Makes a main() that creates the QApplication the widgets need and runs the slots. The moc file
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(CheckupPageTest)
#include "pages_checkup_test.moc"
