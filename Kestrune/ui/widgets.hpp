// Small pieces the pages share: texts that must never widen a column, labelled option rows,
// and the tinted boxes behind issues and findings.
#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QTextEdit>

#include "ui/theme.hpp"
#include "ui/wrapping_text.hpp"

class QVBoxLayout;

// A wrapping plain label for a row of several texts. A `natural` one asks for the width of its
// text on one line (a wrapping QLabel asks for a guess), so a short title beside a long detail
// stays on one line; a `filler` one asks for little and takes what the row has left (give it
// the row's stretch). Both wrap when the row is too narrow.
class RowText : public PlainLabel {
  Q_OBJECT
 public:
  enum class Width { natural, filler };
  RowText(const QString& text, Width width, QWidget* parent = nullptr);

  QSize sizeHint() const override;

 private:
  Width width_;
};

// A label with a symbol before its first line, both in one colour, drawn by one widget (a
// SymbolLabel is three): for lists of many rows. The text is plain and wraps.
class GlyphLabel : public RowText {
  Q_OBJECT
 public:
  GlyphLabel(const QString& systemImage, const QColor& color, const QString& text,
             const QFont& font, QWidget* parent = nullptr);

  QString symbol() const { return symbol_; }
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  QColor color_;
  QPixmap glyph_;
};

// A new vertical layout of `owner`, without margins, `spacing` apart.
QVBoxLayout* plainColumn(QWidget* owner, int spacing);

// A wrapping label that asks for its text's full one-line width, so a short text keeps the
// buttons after it close, and a long one wraps only when the row runs out of room.
class FittingLabel : public PlainLabel {
 public:
  using PlainLabel::PlainLabel;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
};

// `control` with `label` in front, as one row (a child of `parent`) no wider than `maxWidth`,
// unless the control's texts need more.
QWidget* labelled(const QString& label, QWidget* control, int maxWidth, QWidget* parent);

// Lets a panel grow to the height its wrapped texts need at the width it gets. (A panel's
// height is otherwise capped at its size hint, which assumes each text's preferred width;
// a text that wraps further would be cut off.)
void fitHeightToText(QWidget* box);

// A box that takes the full width of its column, behind it a rounded rectangle (radius 8)
// filled with `tint` at 8 % of the tint's own opacity.
class TintedBox : public QFrame {
  Q_OBJECT
 public:
  explicit TintedBox(const QColor& tint, QWidget* parent = nullptr);

  QColor tint() const { return tint_; }
  // The fill actually painted.
  QColor fill() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor tint_;
};

