#include "ui/sheet.hpp"

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

Sheet::Sheet(int spacing, QWidget* parent)
    : QDialog(parent), scroll_(new QScrollArea(this)), content_(new QWidget()) {
  setWindowModality(Qt::WindowModal);
  setFixedWidth(kWidth);
  body_ = new QVBoxLayout(content_);
  body_->setContentsMargins(22, 22, 22, 22);
  body_->setSpacing(spacing);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidget(content_);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll_);
}

void Sheet::fit() {
  body_->activate();
  const int natural = body_->hasHeightForWidth() ? body_->totalHeightForWidth(kWidth)
                                                 : body_->totalSizeHint().height();
  const QScreen* where = screen();
  const int limit = where ? std::max(200, where->availableGeometry().height() - 60) : natural;
  int height = natural;
  if (natural > limit) {
    // The scroll bar takes its width from the content, which then wraps into more lines.
    const int bar = scroll_->verticalScrollBar()->sizeHint().width();
    height = limit;
    content_->setMinimumHeight(body_->hasHeightForWidth() ? body_->totalHeightForWidth(kWidth - bar)
                                                          : natural);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  } else {
    content_->setMinimumHeight(0);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  setFixedHeight(height);
}

void Sheet::showEvent(QShowEvent* event) {
  fit();
  QDialog::showEvent(event);
}
