/*
 * Provides the fonts and colour helpers that the widgets draw with, and sets the look of the whole
 * application. themeFont() takes its size from pixelSize() and, for most styles, its family from
 * the application font, so it needs a running QApplication. applyAppearance() installs style,
 * palette and body font in that order; setTextColor() then overrides the text colour of single
 * widgets.
 */
#include "ui/theme.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <algorithm>

// Replaces the alpha and does not multiply it: a colour already at 50 % given 0.5 stays at 50 %.
// Values outside the range are clamped, so 1.2 gives an opaque colour.
QColor withOpacity(const QColor& color, double opacity) {
  QColor c = color;
  c.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
  return c;
}

int pixelSize(TextStyle style) {
  switch (style) {
    case TextStyle::body:
      return 13;
    case TextStyle::callout:
      return 12;
    case TextStyle::subheadline:
      return 11;
    case TextStyle::caption:
      return 10;
    case TextStyle::caption2:
      return 10;
    case TextStyle::headline:
      return 13;
    case TextStyle::title3:
      return 15;
    case TextStyle::pageTitle:
      return 26;
    case TextStyle::log:
      return 10;
  }
  return 13;
}

namespace {

// Whether every glyph a log row is likely to hold has one width in `font`: what a reader sees,
// whatever the font claims about itself.
bool looksMonospaced(const QFont& font) {
  const QFontMetricsF m(font);
  const qreal width = m.horizontalAdvance(QLatin1Char('0'));
  // The sample mixes narrow and wide letters, punctuation and a space; in a proportional font at
  // least one of them differs from the width of '0'.
  for (const QChar c : QStringLiteral("iW.:[ "))
    if (!qFuzzyCompare(m.horizontalAdvance(c), width)) return false;
  // If a font measures everything as zero, the comparisons above all succeed, so a zero width has
  // to be refused here.
  return width > 0;
}

// The log's family: the desktop's fixed font when Qt knows it to be fixed pitch; else the
// first family Qt knows to be fixed pitch whose glyphs all have one width (fontconfig may
// hand out a "monospace" that Qt does not count as fixed pitch); else the desktop's choice.
QString fixedFamily() {
  // Worked out on the first call and kept, because walking the font families is slow; fonts
  // installed later are not noticed.
  static const QString family = [] {
    QFont desktop = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    desktop.setPixelSize(pixelSize(TextStyle::log));
    // QFontInfo describes the font that was really matched, which can differ from the one asked
    // for.
    const QFontInfo chosen(desktop);
    if (chosen.fixedPitch()) return chosen.family();
    for (const QString& candidate : QFontDatabase::families()) {
      if (!QFontDatabase::isFixedPitch(candidate) || QFontDatabase::isPrivateFamily(candidate))
        continue;
      QFont f(candidate);
      f.setPixelSize(pixelSize(TextStyle::log));
      if (looksMonospaced(f)) return candidate;
    }
    return chosen.family();
  }();
  return family;
}

}  // namespace

QFont themeFont(TextStyle style, QFont::Weight weight) {
  QFont f = QApplication::font();
  // Only these two styles change the family; the others keep the application's and differ just in
  // size and weight. Size and weight are set after the switch because these cases replace the
  // whole font.
  switch (style) {
    case TextStyle::pageTitle:
      f = QFont(QStringLiteral("Serif"));
      f.setStyleHint(QFont::Serif);
      break;
    case TextStyle::log:
      f = QFont(fixedFamily());
      f.setStyleHint(QFont::TypeWriter);
      f.setFixedPitch(true);
      break;
    default:
      break;
  }
  f.setPixelSize(pixelSize(style));
  f.setWeight(weight);
  return f;
}

QFont themeFont(TextStyle style) {
  const bool semibold = style == TextStyle::headline || style == TextStyle::pageTitle;
  return themeFont(style, semibold ? QFont::DemiBold : QFont::Normal);
}

namespace {

// Fusion, with push buttons given the roomier padding of the desktop the app comes from.
class AppStyle : public QProxyStyle {
 public:
  // The proxy takes ownership of the Fusion style it wraps.
  AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                         const QWidget* widget) const override {
    QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    // Added on top of Fusion's own result: a button Fusion would make 80 by 24 becomes 92 by 26.
    if (type == CT_PushButton) size += QSize(12, 2);
    return size;
  }
};

}  // namespace

void applyAppearance(QApplication& app) {
  // The application takes ownership of the style. The palette is set afterwards because changing
  // the style can reset it.
  QApplication::setStyle(new AppStyle());
  QPalette p;
  const QColor window(236, 236, 236);
  const QColor white(255, 255, 255);
  // Active and inactive get the same colours, so a window does not change its look when it loses
  // the focus.
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::Window, window);
    p.setColor(group, QPalette::WindowText, labelColor);
    p.setColor(group, QPalette::Base, white);
    p.setColor(group, QPalette::AlternateBase, QColor(245, 245, 245));
    p.setColor(group, QPalette::Text, labelColor);
    p.setColor(group, QPalette::Button, QColor(250, 250, 250));
    p.setColor(group, QPalette::ButtonText, labelColor);
    p.setColor(group, QPalette::BrightText, white);
    p.setColor(group, QPalette::Highlight, vekBrass);
    p.setColor(group, QPalette::HighlightedText, white);
    p.setColor(group, QPalette::Link, vekBrass);
    p.setColor(group, QPalette::LinkVisited, vekBrass);
    p.setColor(group, QPalette::PlaceholderText, QColor(0, 0, 0, 64));
    p.setColor(group, QPalette::ToolTipBase, white);
    p.setColor(group, QPalette::ToolTipText, labelColor);
    p.setColor(group, QPalette::Light, white);
    p.setColor(group, QPalette::Midlight, QColor(227, 227, 227));
    p.setColor(group, QPalette::Mid, QColor(184, 184, 184));
    p.setColor(group, QPalette::Dark, QColor(160, 160, 160));
    p.setColor(group, QPalette::Shadow, QColor(120, 120, 120));
  }
  p.setColor(QPalette::Disabled, QPalette::Window, window);
  p.setColor(QPalette::Disabled, QPalette::Base, QColor(245, 245, 245));
  p.setColor(QPalette::Disabled, QPalette::Button, QColor(245, 245, 245));
  // Disabled text is black at alpha 64, about 25 %, against 85 % for the ordinary label colour.
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0, 0, 0, 64));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0, 0, 0, 64));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0, 0, 0, 64));
  p.setColor(QPalette::Disabled, QPalette::Highlight, withOpacity(vekBrass, 0.5));
  p.setColor(QPalette::Disabled, QPalette::HighlightedText, white);
  QApplication::setPalette(p);

  // Only the size is changed, so the desktop's font family stays and themeFont() inherits it.
  QFont f = app.font();
  f.setPixelSize(pixelSize(TextStyle::body));
  QApplication::setFont(f);
}

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette p = widget->palette();
  // The disabled group is left alone, so a disabled widget still shows its greyed text whatever
  // colour was set here.
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::WindowText, color);
    p.setColor(group, QPalette::Text, color);
    p.setColor(group, QPalette::ButtonText, color);
  }
  widget->setPalette(p);
}
