// The strip that says the helper is working.
#pragma once

#include <QWidget>
#include <optional>

#include "core/cli.hpp"

class PlainLabel;
class QProgressBar;

// With an event whose total is above 0: a bar at done/total and the event's message.
// Otherwise a small spinner and the event's message, or "Working…" without an event. Then
// "Big batches take a while. Leave this running.", padding 12, on `vekPanel`, radius 8.
class BusyBar : public QWidget {
  Q_OBJECT
 public:
  explicit BusyBar(const std::optional<ProgressEvent>& progress = std::nullopt,
                   QWidget* parent = nullptr);
  void setProgress(const std::optional<ProgressEvent>& progress);

  QProgressBar* bar() const { return bar_; }
  QProgressBar* spinner() const { return spinner_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QProgressBar* bar_;
  PlainLabel* barMessage_;
  QWidget* spinnerRow_;
  QProgressBar* spinner_;
  PlainLabel* spinnerMessage_;
};
