// The Lightroom Checkup page, its "Lightroom health" banner for the Dashboard, and the
// colour and symbol of a finding level. Everything shown comes from the model's last checkup
// report, read by key; no shape of that document can make the page fail.
#pragma once

#include <QColor>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "core/json.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

class AppModel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The colour of a level word, compared exactly: "problem" `vekBad`, "warning" `vekWarn`,
// "ok" `vekGood`; any other word ("info" included) and no word `vekCharcoal` at 70 %.
QColor levelColor(const std::optional<QString>& level);
// The symbol of a level word: "exclamationmark.octagon.fill", "exclamationmark.triangle.fill",
// "checkmark.circle.fill", else "info.circle.fill".
QString levelIcon(const std::optional<QString>& level);
// The whole report's level: "ok" when the report is no object; else "problem" when
// summary.problems is above 0, else "warning" when summary.warnings is, else "ok". Counts
// that are missing or not numbers count as 0.
QString summaryLevel(const JSON& report);

// The Dashboard's short view of the checkup: a Panel "Lightroom health" with the state or
// the headline and up to three problems and warnings, and a button that opens the checkup
// page (it only sets the model's page).
class CheckupBanner : public Panel {
  Q_OBJECT
 public:
  explicit CheckupBanner(AppModel& model, QWidget* parent = nullptr);

 private:
  void sync();

  AppModel& model_;
  PlainLabel* state_;
  SymbolLabel* headline_;
  QWidget* rows_;
  QVBoxLayout* rowsLayout_;
  QPushButton* button_;
  std::optional<JSON> shown_;  // the report the rows were built from
};

// The "Lightroom Checkup" page: header row with the run button, the machine line, the last
// fix message, one card per finding that is not "ok", the "Looks good" panel, the tips
// (relevant ones first) and the privacy note. A trash action asks first in a dialog; only
// the dialog's action button runs the fix, confirmed. Shown with no report, it runs the
// checkup.
class CheckupView : public QWidget {
  Q_OBJECT
 public:
  explicit CheckupView(AppModel& model, QWidget* parent = nullptr);

  // The trash action whose confirmation dialog is open.
  const std::optional<JSON>& pending() const { return pending_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void sync();
  void rebuildReport();
  void act(const JSON& action);
  void confirm(const JSON& action);

  AppModel& model_;
  PlainLabel* state_;
  SymbolLabel* headline_;
  QProgressBar* spinner_;
  QPushButton* runButton_;
  PlainLabel* machineLine_;
  SymbolLabel* message_;
  QWidget* report_;  // the finding cards, "Looks good" and the tips, rebuilt per report
  QVBoxLayout* layout_;
  PlainLabel* privacy_;
  std::optional<JSON> shown_;  // the report the lower part was built from
  std::optional<JSON> pending_;
  QPointer<QMessageBox> dialog_;
};
