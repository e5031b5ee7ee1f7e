#include "ui/sheet.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

namespace {

// Room left around a sheet on its screen, for the window's frame and the desktop's panels.
constexpr int kScreenMargin = 60;

// A widget inside the sheet that has just shown or hidden one of its lines lays itself out only
// once its posted layout request comes round; until then the layout it stands in measures it
// at its old height, and the sheet keeps room for lines that are gone. Laying out the innermost
// first lets each layout above see the heights below it settled.
void settleInside(QWidget* root) {
  const QList<QWidget*> inside = root->findChildren<QWidget*>();
  for (auto it = inside.rbegin(); it != inside.rend(); ++it)
    if (QLayout* layout = (*it)->layout()) layout->activate();
}

int layoutHeight(QLayout* layout, int width) {
  settleInside(layout->parentWidget());
  layout->activate();
  return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                     : layout->totalSizeHint().height();
}

}  // namespace

Sheet::Sheet(int spacing, QWidget* parent)
    : QDialog(parent), scroll_(new QScrollArea(this)), content_(new QWidget()) {
  // Whoever presents a sheet keeps its own window from input (the main window shades its
  // pages, leaving its menu bar usable); a modal sheet would shadow that menu's Quit as well.
  setWindowModality(Qt::NonModal);
  setFixedWidth(kWidth);
  body_ = new QVBoxLayout(content_);
  body_->setContentsMargins(kPadding, kPadding, kPadding, 0);
  body_->setSpacing(spacing);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidget(content_);
  foot_ = new QWidget(this);
  footer_ = new QVBoxLayout(foot_);
  footer_->setContentsMargins(kPadding, spacing, kPadding, kPadding);
  footer_->setSpacing(spacing);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(scroll_, 1);
  outer->addWidget(foot_);
}

int Sheet::contentHeight(int width) {
  // Texts that wrap anywhere take their height from the width they were last given: lay the
  // content out at this width, let them settle, then measure.
  content_->setFixedWidth(width);
  layoutHeight(body_, width);
  return layoutHeight(body_, width);
}

void Sheet::fit() {
  const QScreen* where = screen();
  const QRect free = where ? where->availableGeometry() : QRect(0, 0, 1 << 14, 1 << 14);
  const int width = std::min(kWidth, std::max(200, free.width() - kScreenMargin));
  const int limit = std::max(200, free.height() - kScreenMargin);
  setFixedWidth(width);
  const int foot = layoutHeight(footer_, width);
  int content = contentHeight(width);
  int height = content + foot;
  if (height > limit) {
    // The scroll bar takes its width from the content, which then wraps into more lines.
    const int bar = scroll_->verticalScrollBar()->sizeHint().width();
    content = contentHeight(width - bar);
    content_->setMinimumHeight(content);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    height = limit;
  } else {
    content_->setMinimumHeight(0);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  // The content's width follows the scroll area again from here.
  content_->setMinimumWidth(0);
  content_->setMaximumWidth(QWIDGETSIZE_MAX);
  setFixedHeight(height);
  // A sheet that grew where it stands (a plan turning into a long result) moves back onto
  // its screen.
  if (isVisible()) keepOnScreen(*this, free);
}

void keepOnScreen(QWidget& window, const QRect& free) {
  // The frame is what must fit: the window's size plus its decorations.
  const QRect frame = window.frameGeometry();
  const QSize decorations = frame.size() - window.geometry().size();
  const QSize outer = window.size() + decorations;
  QPoint at = frame.topLeft();
  at.setX(std::clamp(at.x(), free.left(), std::max(free.left(), free.right() + 1 - outer.width())));
  at.setY(std::clamp(at.y(), free.top(), std::max(free.top(), free.bottom() + 1 - outer.height())));
  if (at != frame.topLeft()) window.move(at);
}

void Sheet::showEvent(QShowEvent* event) {
  fit();
  QDialog::showEvent(event);
}

QList<QDialog*> openDialogs(QWidget* window) {
  QList<QDialog*> open;
  for (QDialog* dialog : window->findChildren<QDialog*>())
    if (dialog->isVisible()) open.append(dialog);
  return open;
}

namespace {

void activate(QWidget* target) {
  target->raise();
  target->activateWindow();
  if (QWindow* handle = target->windowHandle()) handle->requestActivate();
  for (QPushButton* button : target->findChildren<QPushButton*>())
    if (button->isDefault() && button->isVisibleTo(target)) {
      button->setFocus(Qt::ActiveWindowFocusReason);
      break;
    }
}

// Hands the keys back when the sheet that has them closes: to the sheet still open beneath
// it, else to its window. Not every window system does so on its own, and the app has no
// other window to fall back on.
class GiveBackFocus : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<QDialog*>(watched);
    // By the time it is hidden the widget no longer counts as active, but its window still
    // has the window system's focus when the keys were the sheet's.
    if (event->type() == QEvent::Hide && dialog && dialog->windowHandle() &&
        QGuiApplication::focusWindow() == dialog->windowHandle()) {
      if (QWidget* parent = dialog->parentWidget()) {
        const QPointer<QWidget> window(parent->window());
        QTimer::singleShot(0, window, [window] {
          if (!window || !window->isVisible()) return;
          const QList<QDialog*> open = openDialogs(window);
          activate(open.isEmpty() ? window.data() : open.last());
        });
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void takeFocus(QDialog* dialog) {
  const QString watcher = QStringLiteral("giveBackFocus");
  if (!dialog->findChild<QObject*>(watcher, Qt::FindDirectChildrenOnly)) {
    auto* giveBack = new GiveBackFocus(dialog);
    giveBack->setObjectName(watcher);
    dialog->installEventFilter(giveBack);
  }
  const QPointer<QDialog> target(dialog);
  // Never taken from another app the user is in: the window hands the keys on when it is
  // activated (see MainWindow), as it is when the app comes forward.
  const auto once = [target] {
    if (target && target->isVisible() &&
        QGuiApplication::applicationState() == Qt::ApplicationActive)
      activate(target);
  };
  once();
  QTimer::singleShot(0, dialog, once);
}

Shade::Shade(QWidget* area) : QWidget(area) {
  setObjectName(QStringLiteral("sheetShade"));
  setFocusPolicy(Qt::StrongFocus);
  hide();
  area->installEventFilter(this);
}

void Shade::cover() {
  setGeometry(parentWidget()->rect());
  raise();
  show();
  setFocus();
}

bool Shade::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize)
    setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

void Shade::mousePressEvent(QMouseEvent* event) { event->accept(); }
void Shade::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void Shade::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void Shade::wheelEvent(QWheelEvent* event) { event->accept(); }

// Hidden while its window is not the active one (the sheet had the keys), it would otherwise
// stay the window's focus and keep the keys from the pages once the window is active again.
void Shade::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (window()->focusWidget() == this) clearFocus();
}

// Tab stays here rather than walking into what is covered; once hidden, the focus moves on.
bool Shade::focusNextPrevChild(bool next) {
  return isVisible() || QWidget::focusNextPrevChild(next);
}
