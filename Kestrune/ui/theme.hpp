// The app's one warm palette and the building blocks every page is made of.
//
// Every colour a view shows comes from here: the seven named colours, the secondary text
// colour and the label colour of the fixed light appearance. Sizes are pixels at a device
// pixel ratio of 1 (one layout unit is one pixel).
#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QApplication;
class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

// The seven named colours, sRGB, opaque.
inline const QColor vekCream = QColor::fromRgb(244, 237, 223);
inline const QColor vekCharcoal = QColor::fromRgb(42, 40, 37);
inline const QColor vekBrass = QColor::fromRgb(169, 139, 79);
inline const QColor vekPanel = QColor::fromRgb(251, 247, 239);
inline const QColor vekGood = QColor::fromRgbF(0.30f, 0.50f, 0.32f);
inline const QColor vekWarn = QColor::fromRgbF(0.72f, 0.45f, 0.13f);
inline const QColor vekBad = QColor::fromRgbF(0.66f, 0.20f, 0.16f);

// The light appearance's ordinary and secondary text colours (black at 85 % and 50 %).
inline const QColor labelColor = QColor(0, 0, 0, 217);
inline const QColor secondaryColor = QColor(0, 0, 0, 128);

// `color` with its alpha set to `opacity` (0..1).
QColor withOpacity(const QColor& color, double opacity);

// Text styles, each a fixed pixel size and weight:
//   body 13, callout 12, subheadline 11, caption 10, caption2 10, headline 13 semibold,
//   title3 15, pageTitle serif 26 semibold, log monospace 10.
enum class TextStyle {
  body,
  callout,
  subheadline,
  caption,
  caption2,
  headline,
  title3,
  pageTitle,
  log
};

int pixelSize(TextStyle style);
// The style's font at its own weight, or at `weight`. (Not `font`: widgets have their own.)
QFont themeFont(TextStyle style);
QFont themeFont(TextStyle style, QFont::Weight weight);

// Fusion with a fixed light palette whatever the desktop's theme, `vekBrass` as the accent,
// and the body font as the application font.
void applyAppearance(QApplication& app);

// Sets the widget's text colour (window text, text and button text roles).
void setTextColor(QWidget* widget, const QColor& color);

// Makes `box` show its text and its informative text as plain text (QMessageBox guesses
// the informative text's format on its own, so a name holding "<b>" would turn bold). Call
// it after the texts are set.
void setPlainText(QMessageBox* box);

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

// The one place where the symbol names the views use become pictures. Known names are
// drawn as small glyphs in `color`; an unknown name gives a plain dot, never nothing.
namespace Icons {
QPixmap pixmap(const QString& name, const QColor& color, int size = 16);
QIcon get(const QString& name, const QColor& color = labelColor);
// True when `name` has a glyph of its own.
bool known(const QString& name);
}  // namespace Icons
