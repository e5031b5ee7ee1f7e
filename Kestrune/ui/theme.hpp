// The app's one warm palette, its text styles and its appearance.
//
// Every colour a view shows comes from here: the seven named colours, the secondary text
// colour and the label colour of the fixed light appearance. Sizes are pixels at a device
// pixel ratio of 1 (one layout unit is one pixel).
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QApplication;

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

// The sidebar's fill, the text and symbols of its chosen row (on `vekBrass`), and the hairline
// between the rows of a list.
inline const QColor sidebarFill = QColor::fromRgb(232, 230, 226);
inline const QColor onAccentColor = QColor::fromRgb(255, 255, 255);
inline const QColor dividerColor = QColor(0, 0, 0, 25);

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
