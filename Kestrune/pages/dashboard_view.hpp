// The Dashboard page: is everything ready to send photos into Lightroom Classic? It shows the
// model's last status document, read by key with a fixed fallback for every missing or
// wrongly typed member, and runs nothing of its own besides Refresh.
#pragma once

#include <QWidget>
#include <optional>

#include "core/json.hpp"

class AppModel;
class CheckupBanner;
class PlainLabel;
class QPushButton;
class QVBoxLayout;
class SelectableText;
class SymbolLabel;

class DashboardView : public QWidget {
  Q_OBJECT
 public:
  explicit DashboardView(AppModel& model, QWidget* parent = nullptr);

 private:
  void sync();
  void rebuildIssues(const JSON& status);
  void rebuildCards(const JSON& status);

  AppModel& model_;
  SymbolLabel* ready_;
  QPushButton* refresh_;
  QWidget* issues_;
  QVBoxLayout* issuesLayout_;
  CheckupBanner* banner_;
  PlainLabel* running_;
  PlainLabel* catalog_;
  SelectableText* catalogPath_;
  SelectableText* watchedPath_;
  PlainLabel* counts_;
  PlainLabel* exists_;
  QWidget* cards_;
  QVBoxLayout* cardsLayout_;
  QPushButton* importCard_;
  PlainLabel* free_;
  std::optional<JSON> shown_;  // the status the issue boxes and card rows were built from
};
