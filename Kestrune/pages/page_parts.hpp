// Small pieces the pages share: texts that must never widen a column, labelled option rows,
// and the tinted boxes behind issues and findings.
#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QTextEdit>

#include "ui/theme.hpp"

class QVBoxLayout;

// The text with an invisible break opportunity (U+200B) between the characters of every piece
// longer than 24 characters without a space, slash or hyphen, so a long catalog name or file
// name wraps inside its column instead of widening it. Shorter pieces, and the visible text,
// stay as they are.
// Only for texts the user cannot select, or selects through selectableOnPointer(), which
// copies without the marks.
QString wrapAnywhere(const QString& text);

// The text without the marks wrapAnywhere() adds (for tests and for copying).
QString withoutBreakMarks(const QString& text);

// Makes the label's text selectable (mouse and keyboard) the first time the pointer enters
// it. For pages with many selectable texts: a selectable label costs several times a plain
// one to build, and only the one under the pointer ever needs to be. What is copied from it
// (copy key, context menu, X11 selection) never carries wrapAnywhere()'s marks.
void selectableOnPointer(QLabel* label);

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

// A read-only text the user can select and copy exactly as it came (a path, the log), shown
// as plain text that wraps anywhere, however long a word is. It never scrolls on its own:
// it is as tall as its text at its width and asks for almost no width, so it can never widen
// its column.
class SelectableText : public QTextEdit {
  Q_OBJECT
 public:
  explicit SelectableText(TextStyle style, const QColor& color = labelColor,
                          QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return toPlainText(); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  // Sets the height to that of the text at the current width.
  void fitHeight();
};
