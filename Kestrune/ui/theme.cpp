#include "ui/theme.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <algorithm>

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
  for (const QChar c : QStringLiteral("iW.:[ "))
    if (!qFuzzyCompare(m.horizontalAdvance(c), width)) return false;
  return width > 0;
}

// The log's family: the desktop's fixed font when Qt knows it to be fixed pitch; else the
// first family Qt knows to be fixed pitch whose glyphs all have one width (fontconfig may
// hand out a "monospace" that Qt does not count as fixed pitch); else the desktop's choice.
QString fixedFamily() {
  static const QString family = [] {
    QFont desktop = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    desktop.setPixelSize(pixelSize(TextStyle::log));
    if (QFontInfo(desktop).fixedPitch()) return QFontInfo(desktop).family();
    for (const QString& candidate : QFontDatabase::families()) {
      if (!QFontDatabase::isFixedPitch(candidate) || QFontDatabase::isPrivateFamily(candidate))
        continue;
      QFont f(candidate);
      f.setPixelSize(pixelSize(TextStyle::log));
      if (looksMonospaced(f)) return candidate;
    }
    return QFontInfo(desktop).family();
  }();
  return family;
}

}  // namespace

QFont themeFont(TextStyle style, QFont::Weight weight) {
  QFont f = QApplication::font();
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
  AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                         const QWidget* widget) const override {
    QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    if (type == CT_PushButton) size += QSize(12, 2);
    return size;
  }
};

}  // namespace

void applyAppearance(QApplication& app) {
  QApplication::setStyle(new AppStyle());
  QPalette p;
  const QColor window(236, 236, 236);
  const QColor white(255, 255, 255);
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
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0, 0, 0, 64));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0, 0, 0, 64));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0, 0, 0, 64));
  p.setColor(QPalette::Disabled, QPalette::Highlight, withOpacity(vekBrass, 0.5));
  p.setColor(QPalette::Disabled, QPalette::HighlightedText, white);
  QApplication::setPalette(p);

  QFont f = app.font();
  f.setPixelSize(pixelSize(TextStyle::body));
  QApplication::setFont(f);
}

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette p = widget->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::WindowText, color);
    p.setColor(group, QPalette::Text, color);
    p.setColor(group, QPalette::ButtonText, color);
  }
  widget->setPalette(p);
}

void setPlainText(QMessageBox* box) {
  box->setTextFormat(Qt::PlainText);
  for (QLabel* label : box->findChildren<QLabel*>()) {
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
  }
}

// ---------------------------------------------------------------------------------------

PlainLabel::PlainLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setOpenExternalLinks(false);
  setText(text);
}

PlainLabel::PlainLabel(const QString& text, TextStyle style, QWidget* parent)
    : PlainLabel(text, parent) {
  setFont(themeFont(style));
}

PlainLabel::PlainLabel(const QString& text, TextStyle style, const QColor& color, QWidget* parent)
    : PlainLabel(text, style, parent) {
  setTextColor(this, color);
}

PlainLabel* PlainLabel::wrapped() {
  setWordWrap(true);
  return this;
}

PlainLabel* PlainLabel::selectable() {
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setCursor(Qt::IBeamCursor);
  return this;
}

// ---------------------------------------------------------------------------------------

SymbolLabel::SymbolLabel(const QString& systemImage, const QString& text, TextStyle style,
                         QWidget* parent)
    : QWidget(parent),
      icon_(new QLabel(this)),
      text_(new PlainLabel(text, style, this)),
      symbol_(systemImage),
      color_(labelColor) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  icon_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  row->addWidget(icon_, 0, Qt::AlignTop);
  row->addWidget(text_, 1);
  setTextColor(text_, color_);
  repaintIcon();
}

void SymbolLabel::setText(const QString& text) { text_->setText(text); }
QString SymbolLabel::text() const { return text_->text(); }

void SymbolLabel::setSymbol(const QString& systemImage) {
  symbol_ = systemImage;
  repaintIcon();
}

void SymbolLabel::setColor(const QColor& color) {
  color_ = color;
  setTextColor(text_, color);
  repaintIcon();
}

void SymbolLabel::setTextFont(const QFont& f) {
  text_->setFont(f);
  repaintIcon();
}

void SymbolLabel::repaintIcon() {
  // The glyph follows the text's size, as a symbol does, and sits on its first line.
  const QFontMetrics metrics(text_->font());
  const int size = std::max(12, metrics.height() - 2);
  icon_->setPixmap(Icons::pixmap(symbol_, color_, size));
  icon_->setFixedSize(size, metrics.height());
}

// ---------------------------------------------------------------------------------------

Panel::Panel(const QString& title, const QString& systemImage, QWidget* parent)
    : QFrame(parent), heading_(new SymbolLabel(systemImage, title, TextStyle::headline, this)) {
  heading_->setColor(vekBrass);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(8);
  column->addWidget(heading_);
  body_ = new QVBoxLayout();
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(8);
  column->addLayout(body_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

void Panel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a pixel in, so the 1 px border lands on whole pixels.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(withOpacity(vekBrass, 0.35), 1.0));
  painter.setBrush(vekPanel);
  painter.drawRoundedRect(box, 10, 10);
}

// ---------------------------------------------------------------------------------------

PageHeader::PageHeader(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent),
      title_(new PlainLabel(title, TextStyle::pageTitle, vekCharcoal, this)),
      subtitle_(new PlainLabel(subtitle, TextStyle::body, withOpacity(vekCharcoal, 0.7), this)) {
  subtitle_->wrapped();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 6);
  column->setSpacing(4);
  column->addWidget(title_);
  column->addWidget(subtitle_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

// ---------------------------------------------------------------------------------------

namespace {

// Draws push buttons as the brass style's rounded charcoal plate; everything else as the
// application's style does.
class BrassStyle : public QProxyStyle {
 public:
  BrassStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element == CE_PushButtonBevel && button) {
      const bool pressed = button->state & (State_Sunken | State_On);
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(Qt::NoPen);
      painter->setBrush(withOpacity(vekCharcoal, pressed ? 0.75 : 1.0));
      painter->drawRoundedRect(QRectF(button->rect), 8, 8);
      painter->restore();
      return;
    }
    if (element == CE_PushButtonLabel && button) {
      QStyleOptionButton label = *button;
      const bool enabled = button->state & State_Enabled;
      label.palette.setColor(QPalette::ButtonText, withOpacity(vekCream, enabled ? 1.0 : 0.5));
      label.state &= ~State_HasFocus;
      QProxyStyle::drawControl(element, &label, painter, widget);
      return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_FrameFocusRect || element == PE_PanelButtonCommand ||
        element == PE_FrameDefaultButton)
      return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                         const QWidget* widget) const override {
    if (type == CT_PushButton) return contents + QSize(32, 16);
    return QProxyStyle::sizeFromContents(type, option, contents, widget);
  }

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_ButtonShiftHorizontal || metric == PM_ButtonShiftVertical ||
        metric == PM_DefaultFrameWidth || metric == PM_ButtonDefaultIndicator ||
        metric == PM_ButtonMargin)
      return 0;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

QStyle* brassStyle() {
  // One style for every brass button, alive as long as the application.
  static QPointer<QStyle> style;
  if (!style) {
    style = new BrassStyle();
    style->setParent(qApp);
  }
  return style;
}

}  // namespace

void BrassButtonStyle::apply(QPushButton* button) {
  button->setStyle(brassStyle());
  button->setFont(themeFont(TextStyle::body, QFont::DemiBold));
  button->setCursor(Qt::PointingHandCursor);
  button->setFlat(false);
  setTextColor(button, vekCream);
}

// ---------------------------------------------------------------------------------------

SegmentedPicker::SegmentedPicker(QWidget* parent)
    : QWidget(parent), row_(new QHBoxLayout(this)), group_(new QButtonGroup(this)) {
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(0);
  row_->addStretch(1);
  group_->setExclusive(true);
  connect(group_, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
    emit valueChanged(button->property("segmentValue").toString());
  });
}

QAbstractButton* SegmentedPicker::addSegment(const QString& text, const QString& value) {
  auto* button = new QPushButton(text, this);
  button->setCheckable(true);
  button->setProperty("segmentValue", value);
  button->setObjectName(objectName() + QLatin1Char('-') + value);
  group_->addButton(button);
  row_->insertWidget(row_->count() - 1, button);
  return button;
}

void SegmentedPicker::setValue(const QString& value) {
  QAbstractButton* match = segment(value);
  if (match) {
    match->setChecked(true);
    return;
  }
  // An exclusive group never lets the last checked button go; lift that for a moment.
  group_->setExclusive(false);
  for (QAbstractButton* b : group_->buttons()) b->setChecked(false);
  group_->setExclusive(true);
}

QString SegmentedPicker::value() const {
  QAbstractButton* b = group_->checkedButton();
  return b ? b->property("segmentValue").toString() : QString();
}

QAbstractButton* SegmentedPicker::segment(const QString& value) const {
  for (QAbstractButton* b : group_->buttons())
    if (b->property("segmentValue").toString() == value) return b;
  return nullptr;
}
