#include "ui/theme.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPushButton>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <algorithm>

QColor withOpacity(const QColor& color, double opacity) {
  QColor c = color;
  c.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
  return c;
}

int pixelSize(TextStyle style) {
  switch (style) {
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::subheadline: return 11;
    case TextStyle::caption: return 10;
    case TextStyle::caption2: return 10;
    case TextStyle::headline: return 13;
    case TextStyle::title3: return 15;
    case TextStyle::pageTitle: return 26;
    case TextStyle::log: return 10;
  }
  return 13;
}

QFont themeFont(TextStyle style, QFont::Weight weight) {
  QFont f = QApplication::font();
  switch (style) {
    case TextStyle::pageTitle:
      f = QFont(QStringLiteral("Serif"));
      f.setStyleHint(QFont::Serif);
      break;
    case TextStyle::log:
      f = QFont(QStringLiteral("Monospace"));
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

void applyAppearance(QApplication& app) {
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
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

QString BrassButtonStyle::styleSheet() {
  const auto rgba = [](const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
  };
  return QStringLiteral(
             "QPushButton { background-color: %1; color: %2; border: none; border-radius: 8px;"
             " padding: 8px 16px; }"
             "QPushButton:pressed { background-color: %3; }"
             "QPushButton:disabled { color: %4; }")
      .arg(rgba(vekCharcoal), rgba(vekCream), rgba(withOpacity(vekCharcoal, 0.75)),
           rgba(withOpacity(vekCream, 0.5)));
}

void BrassButtonStyle::apply(QPushButton* button) {
  button->setStyleSheet(styleSheet());
  button->setFont(themeFont(TextStyle::body, QFont::DemiBold));
  button->setCursor(Qt::PointingHandCursor);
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
