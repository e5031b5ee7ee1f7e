#include "ui/widgets.hpp"

#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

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

