#include "pages/page_parts.hpp"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>
#include <QHash>
#include <QPainter>
#include <QTextBoundaryFinder>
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

namespace {

// Symbols repeat down a page (every "ok" row has the same check mark); draw each only once.
QPixmap cachedGlyph(const QString& name, const QColor& color, int size) {
  static auto* cache = new QHash<QString, QPixmap>();  // kept to the end, like the font caches
  const QString key = name + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') +
                      QString::number(size);
  auto it = cache->constFind(key);
  if (it != cache->constEnd()) return *it;
  const QPixmap pixmap = Icons::pixmap(name, color, size);
  cache->insert(key, pixmap);
  return pixmap;
}

constexpr int kGlyphGap = 6;

}  // namespace

RowText::RowText(const QString& text, Width width, QWidget* parent)
    : PlainLabel(text, parent), width_(width) {
  wrapped();
}

QSize RowText::sizeHint() const {
  const QMargins m = contentsMargins();
  const int extra = m.left() + m.right() + 2 * margin();
  int w = 80;
  if (width_ == Width::natural) {
    const QRect line = fontMetrics().boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX),
                                                  Qt::AlignLeft | Qt::TextExpandTabs, text());
    w = line.width() + 1;
  }
  w = std::max(w + extra, minimumSizeHint().width());
  return {w, heightForWidth(w)};
}

GlyphLabel::GlyphLabel(const QString& systemImage, const QColor& color, const QString& text,
                       const QFont& font, QWidget* parent)
    : RowText(text, Width::natural, parent), symbol_(systemImage), color_(color) {
  setFont(font);
  setTextColor(this, color);
  const int line = QFontMetrics(font).height();
  const int size = std::max(12, line - 2);
  glyph_ = cachedGlyph(systemImage, color, size);
  setContentsMargins(size + kGlyphGap, 0, 0, 0);
}

void GlyphLabel::paintEvent(QPaintEvent* event) {
  PlainLabel::paintEvent(event);
  QPainter painter(this);
  const int line = fontMetrics().height();
  painter.drawPixmap(0, (line - glyph_.height()) / 2, glyph_);
}

QVBoxLayout* plainColumn(QWidget* owner, int spacing) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

QSize FittingLabel::sizeHint() const {
  const QSize base = PlainLabel::sizeHint();
  const QMargins m = contentsMargins();
  return {fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 2, base.height()};
}

QSize FittingLabel::minimumSizeHint() const { return {fontMetrics().averageCharWidth() * 12, 0}; }

QWidget* labelled(const QString& label, QWidget* control, int maxWidth, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new PlainLabel(label, row));
  layout->addWidget(control, 1);
  // The cap never squeezes the control below what its texts need.
  row->setMaximumWidth(std::max(maxWidth, row->sizeHint().width()));
  return row;
}

void fitHeightToText(QWidget* box) {
  box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

TintedBox::TintedBox(const QColor& tint, QWidget* parent) : QFrame(parent), tint_(tint) {
  fitHeightToText(this);
}

QColor TintedBox::fill() const {
  QColor c = tint_;
  c.setAlphaF(tint_.alphaF() * 0.08f);
  return c;
}

void TintedBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill());
  painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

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
