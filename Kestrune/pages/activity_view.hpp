// The Activity page: the helper's activity log, newest first, each line coloured by its level,
// with Refresh, "Show log file in Finder" and "Copy all". The log is read again each time the
// page is shown.
#pragma once

#include <QWidget>
#include <optional>
#include <vector>

#include "core/json.hpp"
#include "ui/wrapping_text.hpp"

class AppModel;
class PlainLabel;
class QPushButton;

// The log lines as one selectable text, one paragraph per entry in the model's order,
// in the log font.
class LogView : public SelectableText {
  Q_OBJECT
 public:
  explicit LogView(QWidget* parent = nullptr);

  // Replaces the text with one paragraph per entry: its "line" text (empty when the entry has
  // none) in the colour of its exact "level" word.
  void setEntries(const std::vector<JSON>& entries);
};

// The colour of a log level word, compared exactly: "error" `vekBad`, "warn" `vekWarn`,
// anything else `vekCharcoal`.
QColor logLevelColor(const JSON& level);
// What "Copy all" puts on the clipboard: the entries' line texts in order, joined by "\n",
// entries without a line text left out.
QString logText(const std::vector<JSON>& entries);

class ActivityView : public QWidget {
  Q_OBJECT
 public:
  explicit ActivityView(AppModel& model, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void sync();

  AppModel& model_;
  PlainLabel* empty_;
  LogView* rows_;
  std::optional<std::vector<JSON>> shown_;
};
