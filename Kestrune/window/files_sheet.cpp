/*
 * Plans, sends and reports files in one dialog that stays open throughout. The constructor builds
 * the widgets of all three states once; sync() then runs on every change of the model, shows the
 * set that applies and fills it from the plan or result JSON. The sheet changes the model only by
 * starting the sending. Its other buttons just finish the dialog, and ContentView, listening to
 * finished, clears the pending files and the result.
 */
#include "window/files_sheet.hpp"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app_model.hpp"
#include "ui/failed_list.hpp"
#include "ui/format.hpp"
#include "ui/result_text.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"
#include "ui/wrapping_text.hpp"
#include "window/busy_bar.hpp"

namespace {

// Push buttons in a dialog are auto-default, which lets Return press the one that has the focus.
// With that off, Return is left to the button made the default explicitly, "Done".
QPushButton* button(const QString& text, const char* name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setAutoDefault(false);
  return b;
}

}  // namespace

// The parts start empty or with null JSON, and sync() at the end gives them their first contents.
// It touches every part, so it can't run before the busy bar is made.
FilesSheet::FilesSheet(AppModel& model, QWidget* parent) : Sheet(12, parent), model_(model) {
  setObjectName(QStringLiteral("filesSheet"));
  setWindowTitle(QStringLiteral("Send files to Lightroom"));

  QVBoxLayout* column = body();
  auto* heading = new PlainLabel(QStringLiteral("Send files to Lightroom"), this);
  heading->setFont(themeFont(TextStyle::title3, QFont::DemiBold));
  column->addWidget(heading);

  // Result.
  result_ = new QWidget(this);
  {
    QVBoxLayout* c = plainColumn(result_, 12);
    resultText_ = new ResultText(JSON(), result_);
    failed_ = new FailedList({}, result_);
    c->addWidget(resultText_);
    c->addWidget(failed_);
  }
  column->addWidget(result_);
  // Its button stays in view however long the list of failures is.
  resultButtons_ = new QWidget(this);
  {
    auto* row = new QHBoxLayout(resultButtons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    QPushButton* done = button(QStringLiteral("Done"), "doneButton", resultButtons_);
    done->setDefault(true);
    row->addWidget(done);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
  }
  footer()->addWidget(resultButtons_);

  // Plan.
  plan_ = new QWidget(this);
  {
    QVBoxLayout* c = plainColumn(plan_, 12);
    found_ = new PlainLabel(QString(), plan_);
    pairLine_ = new PlainLabel(QString(), TextStyle::body, secondaryColor, plan_);
    skippedLine_ = new PlainLabel(QString(), TextStyle::body, secondaryColor, plan_);
    catalogNote_ = new PlainLabel(QString(), plan_);
    catalogNote_->setFont(themeFont(TextStyle::body, QFont::Bold));
    catalogNote_->setObjectName(QStringLiteral("catalogNote"));
    for (PlainLabel* l : {found_, pairLine_, skippedLine_, catalogNote_})
      c->addWidget(l->wrapped());
    // This text never changes, so no member keeps it; it shows and hides with plan_.
    c->addWidget(
        (new PlainLabel(
             QStringLiteral("Copies are sent. Your original files stay exactly where they are."),
             TextStyle::body, secondaryColor, plan_))
            ->wrapped());
  }
  column->addWidget(plan_);
  planButtons_ = new QWidget(this);
  {
    auto* row = new QHBoxLayout(planButtons_);
    row->setContentsMargins(0, 0, 0, 0);
    QPushButton* cancel = button(QStringLiteral("Cancel"), "cancelButton", planButtons_);
    // The label holds the number of files, which is known only once there is a plan, so sync()
    // sets it.
    send_ = button(QString(), "sendButton", planButtons_);
    BrassButtonStyle::apply(send_);
    row->addWidget(cancel);
    row->addStretch(1);
    row->addWidget(send_);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Sending does not close the sheet. It stays up and turns to the result when the model has
    // one.
    connect(send_, &QPushButton::clicked, this, [this] { model_.sendPending(); });
  }
  footer()->addWidget(planButtons_);

  // Waiting.
  waiting_ = new QWidget(this);
  {
    auto* row = new QHBoxLayout(waiting_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(makeSpinner(waiting_), 0, Qt::AlignVCenter);
    waitingText_ = new PlainLabel(QString(), waiting_);
    row->addWidget(waitingText_, 1);
  }
  column->addWidget(waiting_);

  busyBar_ = new BusyBar(std::nullopt, this);
  // Added to the footer after both button rows, so it sits below whichever of them is visible.
  footer()->addWidget(busyBar_);

  // With the sheet as receiver, the connection ends when the sheet is destroyed, so a later change
  // of the model can't reach it.
  connect(&model_, &AppModel::changed, this, &FilesSheet::sync);
  sync();
}

// Exactly one state shows. A result wins over a plan, so a plan still in the model does not hide
// the report, and with neither the sheet waits.
void FilesSheet::sync() {
  const JSON& result = model_.fileResult();
  const JSON& plan = model_.filePlan();
  const bool showResult = !result.isNull();
  const bool showPlan = !showResult && !plan.isNull();
  result_->setVisible(showResult);
  // The button rows are in the footer, outside result_ and plan_, so hiding those does not hide
  // them; each row is switched along with its state.
  resultButtons_->setVisible(showResult);
  plan_->setVisible(showPlan);
  planButtons_->setVisible(showPlan);
  waiting_->setVisible(!showResult && !showPlan);

  if (showResult) {
    resultText_->setJson(result);
    failed_->setItems(result.get(QStringLiteral("failed")).array());
  } else if (showPlan) {
    const qint64 requested = plan.get(QStringLiteral("requested")).count();
    const qint64 bytes = plan.get(QStringLiteral("estimate_bytes")).count();
    // fmt() fills the placeholders in order: the count goes to %lld, the size text to %@.
    found_->setText(
        fmt(QStringLiteral("%lld photos/videos found (%@)."), {requested, byteCountText(bytes)}));
    const qint64 dropped = plan.get(QStringLiteral("dropped_by_pair_policy")).count();
    // At 0 the line is hidden rather than saying "0 left out"; its text is still set, but unseen.
    pairLine_->setVisible(dropped >= 1);
    pairLine_->setText(fmt(QStringLiteral("%lld left out by your RAW+JPEG setting."), {dropped}));
    // The plan lists the skipped items themselves, so their number is the array's length, while
    // the pair policy's figure above comes as a number.
    const auto skipped = static_cast<qint64>(plan.get(QStringLiteral("skipped")).array().size());
    skippedLine_->setVisible(skipped > 0);
    skippedLine_->setText(
        fmt(QStringLiteral("%lld items skipped (not photos, hidden, libraries or catalogs)."),
            {skipped}));
    const QString note =
        plan.get(QStringLiteral("destination")).get(QStringLiteral("catalog_note")).text();
    // A plan without a note would otherwise keep an empty line and its spacing.
    catalogNote_->setVisible(!note.isEmpty());
    // A catalog name of 30 characters without a space, slash or hyphen gets break marks; one of 24
    // does not.
    catalogNote_->setText(wrapAnywhere(note));
    send_->setText(fmt(QStringLiteral("Send %lld"), {requested}));
    // With 12 files and the model busy, the button reads "Send 12" but is disabled, so a second
    // click can't start another sending. The next change that finds the model idle enables it
    // again.
    send_->setEnabled(requested != 0 && !model_.busy());
  } else {
    // Counts the things handed over, not the photos in them: a dropped folder is 1 item.
    waitingText_->setText(fmt(QStringLiteral("Looking for photos in %lld item(s)…"),
                              {static_cast<qint64>(model_.pendingFiles().size())}));
  }

  // Independent of the three states: the bar can show under a plan as well as under the waiting
  // line.
  busyBar_->setVisible(model_.busy());
  busyBar_->setProgress(model_.progress());
  // Comes last because the size needed depends on which parts are visible and on the texts set
  // above.
  fit();
}
