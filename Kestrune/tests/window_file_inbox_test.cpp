// Files that arrive while the user is busy with something else in the window: by a later
// launch's hand-over or a drop, during a plan or a send, under a confirmation, the problem
// sheet or the card question. They wait, nothing the user is deciding goes, and they are
// offered in the order they came once it is over.
#include <QApplication>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include "core/app_model.hpp"
#include "support/fake_helper.hpp"
#include "support/model_fixture.hpp"
#include "support/widgets.hpp"
#include "ui/theme.hpp"
#include "window/content_view.hpp"
#include "window/file_inbox.hpp"
#include "window/files_sheet.hpp"
#include "window/main_window.hpp"
#include "window/problem_sheet.hpp"

namespace {

// Checks that files arriving at a busy window wait in its inbox instead of replacing what the user
// is deciding. A test puts the window into a named state, lets files arrive by one of two routes,
// checks that nothing moved, then ends the state and expects the waiting files to be planned. A
// fake helper stands behind the model, answering the plans and recording which files were planned.
// Model, helper and window are made anew for each data row, the window last, and taken down window
// first.
QUrl file(const char* path) { return QUrl::fromLocalFile(QString::fromLatin1(path)); }

// Null both when the box does not exist and when it exists but is hidden, so a non-null result
// means the user can see it.
QMessageBox* confirmation(QWidget* window) {
  auto* box = window->findChild<QMessageBox*>(QStringLiteral("sendConfirmation"));
  return box && box->isVisible() ? box : nullptr;
}

}  // namespace

// The state names are plain strings shared by enter, stillThere, leave and the data rows. A new
// state needs a branch in enter and leave, which do nothing for a name they don't know, and in
// stillThere unless it shows the files sheet for a.jpg.
class FileInboxTest : public ModelTest {
  Q_OBJECT

  std::unique_ptr<FakeHelper> fake_;
  // Built on *model_, so it has to go before dropModel() runs.
  std::unique_ptr<MainWindow> window_;

  ContentView* view() const { return window_->content(); }

  void arrive(const QString& how, const QList<QUrl>& files) {
    if (how == QLatin1String("hand-over"))
      openFiles(*model_, files, *window_);  // what a later launch's files come to
    else
      drop(view(), files);
  }

  // Puts the window in `state`, the user in the middle of something there.
  void enter(const QString& state) {
    if (state == QLatin1String("planning")) {
      openFiles(*model_, {file("/p/a.jpg")}, *window_);
      QTRY_VERIFY(model_->busy());
    } else if (state == QLatin1String("reviewing a plan")) {
      openFiles(*model_, {file("/p/a.jpg")}, *window_);
      QTRY_VERIFY_WITH_TIMEOUT(!model_->filePlan().isNull(), 20000);
    } else if (state == QLatin1String("sending")) {
      // Sending starts from a finished plan, so this goes through that state first and then clicks
      // Send.
      enter(QStringLiteral("reviewing a plan"));
      click(view()->filesSheet(), QStringLiteral("sendButton"));
      QTRY_VERIFY(model_->busy());
    } else if (state == QLatin1String("confirming")) {
      // The plan is put straight into the model, so no helper run is needed to make the Photos
      // page's send button ask.
      model_->setPhotoPlan(JSON::decodeOrNull(R"({"ok": true, "requested": 5})"));
      model_->setPage(Page::photos);
      QTRY_VERIFY(view()->currentPage());
      click(view()->currentPage(), QStringLiteral("sendButton"));
      QTRY_VERIFY(confirmation(window_.get()));
    } else if (state == QLatin1String("problem")) {
      model_->setProblem(Problem::make(QStringLiteral("Couldn't reach the helper.")));
      QTRY_VERIFY(view()->problemSheet());
    } else if (state == QLatin1String("card question")) {
      model_->setInsertedCard(QStringLiteral("/Volumes/EOS_DIGITAL"));
      QTRY_VERIFY(view()->cardAlert());
    }
  }

  // Whether what the user is deciding in `state` is still there, untouched.
  bool stillThere(const QString& state, FilesSheet* sheet) const {
    // These three states begin without a files sheet, so one showing up means the new files pushed
    // in. The confirmation also needs the page to have stayed on Photos.
    if (state == QLatin1String("confirming"))
      return confirmation(window_.get()) && model_->page() == Page(Page::photos) &&
             !view()->filesSheet();
    if (state == QLatin1String("problem")) return view()->problemSheet() && !view()->filesSheet();
    if (state == QLatin1String("card question"))
      return view()->cardAlert() && !view()->filesSheet();
    // For planning, reviewing and sending, the sheet must be the very object seen before the
    // arrival, still holding a.jpg. A sheet rebuilt for the same file would fail.
    return view()->filesSheet() == sheet && sheet &&
           model_->pendingFiles() == QList<QUrl>{file("/p/a.jpg")};
  }

  // Ends `state` as the user would.
  void leave(const QString& state) {
    if (state == QLatin1String("planning") || state == QLatin1String("reviewing a plan")) {
      // When planning, this waits for the slow plan before cancelling; when reviewing, the plan is
      // already there and it passes at once.
      QTRY_VERIFY_WITH_TIMEOUT(!model_->filePlan().isNull(), 20000);
      click(view()->filesSheet(), QStringLiteral("cancelButton"));
    } else if (state == QLatin1String("sending")) {
      QTRY_VERIFY_WITH_TIMEOUT(!model_->fileResult().isNull(), 20000);
      click(view()->filesSheet(), QStringLiteral("doneButton"));
    } else if (state == QLatin1String("confirming")) {
      click(confirmation(window_.get()), QStringLiteral("cancel"));
    } else if (state == QLatin1String("problem")) {
      click(view()->problemSheet(), QStringLiteral("okButton"));
    } else if (state == QLatin1String("card question")) {
      click(view()->cardAlert(), QStringLiteral("notNowButton"));
    }
  }

 private slots:
  void initTestCase() {
    applyAppearance(*qApp);
    // Windows come and go between rows, and the last one closing must not end the application.
    QApplication::setQuitOnLastWindowClosed(false);
  }

  void init() {
    makeModel();
    fake_ = std::make_unique<FakeHelper>();
    fake_->answer(QStringLiteral("send-files"), R"({"ok": true, "requested": 1})");
    // The first batch's plan and send take their time.
    fake_->setFile(QStringLiteral("send-files~a.jpg.sleep"), "1");
    window_ = std::make_unique<MainWindow>(*model_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }

  void cleanup() {
    window_.reset();
    dropModel();
    fake_.reset();
  }

  void filesWaitForWhatTheUserIsDoing_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("how");
    // Six states by two routes give twelve rows, named like "sending, drop".
    for (const char* state :
         {"planning", "reviewing a plan", "sending", "confirming", "problem", "card question"})
      for (const char* how : {"hand-over", "drop"})
        QTest::addRow("%s, %s", state, how) << QString::fromLatin1(state) << QString::fromLatin1(how);
  }
  void filesWaitForWhatTheUserIsDoing() {
    QFETCH(QString, state);
    QFETCH(QString, how);
    enter(state);
    // Taken before the files arrive, for stillThere to compare with; null when confirming, or with
    // a problem or card question up.
    FilesSheet* sheet = view()->filesSheet();
    const Page page = model_->page();

    arrive(how, {file("/p/b.jpg")});
    // Something that must not happen can't be polled for, so the event loop gets 300 ms in which a
    // wrong offer or plan would show.
    QTest::qWait(300);
    QVERIFY(stillThere(state, sheet));
    QVERIFY(!fake_->filePlans().contains(QStringList{"/p/b.jpg"}));
    QCOMPARE(view()->inbox().waiting(), 1);

    leave(state);
    QTRY_COMPARE_WITH_TIMEOUT(model_->pendingFiles(), QList<QUrl>{file("/p/b.jpg")}, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!model_->filePlan().isNull(), 20000);
    QVERIFY(view()->filesSheet());
    QVERIFY(!view()->problemSheet() && !view()->cardAlert());
    QCOMPARE(fake_->filePlans().last(), QStringList{"/p/b.jpg"});
    // Opened with the app, files are planned on the Dashboard; dropped, where the user was.
    const bool confirmedElsewhere = state == QLatin1String("confirming");
    // The condition groups as (hand-over or not confirming), so only the row "confirming, drop"
    // expects the earlier page, Photos; the other eleven expect the Dashboard.
    QCOMPARE(model_->page(), how == QLatin1String("hand-over") || !confirmedElsewhere
                                 ? Page(Page::dashboard)
                                 : page);
    click(view()->filesSheet(), QStringLiteral("cancelButton"));
  }

  void batchesAreOfferedInTheOrderTheyCame() {
    enter(QStringLiteral("sending"));
    arrive(QStringLiteral("hand-over"), {file("/p/b.jpg"), file("/p/b2.jpg")});
    arrive(QStringLiteral("drop"), {file("/p/c.jpg")});
    arrive(QStringLiteral("hand-over"), {file("/p/d.jpg")});
    // The inbox counts batches, not files: four files came in three arrivals.
    QCOMPARE(view()->inbox().waiting(), 3);
    leave(QStringLiteral("sending"));
    for (const QList<QUrl>& batch : {QList<QUrl>{file("/p/b.jpg"), file("/p/b2.jpg")},
                                     QList<QUrl>{file("/p/c.jpg")}, QList<QUrl>{file("/p/d.jpg")}}) {
      QTRY_COMPARE_WITH_TIMEOUT(model_->pendingFiles(), batch, 20000);
      QTRY_VERIFY_WITH_TIMEOUT(!model_->filePlan().isNull(), 20000);
      // Leaves time for the following batch to push in wrongly before the same batch is checked
      // again.
      QTest::qWait(100);
      QCOMPARE(model_->pendingFiles(), batch);  // the next one did not take its place
      click(view()->filesSheet(), QStringLiteral("cancelButton"));
    }
    QTRY_VERIFY(!view()->filesSheet());
    QCOMPARE(view()->inbox().waiting(), 0);
    // The whole record is compared, so a batch planned twice, merged with another or out of order
    // fails. The first batch is listed once although it was also sent.
    QCOMPARE(fake_->filePlans(), (QList<QStringList>{{"/p/a.jpg"},
                                                {"/p/b.jpg", "/p/b2.jpg"},
                                                {"/p/c.jpg"},
                                                {"/p/d.jpg"}}));
  }
};

QTEST_MAIN(FileInboxTest)
#include "window_file_inbox_test.moc"
