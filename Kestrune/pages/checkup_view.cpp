/*
 * Turns the model's checkup report into widgets twice, as a short banner and as a full page, both
 * reading the same JSON by key. Each view connects its own sync() to AppModel::changed; sync()
 * refreshes the plain labels on every signal and rebuilds the finding widgets just when the report
 * differs from the copy kept in shown_. Clicks run the other way: a card's button reaches
 * CheckupView::act(), which calls the model's checkupFix() directly or, for a trash action, goes
 * through confirm() first. The click handlers leave the finding widgets alone, which change when
 * the model signals a different report.
 */
#include "pages/checkup_view.hpp"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "core/app_model.hpp"
#include "ui/confirm_box.hpp"
#include "ui/format.hpp"
#include "ui/widgets.hpp"

// An empty optional compares unequal to every word, so a finding without a level falls through to
// the last return without a check of its own.
QColor levelColor(const std::optional<QString>& level) {
  if (level == QLatin1String("problem")) return vekBad;
  if (level == QLatin1String("warning")) return vekWarn;
  if (level == QLatin1String("ok")) return vekGood;
  return withOpacity(vekCharcoal, 0.7);
}

QString levelIcon(const std::optional<QString>& level) {
  if (level == QLatin1String("problem")) return QStringLiteral("exclamationmark.octagon.fill");
  if (level == QLatin1String("warning")) return QStringLiteral("exclamationmark.triangle.fill");
  if (level == QLatin1String("ok")) return QStringLiteral("checkmark.circle.fill");
  return QStringLiteral("info.circle.fill");
}

QString summaryLevel(const JSON& report) {
  if (!report.isObj()) return QStringLiteral("ok");
  const JSON summary = report.get(QStringLiteral("summary"));
  // Problems are tested first, so 1 problem and 5 warnings give "problem", while 0 and 2 give
  // "warning".
  if (summary.get(QStringLiteral("problems")).count() > 0) return QStringLiteral("problem");
  if (summary.get(QStringLiteral("warnings")).count() > 0) return QStringLiteral("warning");
  return QStringLiteral("ok");
}

namespace {

std::optional<QString> levelOf(const JSON& finding) {
  return finding.get(QStringLiteral("level")).string();
}

// A missing or unknown level is not ok, so rebuildReport() gives such a finding a full card
// instead of a line in the "Looks good" panel.
bool isOk(const JSON& finding) { return levelOf(finding) == QLatin1String("ok"); }

QString headlineOf(const JSON& report) {
  return report.get(QStringLiteral("summary")).get(QStringLiteral("headline")).text();
}

// Used by the banner and the page alike, so both show the same symbol and colour for one report.
// These follow the counts in the summary, not the wording of the headline.
void styleHeadline(SymbolLabel* label, const JSON& report, TextStyle style) {
  const QString level = summaryLevel(report);
  label->setText(wrapAnywhere(headlineOf(report)));
  label->setSymbol(levelIcon(level));
  label->setColor(levelColor(level));
  label->setTextFont(themeFont(style, QFont::DemiBold));
}

// Swaps `old` for an empty widget at the same place in `layout`. The old one goes later:
// a click on one of its buttons may still be on the stack.
QWidget* replaceContainer(QVBoxLayout* layout, QWidget* old) {
  auto* fresh = new QWidget();
  // replaceWidget() hands back the layout item that held `old`, and the caller owns it. Deleting
  // the item leaves the widget itself alive.
  delete layout->replaceWidget(old, fresh);
  // Until its deferred deletion `old` is still a child of the page, outside any layout, and would
  // be drawn over the new content if it stayed visible.
  old->hide();
  old->deleteLater();
  return fresh;
}

// Joins just the parts the report has. With chip "X1", ram "16 GB" and neither macos nor version,
// the line reads "X1 · 16 GB memory  ·  checked " followed by checked_at.
QString machineLineText(const JSON& report) {
  QStringList parts;
  const JSON machine = report.get(QStringLiteral("machine"));
  if (const auto chip = machine.get(QStringLiteral("chip")).string()) parts << *chip;
  if (const auto ram = machine.get(QStringLiteral("ram")).string())
    parts << *ram + QStringLiteral(" memory");
  if (const auto macos = machine.get(QStringLiteral("macos")).string())
    parts << QStringLiteral("macOS ") + *macos;
  const JSON lightroom = report.get(QStringLiteral("lightroom"));
  if (const auto version = lightroom.get(QStringLiteral("version")).string()) {
    // The open state is read inside the version check, so without a version string the line says
    // nothing about whether the application runs.
    const bool open = lightroom.get(QStringLiteral("running")).flag();
    parts << QStringLiteral("Lightroom Classic ") + *version + QStringLiteral(" (") +
                 (open ? QStringLiteral("open") : QStringLiteral("not open")) +
                 QStringLiteral(")");
  }
  return parts.join(QStringLiteral(" · ")) + QStringLiteral("  ·  checked ") +
         report.get(QStringLiteral("checked_at")).text();
}

// One finding that is not "ok": its title with the level's symbol, the detail, how to fix
// it, and a button per action.
class FindingCard : public TintedBox {
 public:
  // `lightroomRunning` is fixed for the life of the card; a changed state shows up when a new
  // report makes CheckupView build new cards.
  FindingCard(const JSON& f, bool lightroomRunning, std::function<void(const JSON&)> act,
              QWidget* parent = nullptr)
      : TintedBox(levelColor(levelOf(f)), parent) {
    setObjectName(QStringLiteral("findingCard"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(5);

    const std::optional<QString> level = levelOf(f);
    stack->addWidget(new GlyphLabel(levelIcon(level), levelColor(level),
                                    wrapAnywhere(f.get(QStringLiteral("title")).text()),
                                    themeFont(TextStyle::body, QFont::DemiBold), this));

    auto* detail =
        (new PlainLabel(wrapAnywhere(f.get(QStringLiteral("detail")).text()), this))->wrapped();
    // The text carries the break marks of wrapAnywhere(); this helper also strips them from
    // whatever the user copies.
    selectableOnPointer(detail);
    stack->addWidget(detail);

    if (const auto fix = f.get(QStringLiteral("fix")).string()) {
      // Two plain labels rather than one with markup: the fix shows exactly as it came, and
      // its lines wrap under themselves beside the bold lead.
      auto* row = new QHBoxLayout();
      row->setSpacing(0);
      // The lead takes its natural width with stretch 0 and the fix text gets stretch 1, so the
      // remaining width goes to the text that has to wrap.
      auto* lead = new RowText(QStringLiteral("How to fix: "), RowText::Width::natural, this);
      lead->setFont(themeFont(TextStyle::callout, QFont::Bold));
      row->addWidget(lead, 0, Qt::AlignTop);
      auto* how = new RowText(wrapAnywhere(*fix), RowText::Width::filler, this);
      how->setObjectName(QStringLiteral("howToFix"));
      how->setFont(themeFont(TextStyle::callout));
      selectableOnPointer(how);
      row->addWidget(how, 1, Qt::AlignTop);
      stack->addLayout(row);
    }

    const JSON::Array& actions = f.get(QStringLiteral("actions")).array();
    // This row has no parent until the end of the constructor, so the early return below has to
    // delete it by hand.
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 2, 0, 0);
    bool hint = false;
    int buttons = 0;
    for (const JSON& action : actions) {
      // A button without a title would be an empty box that says nothing of what it does.
      if (action.get(QStringLiteral("label")).text().trimmed().isEmpty()) continue;
      ++buttons;
      const bool needsClosed = action.get(QStringLiteral("needs_lightroom_closed")).flag();
      auto* button =
          new QPushButton(escapeMnemonic(action.get(QStringLiteral("label")).text()), this);
      button->setObjectName(QStringLiteral("action-") + action.get(QStringLiteral("id")).text());
      // Disabling is limited to trash actions. Another kind that sets needs_lightroom_closed stays
      // clickable and just brings up the hint beside the buttons.
      if (action.get(QStringLiteral("kind")).string() == QLatin1String("trash")) {
        BrassButtonStyle::apply(button);
        if (lightroomRunning && needsClosed) {
          button->setEnabled(false);
          auto* dim = new QGraphicsOpacityEffect(button);
          dim->setOpacity(0.5);
          button->setGraphicsEffect(dim);
        }
      }
      // Both `act` and `action` are captured by value, because a click comes long after the
      // constructor's arguments and the loop variable are gone.
      connect(button, &QPushButton::clicked, this, [act, action] { act(action); });
      row->addWidget(button);
      // Collected over all labelled actions, so the row ends with one hint however many of its
      // buttons need it.
      hint = hint || needsClosed;
    }
    // Counts labelled actions, not entries in the array: a list holding just blank labels also
    // ends here, with no empty row under the text.
    if (buttons == 0) {
      delete row;
      return;
    }
    if (hint && lightroomRunning)
      row->addWidget(new PlainLabel(QStringLiteral("Quit Lightroom first."), TextStyle::caption,
                                    secondaryColor, this));
    row->addStretch(1);
    stack->addLayout(row);
  }
};

// The panel starts without a parent; adding it to the report's column in rebuildReport() gives it
// one. The pointers in `ok` are read during this call and not kept.
Panel* looksGoodPanel(const std::vector<const JSON*>& ok) {
  auto* panel = new Panel(QStringLiteral("Looks good"), QStringLiteral("checkmark.seal"));
  fitHeightToText(panel);
  panel->setObjectName(QStringLiteral("looksGood"));
  for (const JSON* f : ok) {
    auto* row = new QHBoxLayout();
    // The title keeps the default text colour; only the check mark is green.
    auto* title = new GlyphLabel(QStringLiteral("checkmark.circle.fill"), vekGood,
                                 wrapAnywhere(f->get(QStringLiteral("title")).text()),
                                 themeFont(TextStyle::body, QFont::Medium), panel);
    // Has to follow the construction: GlyphLabel gives its text the colour it was passed, and this
    // call overrides that. The check mark was already drawn into a pixmap and keeps its green.
    setTextColor(title, labelColor);
    row->addWidget(title, 0, Qt::AlignTop);
    auto* detail = new RowText(wrapAnywhere(f->get(QStringLiteral("detail")).text()),
                               RowText::Width::filler, panel);
    detail->setFont(themeFont(TextStyle::callout));
    // Both texts sit on the title's first baseline.
    const int drop = QFontMetrics(title->font()).ascent() - QFontMetrics(detail->font()).ascent();
    // The font must be set before the ascents are compared. With ascents of 14 for the title and
    // 12 for the detail, the detail moves down by 2; a negative difference is cut to 0.
    detail->setContentsMargins(0, std::max(0, drop), 0, 0);
    setTextColor(detail, secondaryColor);
    row->addWidget(detail, 1, Qt::AlignTop);
    panel->body()->addLayout(row);
  }
  return panel;
}

Panel* tipsPanel(const JSON::Array& tips) {
  std::vector<const JSON*> order;
  order.reserve(tips.size());
  for (const JSON& tip : tips) order.push_back(&tip);
  // Stable, so both groups keep the report's order: tips A, B, C, D with B and D relevant come out
  // as B, D, A, C. Sorting pointers leaves the report untouched.
  std::stable_partition(order.begin(), order.end(), [](const JSON* tip) {
    return tip->get(QStringLiteral("relevant")).flag();
  });

  auto* panel = new Panel(QStringLiteral("Tips for big import and editing sessions"),
                          QStringLiteral("lightbulb"));
  fitHeightToText(panel);
  panel->setObjectName(QStringLiteral("tips"));
  for (const JSON* tip : order) {
    auto* stack = new QVBoxLayout();
    stack->setContentsMargins(0, 2, 0, 2);
    stack->setSpacing(2);
    auto* line = new QHBoxLayout();
    auto* title = new RowText(wrapAnywhere(tip->get(QStringLiteral("title")).text()),
                              RowText::Width::natural, panel);
    title->setFont(themeFont(TextStyle::body, QFont::Bold));
    line->addWidget(title);
    if (tip->get(QStringLiteral("relevant")).flag()) {
      auto* tag = new PlainLabel(QStringLiteral("Worth doing now"), panel);
      tag->setFont(themeFont(TextStyle::caption, QFont::DemiBold));
      setTextColor(tag, vekBrass);
      line->addWidget(tag);
    }
    // Takes up the spare width, so the tag stays right beside the title instead of drifting across
    // the line.
    line->addStretch(1);
    stack->addLayout(line);
    stack->addWidget((new PlainLabel(wrapAnywhere(tip->get(QStringLiteral("detail")).text()),
                                     TextStyle::callout, panel))
                         ->wrapped());
    panel->body()->addLayout(stack);
  }
  return panel;
}

}  // namespace

// ---------------------------------------------------------------------------------------

CheckupBanner::CheckupBanner(AppModel& model, QWidget* parent)
    : Panel(QStringLiteral("Lightroom health"), QStringLiteral("stethoscope"), parent),
      model_(model) {
  setObjectName(QStringLiteral("checkupBanner"));
  fitHeightToText(this);
  auto* row = new QHBoxLayout();
  auto* stack = new QVBoxLayout();
  stack->setSpacing(4);
  state_ = (new PlainLabel(QString(), this))->wrapped();
  headline_ = new SymbolLabel(QString(), QString(), TextStyle::body, this);
  headline_->textLabel()->wrapped();
  rows_ = new QWidget(this);
  rowsLayout_ = plainColumn(rows_, 4);
  stack->addWidget(state_);
  stack->addWidget(headline_);
  stack->addWidget(rows_);
  row->addLayout(stack, 1);
  button_ = new QPushButton(this);
  button_->setObjectName(QStringLiteral("checkupBannerButton"));
  row->addWidget(button_, 0, Qt::AlignTop);
  body()->addLayout(row);

  // Starts no checkup itself, even when the button reads "Run checkup": CheckupView::showEvent()
  // does that when the page is shown without a report.
  connect(button_, &QPushButton::clicked, this, [this] { model_.setPage(Page::checkup); });
  connect(&model_, &AppModel::changed, this, &CheckupBanner::sync);
  // The labels and the button are still blank here; this first call fills them without waiting for
  // a change signal.
  sync();
}

// Runs on every model change, so everything above the comparison with shown_ must be cheap and
// repeatable.
void CheckupBanner::sync() {
  const JSON& report = model_.checkup();
  const bool none = report.isNull();
  // state_ and headline_ take turns: the first shows while there is no report, the second once
  // there is one.
  state_->setVisible(none);
  state_->setText(model_.checkupRunning() ? QStringLiteral("Checking Lightroom's setup…")
                                          : QStringLiteral("Not checked yet."));
  headline_->setVisible(!none);
  if (!none) styleHeadline(headline_, report, TextStyle::body);
  button_->setText(none ? QStringLiteral("Run checkup") : QStringLiteral("Open checkup"));

  // shown_ starts empty, so the first call passes this test even for a null report and sets the
  // rows' visibility.
  if (shown_ && *shown_ == report) return;
  shown_ = report;
  // Direct children only, since deleting a row also deletes whatever is inside it, and a nested
  // widget in the list would be deleted twice. Immediate deletion works here because the rows are
  // plain labels with no click handler that could still be running.
  qDeleteAll(rows_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  int listed = 0;
  for (const JSON& f : report.get(QStringLiteral("findings")).array()) {
    // Skipped findings do not count towards the three: ok, problem, info, warning, warning,
    // problem lists the first problem and both warnings, then stops.
    if (listed == 3) break;
    const auto level = levelOf(f);
    if (level != QLatin1String("problem") && level != QLatin1String("warning")) continue;
    rowsLayout_->addWidget(
        (new PlainLabel(wrapAnywhere(QStringLiteral("• ") + f.get(QStringLiteral("title")).text()),
                        TextStyle::callout, rows_))
            ->wrapped());
    ++listed;
  }
  rows_->setVisible(listed > 0);
}

// ---------------------------------------------------------------------------------------

CheckupView::CheckupView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  layout_ = pageColumn(
      this, QStringLiteral("Lightroom Checkup"),
      QStringLiteral("Finds the usual reasons Lightroom Classic gets slow, freezes or quits, "
                     "and tells you how to fix each one."));

  auto* header = new QHBoxLayout();
  state_ = (new PlainLabel(QString(), TextStyle::title3, this))->wrapped();
  state_->setObjectName(QStringLiteral("checkupState"));
  headline_ = new SymbolLabel(QString(), QString(), TextStyle::title3, this);
  headline_->setObjectName(QStringLiteral("checkupHeadline"));
  headline_->textLabel()->wrapped();
  // Both labels get stretch 1, but sync() shows one of them at a time; that one fills the row and
  // keeps the spinner and button at its end.
  header->addWidget(state_, 1);
  header->addWidget(headline_, 1);
  spinner_ = makeSpinner(this, SpinnerSize::large);
  spinner_->setObjectName(QStringLiteral("checkupSpinner"));
  header->addWidget(spinner_);
  runButton_ = new QPushButton(this);
  runButton_->setObjectName(QStringLiteral("runCheckupButton"));
  header->addWidget(runButton_);
  layout_->addLayout(header);

  machineLine_ =
      (new PlainLabel(QString(), TextStyle::caption, secondaryColor, this))->wrapped();
  machineLine_->setObjectName(QStringLiteral("machineLine"));
  layout_->addWidget(machineLine_);

  message_ = new SymbolLabel(QStringLiteral("checkmark.circle.fill"), QString(), TextStyle::body,
                             this);
  message_->setObjectName(QStringLiteral("checkupMessage"));
  message_->setColor(vekGood);
  message_->textLabel()->wrapped();
  selectableOnPointer(message_->textLabel());
  layout_->addWidget(message_);

  // An empty placeholder that holds the slot between the message and the privacy note. It has to
  // be in layout_ before the first sync(), because rebuildReport() finds the slot by looking for
  // this widget.
  report_ = new QWidget(this);
  layout_->addWidget(report_);

  privacy_ = (new PlainLabel(QString(), TextStyle::caption, secondaryColor, this))->wrapped();
  privacy_->setObjectName(QStringLiteral("privacyNote"));
  layout_->addWidget(privacy_);
  layout_->addStretch(1);

  connect(runButton_, &QPushButton::clicked, this, [this] { model_.runCheckup(); });
  connect(&model_, &AppModel::changed, this, &CheckupView::sync);
  sync();
}

void CheckupView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Shown again after the window was minimised or hidden counts as the same showing.
  if (event->spontaneous()) return;
  // Coming back to the page with a report present starts nothing. If the report is still null, the
  // next showing tries again.
  if (model_.checkup().isNull()) model_.runCheckup();
}

void CheckupView::sync() {
  const JSON& report = model_.checkup();
  const bool none = report.isNull();
  const bool running = model_.checkupRunning();

  // During a repeated check the report is not null, so the old headline stays and the spinner
  // alone shows the progress; "Checking…" appears just for a run without a report.
  state_->setVisible(none);
  state_->setText(running ? QStringLiteral("Checking…")
                          : QStringLiteral("Click Run checkup to start."));
  headline_->setVisible(!none);
  if (!none) styleHeadline(headline_, report, TextStyle::title3);
  spinner_->setVisible(running);
  runButton_->setText(none ? QStringLiteral("Run checkup") : QStringLiteral("Check again"));
  // Blocks a second click while a checkup is under way.
  runButton_->setEnabled(!running);

  machineLine_->setVisible(!none);
  if (!none) machineLine_->setText(wrapAnywhere(machineLineText(report)));

  const std::optional<QString>& message = model_.checkupMessage();
  // Depends on the message alone, so it can show with or without a report.
  message_->setVisible(message.has_value());
  if (message) message_->setText(wrapAnywhere(*message));

  privacy_->setVisible(!none);
  privacy_->setText(report.get(QStringLiteral("privacy")).text() +
                    QStringLiteral(" Fixes only run when you click them.\n"
                                   "Not affiliated with or endorsed by Adobe."));

  // Compares the whole report by value. A signal that changes just the running flag or the message
  // leaves the cards, and any text selected in them, as they are.
  if (!shown_ || *shown_ != report) rebuildReport();
}

void CheckupView::rebuildReport() {
  const JSON& report = model_.checkup();
  shown_ = report;
  // A new container per report, rather than an emptied one: the old cards must outlive this call,
  // and a widget takes just one layout. report_ has to point to the new one before anything is
  // added.
  report_ = replaceContainer(layout_, report_);
  auto* stack = plainColumn(report_, 14);

  const bool lightroomRunning =
      report.get(QStringLiteral("lightroom")).get(QStringLiteral("running")).flag();
  // The cards' buttons hold copies of `act`, so it checks through a QPointer that the page still
  // exists instead of relying on a bare `this`.
  QPointer<CheckupView> self(this);
  const auto act = [self](const JSON& action) {
    if (self) self->act(action);
  };
  // Ok findings are set aside while the cards are added in report order, so the page reads cards,
  // then "Looks good", then tips, wherever the ok ones stood in the list.
  std::vector<const JSON*> ok;
  for (const JSON& f : report.get(QStringLiteral("findings")).array()) {
    if (isOk(f))
      ok.push_back(&f);
    else
      stack->addWidget(new FindingCard(f, lightroomRunning, act, report_));
  }
  if (!ok.empty()) stack->addWidget(looksGoodPanel(ok));
  const JSON::Array& tips = report.get(QStringLiteral("tips")).array();
  if (!tips.empty()) stack->addWidget(tipsPanel(tips));
  // A hidden widget takes no room in the layout, so an empty report leaves no gap above the
  // privacy note.
  report_->setVisible(stack->count() > 0);
}

// The one entry point for all card buttons. The flag passed to checkupFix() says whether the user
// confirmed: false here, true from the dialog in confirm().
void CheckupView::act(const JSON& action) {
  if (action.get(QStringLiteral("kind")).string() == QLatin1String("trash")) {
    confirm(action);
    return;
  }
  model_.checkupFix(action.get(QStringLiteral("id")).text(), false);
}

void CheckupView::confirm(const JSON& action) {
  // Must come before pending_ is set: closing the earlier box emits its finished signal, whose
  // handler clears pending_ while dialog_ still points to that box.
  if (dialog_) dialog_->close();
  pending_ = action;
  // Kept optional because the two fallbacks differ: without a label the box asks "Are you sure?"
  // and its button reads "Go ahead".
  const auto label = action.get(QStringLiteral("label")).string();
  auto* box = new ConfirmBox(QStringLiteral("confirmDialog"),
                             label.value_or(QStringLiteral("Are you sure?")), this,
                             action.get(QStringLiteral("confirm")).text());
  QPushButton* go = box->addConfirm(escapeMnemonic(label.value_or(QStringLiteral("Go ahead"))),
                                    QStringLiteral("confirmButton"));
  box->addCancel(QStringLiteral("cancelButton"));

  // `action` is copied, since the reference belongs to the caller and the answer comes after this
  // function has returned.
  connect(box, &QMessageBox::buttonClicked, this, [this, go, action](QAbstractButton* clicked) {
    if (clicked != go) return;
    // Without an id string nothing is run, and the dialog closes as if it had been cancelled.
    if (const auto id = action.get(QStringLiteral("id")).string())
      model_.checkupFix(*id, true);
    pending_.reset();
  });
  connect(box, &QDialog::finished, this, [this, box] {
    // Covers cancelling and closing as well as confirming. The comparison keeps a late signal from
    // a replaced box from clearing the action of the newer one.
    if (dialog_ == box) pending_.reset();
  });
  // Set before the box is presented, so the finished handler recognises it and a later confirm()
  // can close it. As a QPointer it turns null by itself once the box is deleted.
  dialog_ = box;
  box->present();
}
