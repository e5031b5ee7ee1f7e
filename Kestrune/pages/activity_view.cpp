/*
 * Shows the model's log as coloured lines, with buttons to refresh it, reveal its file and copy
 * its text. The buttons and the show event only ask the model or its services to act; the page
 * itself changes when the model's changed signal runs sync(), which passes the log to LogView.
 * Copying reads the model's log at the moment of the click, not the text on screen.
 */
#include "pages/activity_view.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "core/app_model.hpp"
#include "core/platform_services.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

// A level that is missing or not a string equals neither word and gets the ordinary charcoal.
QColor logLevelColor(const JSON& level) {
  const auto word = level.string();
  if (word == QLatin1String("error")) return vekBad;
  if (word == QLatin1String("warn")) return vekWarn;
  return vekCharcoal;
}

// Entries whose line isn't a string are skipped here but still get a block in setEntries(): of
// three entries with the middle one lacking a line, two are copied and three blocks are shown.
QString logText(const std::vector<JSON>& entries) {
  QStringList lines;
  for (const JSON& entry : entries)
    if (const auto line = entry.get(QStringLiteral("line")).string()) lines << *line;
  return lines.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------------------

LogView::LogView(QWidget* parent) : SelectableText(TextStyle::log, vekCharcoal, parent) {
  setObjectName(QStringLiteral("logView"));
}

void LogView::setEntries(const std::vector<JSON>& entries) {
  QTextDocument* doc = document();
  doc->clear();
  QTextCursor cursor(doc);
  // Groups the insertions into one edit, so the document is laid out once and not after every
  // entry.
  cursor.beginEditBlock();
  bool first = true;
  for (const JSON& entry : entries) {
    QTextCharFormat format;
    format.setForeground(logLevelColor(entry.get(QStringLiteral("level"))));
    // A cleared document still has one empty block, which the first entry fills; three entries
    // therefore insert two blocks, and no blank line leads the log.
    if (!first) cursor.insertBlock();
    first = false;
    cursor.setBlockCharFormat(format);
    QTextBlockFormat block;
    block.setBottomMargin(2);
    cursor.setBlockFormat(block);
    cursor.insertText(entry.get(QStringLiteral("line")).text(), format);
  }
  cursor.endEditBlock();
  fitHeight();
}

// ---------------------------------------------------------------------------------------

ActivityView::ActivityView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* page =
      pageColumn(this, QStringLiteral("Activity"),
                 QStringLiteral("Everything the app did, newest first. Problems are in red."));

  auto* buttons = new QHBoxLayout();
  auto* refresh = new QPushButton(QStringLiteral("Refresh"), this);
  refresh->setObjectName(QStringLiteral("refreshButton"));
  auto* reveal = new QPushButton(QStringLiteral("Show log file in Finder"), this);
  reveal->setObjectName(QStringLiteral("revealLogButton"));
  auto* copy = new QPushButton(QStringLiteral("Copy all"), this);
  copy->setObjectName(QStringLiteral("copyAllButton"));
  buttons->addWidget(refresh);
  buttons->addWidget(reveal);
  buttons->addWidget(copy);
  buttons->addStretch(1);
  page->addLayout(buttons);

  auto* list = new QVBoxLayout();
  list->setSpacing(2);
  empty_ = new PlainLabel(QStringLiteral("Nothing logged yet."), TextStyle::body, secondaryColor,
                          this);
  empty_->setObjectName(QStringLiteral("emptyLog"));
  rows_ = new LogView(this);
  list->addWidget(empty_);
  list->addWidget(rows_);
  page->addLayout(list);
  page->addStretch(1);

  connect(refresh, &QPushButton::clicked, this, [this] { model_.refreshLog(); });
  connect(reveal, &QPushButton::clicked, this, [this] {
    // The settings may not have arrived yet: then the path is empty, and revealing an empty
    // path shows nothing.
    model_.services().revealFile(model_.settings().get(QStringLiteral("log_file")).text());
  });
  connect(copy, &QPushButton::clicked, this,
          [this] { model_.services().setClipboardText(logText(model_.log())); });
  connect(&model_, &AppModel::changed, this, &ActivityView::sync);
  // The signal reports only later changes, so the page is filled once from what the model holds
  // now.
  sync();
}

void ActivityView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, such as when a minimised window is
  // restored; only a show made by the app itself fetches the log again.
  if (!event->spontaneous()) model_.refreshLog();
}

void ActivityView::sync() {
  const std::vector<JSON>& log = model_.log();
  empty_->setVisible(log.empty());
  rows_->setVisible(!log.empty());
  // Nothing has been shown before the first call, so that one always fills the view. Later calls
  // with an equal log stop here, since rebuilding the document would drop the user's text
  // selection.
  if (shown_ && *shown_ == log) return;
  shown_ = log;
  rows_->setEntries(log);
}
