/*
 * Builds the shared widgets of the interface and paints the ones whose look the stock style
 * doesn't give. Constructors set fonts, colours and layouts; after that a layout asks the size
 * hints how much room a text wants, and the paint handlers draw for the size actually given. Texts
 * go through PlainLabel, whose first constructor turns markup off. Two things are shared by the
 * whole process, a glyph cache and one button style. Both are made on first use and have no
 * locking, so all of this belongs on the GUI thread with the application object alive.
 */
#include "ui/widgets.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/format.hpp"
#include "ui/icons.hpp"

namespace {

// Symbols repeat down a page (every "ok" row has the same check mark); draw each only once.
QPixmap cachedGlyph(const QString& name, const QColor& color, int size) {
  static auto* cache = new QHash<QString, QPixmap>();  // kept to the end, like the font caches
  // The alpha is part of the key, so one symbol at two opacities gets two entries. A symbol "x" in
  // `vekBrass` at 14 px is stored under "x|#ffa98b4f|14". Nothing is ever evicted, which suits a
  // small set of symbols, colours and sizes.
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

// The width is settled first, because the height is that of the text wrapped at exactly that
// width. A filler starts from 80 px, a natural label from its text on one line, and neither goes
// below the label's own minimum. The margins are added here, so a GlyphLabel's symbol is counted
// too: a text 100 px wide with a 20 px left margin asks for 100 + 1 + 20 = 121.
QSize RowText::sizeHint() const {
  const QMargins m = contentsMargins();
  const int extra = m.left() + m.right() + 2 * margin();
  int w = 80;
  if (width_ == Width::natural) {
    // The rectangle is practically unbounded and no wrap flag is given, so only line breaks in the
    // text itself end a line and the widest line counts. The pixel added below is slack against
    // rounding, which could otherwise push the last word onto a second line.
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
  // The glyph is drawn for the font and colour passed in and isn't redrawn later, so both are
  // meant to stay as constructed.
  glyph_ = cachedGlyph(systemImage, color, size);
  // The left margin holds the place the glyph is painted in. A font 16 px high gives a 14 px glyph
  // and a margin of 14 + 6 = 20, and wrapped lines line up under the first one.
  setContentsMargins(size + kGlyphGap, 0, 0, 0);
}

void GlyphLabel::paintEvent(QPaintEvent* event) {
  PlainLabel::paintEvent(event);
  QPainter painter(this);
  const int line = fontMetrics().height();
  // Centred on the first line only, however many lines follow: a 14 px glyph on a 16 px line
  // starts at y = 1.
  painter.drawPixmap(0, (line - glyph_.height()) / 2, glyph_);
}

QVBoxLayout* plainColumn(QWidget* owner, int spacing) {
  // Passing the owner installs the layout on it, so the owner must not have a layout yet; it also
  // owns the result.
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

QVBoxLayout* pageColumn(QWidget* page, const QString& title, const QString& subtitle) {
  QVBoxLayout* column = plainColumn(page, 14);
  column->addWidget(new PageHeader(title, subtitle, page));
  return column;
}

QProgressBar* makeSpinner(QWidget* parent, SpinnerSize size) {
  auto* spinner = new QProgressBar(parent);
  // An empty range puts the progress bar in its busy state, which shows movement instead of a
  // percentage.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  if (size == SpinnerSize::small)
    spinner->setFixedSize(40, 8);
  else
    spinner->setFixedSize(48, 10);
  return spinner;
}

QSize FittingLabel::sizeHint() const {
  const QSize base = PlainLabel::sizeHint();
  const QMargins m = contentsMargins();
  return {fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 2, base.height()};
}

// Far below the size hint, so a row may squeeze the label to about twelve characters. Wrapping
// itself is switched on by wrapped().
QSize FittingLabel::minimumSizeHint() const { return {fontMetrics().averageCharWidth() * 12, 0}; }

// The base class gets the escaped title, while `plain_` keeps the raw one for measuring and
// shortening. Only this constructor sets `plain_`, so a later setText() doesn't change what is
// drawn.
ElidingButton::ElidingButton(const QString& text, QWidget* parent)
    : QPushButton(escapeMnemonic(text), parent), plain_(text) {
  // A push button's usual horizontal policy never goes below its size hint; Preferred lets a
  // layout shrink it as far as minimumSizeHint(), which is what makes eliding happen.
  setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

QString ElidingButton::shownText() const {
  // The style's own measure of the whole title tells how much of it has to go.
  const int missing = QPushButton::sizeHint().width() - width();
  if (missing <= 0) return plain_;
  // Padding is left alone and only the text pays for the shortage. With a hint of 180, a width of
  // 150 and a title 140 px wide, 30 px are missing and the title is elided to 110.
  const int room = std::max(0, fontMetrics().horizontalAdvance(plain_) - missing);
  return fontMetrics().elidedText(plain_, Qt::ElideRight, room);
}

QSize ElidingButton::minimumSizeHint() const {
  // Room for a few letters and the ellipsis.
  const QSize whole = QPushButton::sizeHint();
  const QFontMetrics& fm = fontMetrics();
  const int text = fm.horizontalAdvance(plain_);
  const int least = fm.horizontalAdvance(plain_.left(4) + QStringLiteral("…"));
  // Swaps the title's width for the shortened one and keeps the padding: 180 - 140 + 40 = 80. The
  // min() is for short titles such as "OK", where adding an ellipsis would ask for more than the
  // title itself.
  return {whole.width() - text + std::min(text, least), whole.height()};
}

void ElidingButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Only the option's text is replaced, so state, icon and palette are drawn as usual and text()
  // still returns the whole title. The shortened text is escaped again because the style reads "&"
  // as a mnemonic.
  option.text = escapeMnemonic(shownText());
  painter.drawControl(QStyle::CE_PushButton, option);
}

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
  // Panel's constructor sets a vertical Maximum, so for a panel this replaces that policy.
  box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

TintedBox::TintedBox(const QColor& tint, QWidget* parent) : QFrame(parent), tint_(tint) {
  fitHeightToText(this);
}

QColor TintedBox::fill() const {
  QColor c = tint_;
  // Scales the tint's own alpha instead of overwriting it: an opaque tint is painted at 0.08, one
  // at half opacity at 0.04.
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

// ---------------------------------------------------------------------------------------

PlainLabel::PlainLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  // Set before the text arrives, so that something like "<b>" is never guessed to be rich text.
  // The other constructors delegate here and get the same treatment.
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
  // Returning the label lets calls be chained onto its construction.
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
  // Top alignment keeps the icon beside the first line when the text wraps.
  row->addWidget(icon_, 0, Qt::AlignTop);
  row->addWidget(text_, 1);
  setTextColor(text_, color_);
  // Comes last because it reads the text's font, the symbol and the colour.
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

// Change the font through here and not on textLabel() directly, or the icon keeps the size of the
// old font.
void SymbolLabel::setTextFont(const QFont& f) {
  text_->setFont(f);
  repaintIcon();
}

void SymbolLabel::repaintIcon() {
  // The glyph follows the text's size, as a symbol does, and sits on its first line.
  const QFontMetrics metrics(text_->font());
  // A line height of 18 gives a 16 px glyph in a box 16 wide and 18 high. From a line height of 14
  // downwards the glyph stays at 12.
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
  // `body_` is created without a parent; this call hands it to the outer column, which owns it
  // from then on.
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
  // The 6 px below add to the 14 px spacing of pageColumn(), leaving 20 px between the subtitle
  // and the first content.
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
  // The proxy owns this Fusion instance, so the buttons rest on Fusion whatever style the
  // application uses.
  BrassStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  // Drawing a push button reaches this method again for its parts, first the bevel and then the
  // label, and those two are replaced here. The rest goes to Fusion.
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element == CE_PushButtonBevel && button) {
      const bool pressed = button->state & (State_Sunken | State_On);
      // The same painter goes on to draw the label, so pen, brush and render hint must be put
      // back.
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
      // Setting the role without a colour group covers the disabled group as well, so Fusion's
      // grey doesn't replace the half-opaque cream. The option is const, hence the copy.
      label.palette.setColor(QPalette::ButtonText, withOpacity(vekCream, enabled ? 1.0 : 0.5));
      label.state &= ~State_HasFocus;
      QProxyStyle::drawControl(element, &label, painter, widget);
      return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    // These primitives would draw a focus rectangle, Fusion's own button panel and a
    // default-button frame around or over the plate.
    if (element == PE_FrameFocusRect || element == PE_PanelButtonCommand ||
        element == PE_FrameDefaultButton)
      return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                         const QWidget* widget) const override {
    // Adds 16 px on the left and right and 8 px above and below, so a 60 x 16 title makes a 92 x
    // 32 button. The base class isn't asked, so its own minimum sizes don't apply.
    if (type == CT_PushButton) return contents + QSize(32, 16);
    return QProxyStyle::sizeFromContents(type, option, contents, widget);
  }

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    // Zero shifts keep the title still while the button is pressed, and zero margins leave
    // sizeFromContents() as the only source of padding.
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
    // A widget doesn't take ownership of the style given to setStyle(), so the application is made
    // the owner. When it deletes the style the QPointer turns null, and a later call would create
    // a new one instead of using a dangling pointer.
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
  // This stretch stays the last item and keeps the segments together at the left.
  row_->addStretch(1);
  group_->setExclusive(true);
  // The group reports clicks but not setChecked(), which is why setValue() stays silent. Clicking
  // the segment that is already chosen emits its value again.
  connect(group_, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
    emit valueChanged(button->property("segmentValue").toString());
  });
}

QAbstractButton* SegmentedPicker::addSegment(const QString& text, const QString& value) {
  auto* button = new QPushButton(text, this);
  button->setCheckable(true);
  button->setProperty("segmentValue", value);
  // The picker's object name is read at this moment, so set it before adding segments. A new
  // segment starts unchecked; nothing is chosen until a click or setValue().
  button->setObjectName(objectName() + QLatin1Char('-') + value);
  group_->addButton(button);
  // Inserts just before the stretch: with two segments the row counts three items, so the third
  // segment goes in at index 2.
  row_->insertWidget(row_->count() - 1, button);
  return button;
}

void SegmentedPicker::setValue(const QString& value) {
  QAbstractButton* match = segment(value);
  if (match) {
    // The exclusive group unchecks the previous segment by itself.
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
  // An empty string means that no segment is checked, so a segment whose value is empty could not
  // be told apart from that.
  return b ? b->property("segmentValue").toString() : QString();
}

// Compares values exactly and returns the first match in the order of adding, so with a duplicate
// value setValue() can only reach the earlier segment.
QAbstractButton* SegmentedPicker::segment(const QString& value) const {
  for (QAbstractButton* b : group_->buttons())
    if (b->property("segmentValue").toString() == value) return b;
  return nullptr;
}
