#include "ui/wrapping_text.hpp"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

constexpr QChar kBreakMark(0x200B);
constexpr qsizetype kLongRun = 24;

}  // namespace

QString wrapAnywhere(const QString& text) {
  QString out;
  out.reserve(text.size());
  qsizetype pieceStart = 0;
  const auto flush = [&](qsizetype end) {
    const QStringView piece = QStringView(text).sliced(pieceStart, end - pieceStart);
    pieceStart = end;
    if (piece.size() <= kLongRun) {
      out += piece;
      return;
    }
    // Break between grapheme clusters, never inside one (a base letter and its accent, a
    // surrogate pair).
    const QString run = piece.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, run);
    qsizetype from = 0;
    for (qsizetype to = finder.toNextBoundary(); to != -1; to = finder.toNextBoundary()) {
      if (from > 0) out += kBreakMark;
      out += QStringView(run).sliced(from, to - from);
      from = to;
    }
  };
  // The pieces are what a line may already break after: spaces, and the slashes and hyphens
  // of paths and names. Only a piece too long on its own gets marks, so a path still breaks
  // at its slashes where it can.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.isSpace()) {
      flush(i);
      out += c;
      pieceStart = i + 1;
    } else if (c == QLatin1Char('/') || c == QLatin1Char('-')) {
      flush(i + 1);
    }
  }
  flush(text.size());
  return out;
}

QString withoutBreakMarks(const QString& text) {
  QString out = text;
  out.remove(kBreakMark);
  return out;
}

namespace {

// Lives inside its label: turns it selectable when the pointer first comes in, and from then
// on copies its selection without the break marks of wrapAnywhere(), by the copy key, the
// context menu and the X11 selection alike.
class SelectOnEnter : public QObject {
 public:
  explicit SelectOnEnter(QLabel* label) : QObject(label), label_(label) {
    label->installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Enter:
        if (!selectable_) {
          label_->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                          Qt::TextSelectableByKeyboard);
          label_->setCursor(Qt::IBeamCursor);
          selectable_ = true;
        }
        return false;
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
          copy(QClipboard::Clipboard);
          return true;
        }
        return false;
      case QEvent::ContextMenu:
        if (!selectable_) return false;
        showMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
      case QEvent::MouseButtonRelease:
        // The label sets the X11 selection as the button goes up; clean it just after.
        QTimer::singleShot(0, this, [this] {
          if (QGuiApplication::clipboard()->ownsSelection()) copy(QClipboard::Selection);
        });
        return false;
      default:
        return false;
    }
  }

 private:
  void copy(QClipboard::Mode mode) {
    if (!label_->hasSelectedText()) return;
    QGuiApplication::clipboard()->setText(withoutBreakMarks(label_->selectedText()), mode);
  }

  void showMenu(const QPoint& where) {
    auto* menu = new QMenu(label_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copyAction = menu->addAction(QStringLiteral("Copy"));
    copyAction->setEnabled(label_->hasSelectedText());
    connect(copyAction, &QAction::triggered, this, [this] { copy(QClipboard::Clipboard); });
    connect(menu->addAction(QStringLiteral("Select All")), &QAction::triggered, this,
            [this] { label_->setSelection(0, static_cast<int>(label_->text().size())); });
    menu->popup(where);
  }

  QLabel* label_;
  bool selectable_ = false;
};

}  // namespace

void selectableOnPointer(QLabel* label) { new SelectOnEnter(label); }

SelectableText::SelectableText(TextStyle style, const QColor& color, QWidget* parent)
    : QTextEdit(parent) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setAcceptRichText(false);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFont(themeFont(style));
  ::setTextColor(this, color);
  document()->setDocumentMargin(0);
  // Whatever is behind it (the page, a panel) shows through; only the text is drawn.
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          [this] { fitHeight(); });
  fitHeight();
}

void SelectableText::setText(const QString& text) {
  if (text == toPlainText()) return;
  setPlainText(text);
  fitHeight();
}

void SelectableText::fitHeight() {
  const int text = static_cast<int>(std::ceil(document()->size().height()));
  const int wanted = std::max(text, fontMetrics().height()) + 2 * frameWidth();
  if (wanted != height() || minimumHeight() != wanted) setFixedHeight(wanted);
}

QSize SelectableText::sizeHint() const { return {200, height()}; }
QSize SelectableText::minimumSizeHint() const { return {10, height()}; }
