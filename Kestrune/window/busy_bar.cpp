/*
 * Shows the state of a running job as a measured bar or as a spinner, each with its own message
 * line. The constructor builds both faces once, and setProgress() only switches which one is
 * visible and fills it, so updates create no widgets. The caption below stays in both cases.
 */
#include "window/busy_bar.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include "ui/format.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

// The spinner row is created before the spinner and its message because both take it as their
// parent.
BusyBar::BusyBar(const std::optional<ProgressEvent>& progress, QWidget* parent)
    : QWidget(parent),
      bar_(new QProgressBar(this)),
      barMessage_(new PlainLabel(QString(), TextStyle::callout, this)),
      spinnerRow_(new QWidget(this)),
      spinner_(makeSpinner(spinnerRow_)),
      spinnerMessage_(new PlainLabel(QString(), TextStyle::callout, spinnerRow_)) {
  setObjectName(QStringLiteral("busyBar"));
  bar_->setTextVisible(false);
  bar_->setFixedHeight(8);
  barMessage_->wrapped();
  spinnerMessage_->wrapped();

  auto* row = new QHBoxLayout(spinnerRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(spinner_, 0, Qt::AlignVCenter);
  row->addWidget(spinnerMessage_, 1);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(6);
  column->addWidget(bar_);
  column->addWidget(barMessage_);
  column->addWidget(spinnerRow_);
  column->addWidget(new PlainLabel(QStringLiteral("Big batches take a while. Leave this running."),
                                   TextStyle::caption, secondaryColor, this));
  // Maximum makes the height hint an upper limit, so the strip never takes spare height from its
  // column.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  setProgress(progress);
}

void BusyBar::setProgress(const std::optional<ProgressEvent>& progress) {
  // A total of 0 gives no scale to measure against, so such an event shows the spinner, still with
  // its own message.
  const bool determinate = progress && progress->total > 0;
  bar_->setVisible(determinate);
  barMessage_->setVisible(determinate);
  spinnerRow_->setVisible(!determinate);
  if (determinate) {
    const ProgressRange range = progressRange(progress->done, progress->total);
    bar_->setRange(0, range.maximum);
    bar_->setValue(range.value);
    barMessage_->setText(progress->message);
  } else {
    spinnerMessage_->setText(progress ? progress->message : QStringLiteral("Working…"));
  }
}

void BusyBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(vekPanel);
  painter.drawRoundedRect(QRectF(rect()), 8, 8);
}
