#include "pages/page_parts.hpp"

#include <QAbstractTextDocumentLayout>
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
  qsizetype runStart = 0;
  const auto flushRun = [&](qsizetype end) {
    const QString run = text.mid(runStart, end - runStart);
    if (run.size() <= kLongRun) {
      out += run;
      return;
    }
    // Break between grapheme clusters, never inside one (a base letter and its accent, a
    // surrogate pair).
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, run);
    qsizetype from = 0;
    for (qsizetype to = finder.toNextBoundary(); to != -1; to = finder.toNextBoundary()) {
      if (from > 0) out += kBreakMark;
      out += QStringView(run).sliced(from, to - from);
      from = to;
    }
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i).isSpace()) {
      flushRun(i);
      out += text.at(i);
      runStart = i + 1;
    }
  }
  flushRun(text.size());
  return out;
}

QString withoutBreakMarks(const QString& text) {
  QString out = text;
  out.remove(kBreakMark);
  return out;
}

TintedBox::TintedBox(const QColor& tint, QWidget* parent) : QFrame(parent), tint_(tint) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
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
