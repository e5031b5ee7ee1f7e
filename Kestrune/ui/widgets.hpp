// The widgets the pages, sheets and window are built of: plain labels, labels with a
// symbol, panels, the page's header, buttons and pickers, texts that must never widen a
// column, labelled option rows, and the tinted boxes behind issues and findings.
#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "ui/theme.hpp"
#include "ui/wrapping_text.hpp"

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// A label that always shows its text as plain text, never as markup: texts from the
// helper's documents are shown exactly as they come. Links are never opened.
class PlainLabel : public QLabel {
  Q_OBJECT
 public:
  explicit PlainLabel(const QString& text = {}, QWidget* parent = nullptr);
  PlainLabel(const QString& text, TextStyle style, QWidget* parent = nullptr);
  PlainLabel(const QString& text, TextStyle style, const QColor& color, QWidget* parent = nullptr);

  // Word wrap on; the label then grows as tall as its text needs.
  PlainLabel* wrapped();
  // Mouse and keyboard selection of the text.
  PlainLabel* selectable();
};

// An icon followed by a text, both in one colour (a "label with a symbol").
// The text part is a PlainLabel.
class SymbolLabel : public QWidget {
  Q_OBJECT
 public:
  SymbolLabel(const QString& systemImage, const QString& text, TextStyle style = TextStyle::body,
              QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const;
  void setSymbol(const QString& systemImage);
  QString symbol() const { return symbol_; }
  void setColor(const QColor& color);
  QColor color() const { return color_; }
  void setTextFont(const QFont& font);
  PlainLabel* textLabel() const { return text_; }
  QLabel* iconLabel() const { return icon_; }

 private:
  void repaintIcon();
  QLabel* icon_;
  PlainLabel* text_;
  QString symbol_;
  QColor color_;
};

// A titled, rounded, bordered box spanning the full width of its column: heading (the
// symbol and title in the headline font, `vekBrass`), then the content, spacing 8, padding
// 14, fill `vekPanel`, radius 10, a 1 px `vekBrass` border at 35 % opacity.
class Panel : public QFrame {
  Q_OBJECT
 public:
  Panel(const QString& title, const QString& systemImage, QWidget* parent = nullptr);

  // The content column, below the heading. Add the panel's content here.
  QVBoxLayout* body() const { return body_; }
  SymbolLabel* heading() const { return heading_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SymbolLabel* heading_;
  QVBoxLayout* body_;
};

// The page's serif title (26 semibold, `vekCharcoal`) and its one-sentence subtitle (body,
// `vekCharcoal` at 70 %), spacing 4, 6 below.
class PageHeader : public QWidget {
  Q_OBJECT
 public:
  PageHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

  PlainLabel* titleLabel() const { return title_; }
  PlainLabel* subtitleLabel() const { return subtitle_; }

 private:
  PlainLabel* title_;
  PlainLabel* subtitle_;
};

// The primary buttons' look: padding 8/16, radius 8, `vekCharcoal` fill (75 % opacity while
// pressed, over whatever is behind it), `vekCream` text, body semibold. A disabled button
// keeps its fill and dims its text.
struct BrassButtonStyle {
  static void apply(QPushButton* button);
};

// A row of checkable buttons of which exactly one is chosen, each standing for a value
// text (a segmented picker). Choosing a segment emits `valueChanged`; `setValue` does not.
class SegmentedPicker : public QWidget {
  Q_OBJECT
 public:
  explicit SegmentedPicker(QWidget* parent = nullptr);

  // Adds a segment; its button gets the object name `objectName() + "-" + value`.
  QAbstractButton* addSegment(const QString& text, const QString& value);
  // Checks the segment for `value`; with no such segment, none is checked.
  void setValue(const QString& value);
  QString value() const;
  QAbstractButton* segment(const QString& value) const;

 signals:
  void valueChanged(const QString& value);

 private:
  QHBoxLayout* row_;
  QButtonGroup* group_;
};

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

// The column every page is laid out in: a plain column of `page`, 14 apart, that starts with
// the page's header.
QVBoxLayout* pageColumn(QWidget* page, const QString& title, const QString& subtitle);

// A busy indicator without a text, in one of two sizes: small (40 x 8, beside a line of
// text) or large (48 x 10, beside a page's state).
enum class SpinnerSize { small, large };
QProgressBar* makeSpinner(QWidget* parent, SpinnerSize size = SpinnerSize::small);

// A wrapping label that asks for its text's full one-line width, so a short text keeps the
// buttons after it close, and a long one wraps only when the row runs out of room.
class FittingLabel : public PlainLabel {
 public:
  using PlainLabel::PlainLabel;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
};

// A push button whose title, when the row gives it less than its whole width, loses its end
// to an ellipsis ("Call Studio Support Desk …"), rather than being cut at both sides. `text`
// is plain: an "&" in it shows as itself. text() keeps the whole title.
class ElidingButton : public QPushButton {
  Q_OBJECT
 public:
  explicit ElidingButton(const QString& text, QWidget* parent = nullptr);

  // The title as drawn at the button's current width.
  QString shownText() const;

  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString plain_;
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

