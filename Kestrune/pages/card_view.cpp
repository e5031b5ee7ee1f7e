/*
 * Builds the page's widgets once and from then on only updates them. The view's own fields hold
 * the user's choices: the widgets' handlers write to them, and args() reads them rather than the
 * widgets. sync() is the one path from the model and those fields to the screen. It runs after
 * each model change and after the choices that affect what is shown or enabled. The first showing
 * also loads the saved options, which then stay as the user leaves them.
 */
#include "pages/card_view.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

#include "core/app_model.hpp"
#include "ui/failed_list.hpp"
#include "ui/format.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace {

// A picker whose chosen row, when too long for the picker, loses its middle rather than its
// end, so the card's counts stay readable.
class ElidingComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  // Paints the box as a plain combo box would, but on a style option whose text has been shortened
  // first. Only this local copy changes, so the item keeps its full text and the path stored with
  // it.
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The width is that of the text field alone, without frame and arrow. The text therefore
    // already fits when the style draws the label, and nothing is left to cut from its end.
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, field.width());
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
  }
};

// The inserted cards: the status document's "cards" when it is an array.
JSON::Array cardsOf(const AppModel& model) {
  return model.status().get(QStringLiteral("cards")).array();
}

}  // namespace

// Two alternatives stand in the column, noCardPanel_ and cardContent_, and sync() shows exactly
// one of them. Every widget has a Qt parent that deletes it, so the raw pointers need no
// destructor and stay valid as long as the view does.
CardView::CardView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* column = pageColumn(this, QStringLiteral("Import Card"),
                            QStringLiteral("Copy photos from a camera card, with an optional "
                                           "verified backup. The card is only read, never "
                                           "changed."));

  // ---- No card ----
  noCardPanel_ = new Panel(QStringLiteral("No card"), QStringLiteral("sdcard"), this);
  noCardPanel_->setObjectName(QStringLiteral("noCardPanel"));
  auto* insert = new PlainLabel(QStringLiteral("Insert the camera's card (or connect the camera), "
                                               "wait for it to appear in Finder, then click "
                                               "Refresh."),
                                noCardPanel_);
  insert->wrapped();
  auto* refresh = new QPushButton(QStringLiteral("Refresh"), noCardPanel_);
  refresh->setObjectName(QStringLiteral("refreshButton"));
  noCardPanel_->body()->addWidget(insert);
  noCardPanel_->body()->addWidget(refresh, 0, Qt::AlignLeft);
  column->addWidget(noCardPanel_);

  // ---- With cards: the parts stand in the page's own column ----
  cardContent_ = new QWidget(this);
  auto* content = new QVBoxLayout(cardContent_);
  // The wrapper exists only so that everything needing a card can be hidden in one call. Without
  // margins of its own, its panels line up with the rest of the page.
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(14);

  auto* cardPanel = new Panel(QStringLiteral("Card"), QStringLiteral("sdcard"), cardContent_);
  cardPicker_ = new ElidingComboBox(cardPanel);
  cardPicker_->setObjectName(QStringLiteral("cardPicker"));
  // Long card names must not widen the page.
  cardPicker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // With the size policy above, the width hint comes from this number of characters and not from
  // the longest row.
  cardPicker_->setMinimumContentsLength(12);
  cardPanel->body()->addWidget(labelled(QStringLiteral("Card"), cardPicker_, 460, cardPanel));
  filterPicker_ = new SegmentedPicker(cardPanel);
  filterPicker_->setObjectName(QStringLiteral("filterPicker"));
  // The second string of a segment is the value its handler stores in filter_, and args() passes
  // it on unchanged after --filter. A change here therefore changes the helper's command line.
  filterPicker_->addSegment(QStringLiteral("RAW only"), QStringLiteral("raw"));
  filterPicker_->addSegment(QStringLiteral("RAW + JPEG"), QStringLiteral("raw-jpeg"));
  filterPicker_->addSegment(QStringLiteral("Everything, including video"), QStringLiteral("all"));
  cardPanel->body()->addWidget(labelled(QStringLiteral("Bring in"), filterPicker_, 460, cardPanel));
  newOnlyToggle_ =
      new QCheckBox(QStringLiteral("New photos only (skip ones imported before)"), cardPanel);
  newOnlyToggle_->setObjectName(QStringLiteral("newOnlyToggle"));
  cardPanel->body()->addWidget(newOnlyToggle_);
  content->addWidget(cardPanel);

  auto* backupPanel = new Panel(QStringLiteral("Verified backup"),
                                QStringLiteral("externaldrive.badge.checkmark"), cardContent_);
  backupToggle_ =
      new QCheckBox(QStringLiteral("Back up to a folder first, and check every copy"), backupPanel);
  backupToggle_->setObjectName(QStringLiteral("backupToggle"));
  backupPanel->body()->addWidget(backupToggle_);
  // The folder row, the check method and the note share one parent, so sync() can hide them
  // together when the backup is off.
  backupDetails_ = new QWidget(backupPanel);
  auto* details = new QVBoxLayout(backupDetails_);
  details->setContentsMargins(0, 0, 0, 0);
  details->setSpacing(8);
  auto* folderRow = new QHBoxLayout();
  folderLabel_ = new FittingLabel(QString(), backupDetails_);
  folderLabel_->setObjectName(QStringLiteral("backupFolderLabel"));
  folderLabel_->wrapped()->selectable();
  auto* choose = new QPushButton(QStringLiteral("Choose…"), backupDetails_);
  choose->setObjectName(QStringLiteral("chooseBackupFolder"));
  folderRow->addWidget(folderLabel_);
  folderRow->addWidget(choose);
  folderRow->addStretch(1);
  details->addLayout(folderRow);
  verifyPicker_ = new SegmentedPicker(backupDetails_);
  verifyPicker_->setObjectName(QStringLiteral("verifyPicker"));
  verifyPicker_->addSegment(QStringLiteral("SHA-256 checksum"), QStringLiteral("sha256"));
  verifyPicker_->addSegment(QStringLiteral("Byte-by-byte compare"), QStringLiteral("bytes"));
  details->addWidget(
      labelled(QStringLiteral("Check copies by"), verifyPicker_, 360, backupDetails_));
  auto* dated = new PlainLabel(QStringLiteral("Copies go into dated folders (YYYY-MM-DD). Existing "
                                              "files are never overwritten."),
                               TextStyle::caption, secondaryColor, backupDetails_);
  dated->wrapped();
  details->addWidget(dated);
  backupPanel->body()->addWidget(backupDetails_);
  sendToggle_ = new QCheckBox(QStringLiteral("Then send to Lightroom"), backupPanel);
  sendToggle_->setObjectName(QStringLiteral("sendToggle"));
  backupPanel->body()->addWidget(sendToggle_);
  catalogNote_ = new PlainLabel(QString(), backupPanel);
  catalogNote_->setObjectName(QStringLiteral("catalogNote"));
  catalogNote_->setFont(themeFont(TextStyle::callout, QFont::Bold));
  catalogNote_->wrapped();
  backupPanel->body()->addWidget(catalogNote_);
  content->addWidget(backupPanel);

  auto* buttons = new QHBoxLayout();
  previewButton_ = new QPushButton(QStringLiteral("Preview"), cardContent_);
  previewButton_->setObjectName(QStringLiteral("previewButton"));
  importButton_ = new QPushButton(QStringLiteral("Import"), cardContent_);
  importButton_->setObjectName(QStringLiteral("importButton"));
  BrassButtonStyle::apply(importButton_);
  ejectButton_ = new QPushButton(QStringLiteral("Eject Card"), cardContent_);
  ejectButton_->setObjectName(QStringLiteral("ejectButton"));
  buttons->addWidget(previewButton_);
  buttons->addWidget(importButton_);
  buttons->addStretch(1);
  buttons->addWidget(ejectButton_);
  content->addLayout(buttons);

  previewPanel_ = new Panel(QStringLiteral("Preview"), QStringLiteral("eye"), cardContent_);
  previewPanel_->setObjectName(QStringLiteral("previewPanel"));
  planMessage_ = new PlainLabel(QString(), previewPanel_);
  planMessage_->wrapped();
  previewPanel_->body()->addWidget(planMessage_);
  content->addWidget(previewPanel_);

  resultPanel_ = new Panel(QStringLiteral("Result"), QStringLiteral("flag.checkered"), cardContent_);
  resultPanel_->setObjectName(QStringLiteral("resultPanel"));
  resultMessage_ = new PlainLabel(QString(), resultPanel_);
  resultMessage_->wrapped()->selectable();
  safety_ = new SymbolLabel(QStringLiteral("exclamationmark.shield.fill"), QString(),
                            TextStyle::headline, resultPanel_);
  safety_->setObjectName(QStringLiteral("safetyLine"));
  safety_->textLabel()->wrapped();
  problems_ = new FailedList({}, resultPanel_);
  resultPanel_->body()->addWidget(resultMessage_);
  resultPanel_->body()->addWidget(safety_);
  resultPanel_->body()->addWidget(problems_);
  content->addWidget(resultPanel_);

  column->addWidget(cardContent_);
  column->addStretch(1);

  connect(refresh, &QPushButton::clicked, this, [this] { model_.refreshAll(); });
  // activated comes only from a choice by the user, never from setCurrentIndex(), so syncCards()
  // can reselect a row without overwriting card_. The item data is the card's path, which
  // identifies the card; the visible text does not.
  connect(cardPicker_, &QComboBox::activated, this, [this](int index) {
    card_ = cardPicker_->itemData(index).toString();
    sync();
  });
  // The filter, verify and new-only handlers just store the value, because nothing else on the
  // page depends on it. The backup and send handlers also call sync(), since they show or hide
  // parts and decide whether Import is enabled.
  connect(filterPicker_, &SegmentedPicker::valueChanged, this,
          [this](const QString& v) { filter_ = v; });
  connect(verifyPicker_, &SegmentedPicker::valueChanged, this,
          [this](const QString& v) { verify_ = v; });
  connect(newOnlyToggle_, &QCheckBox::toggled, this, [this](bool on) { newOnly_ = on; });
  connect(backupToggle_, &QCheckBox::toggled, this, [this](bool on) {
    backup_ = on;
    sync();
  });
  connect(sendToggle_, &QCheckBox::toggled, this, [this](bool on) {
    send_ = on;
    sync();
  });
  connect(choose, &QPushButton::clicked, this, &CardView::chooseBackupFolder);
  connect(previewButton_, &QPushButton::clicked, this, [this] { model_.planCard(args()); });
  connect(importButton_, &QPushButton::clicked, this, [this] { model_.importCard(args()); });
  connect(ejectButton_, &QPushButton::clicked, this, [this] { model_.eject(card_); });
  connect(&model_, &AppModel::changed, this, &CardView::sync);

  // Shows the built-in defaults for now; the saved settings are not read until the page is first
  // shown.
  showOptions();
  sync();
}

// With card /Volumes/A, the initial choices and no backup folder, this gives: import-card --card
// /Volumes/A --filter raw-jpeg --verify sha256 --no-backup. New-only and send are on by default
// and add nothing; only turning them off adds a flag.
QStringList CardView::args() const {
  QStringList a{QStringLiteral("import-card"), QStringLiteral("--card"),   card_,
                QStringLiteral("--filter"),    filter_,                    QStringLiteral("--verify"),
                verify_};
  if (!newOnly_) a << QStringLiteral("--all-files");
  // A backup that is on but has no folder becomes --no-backup. Preview can run in that state;
  // sync() keeps Import disabled in it.
  if (backup_ && !backupFolder_.isEmpty())
    a << QStringLiteral("--backup") << backupFolder_;
  else
    a << QStringLiteral("--no-backup");
  if (!send_) a << QStringLiteral("--no-send");
  return a;
}

// Can run many times, as Qt also sends a show event when a minimised window returns. The first
// listed card is taken only while none is chosen, and loaded_ lets the settings in only once, so
// later showings keep the user's choices.
void CardView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (card_.isEmpty()) {
    const JSON::Array cards = cardsOf(model_);
    if (!cards.empty()) card_ = cards.front().get(QStringLiteral("path")).text();
  }
  if (!loaded_) {
    loaded_ = true;
    loadOptions();
  }
  sync();
}

// Each field here is overwritten whatever the settings contain, so the initial values in the class
// are no fallback; the arguments to text() are. send_ has no setting and keeps its value.
void CardView::loadOptions() {
  const JSON& settings = model_.settings();
  filter_ = settings.get(QStringLiteral("card_filter")).text(QStringLiteral("raw-jpeg"));
  newOnly_ = settings.get(QStringLiteral("card_new_only")).settingFlag();
  backupFolder_ = settings.get(QStringLiteral("backup_folder")).text();
  backup_ = settings.get(QStringLiteral("card_backup")).settingFlag();
  verify_ = settings.get(QStringLiteral("verify")).text(QStringLiteral("sha256"));
  showOptions();
}

// Copies the fields to the widgets. The check boxes are blocked because their toggled handlers
// would call sync() halfway through, with some boxes still showing old values. Callers therefore
// run sync() themselves afterwards.
void CardView::showOptions() {
  filterPicker_->setValue(filter_);
  verifyPicker_->setValue(verify_);
  const QSignalBlocker b1(newOnlyToggle_);
  const QSignalBlocker b2(backupToggle_);
  const QSignalBlocker b3(sendToggle_);
  newOnlyToggle_->setChecked(newOnly_);
  backupToggle_->setChecked(backup_);
  sendToggle_->setChecked(send_);
}

void CardView::syncCards() {
  const JSON::Array cards = cardsOf(model_);
  QStringList rows;
  for (const JSON& c : cards) {
    const QString text = fmt(QStringLiteral("%@ — %lld files (%lld new)"),
                             {c.get(QStringLiteral("name")).text(),
                              c.get(QStringLiteral("files")).count(),
                              c.get(QStringLiteral("new_files")).count()});
    rows << text + QLatin1Char('\n') + c.get(QStringLiteral("path")).text();
  }
  // Clearing the box and adding the first row both change the current index, and the block keeps
  // those passing changes from being signalled. They also lose the selection, which is why it is
  // set again from card_ at the end.
  const QSignalBlocker block(cardPicker_);
  if (rows != shownRows_) {
    // Rebuilt only when the rows change, so an open popup isn't torn down by every refresh.
    shownRows_ = rows;
    cardPicker_->clear();
    for (const QString& row : rows) {
      // The row "EOS — 120 files (8 new)\n/Volumes/EOS" is split at the newline: the left part is
      // shown, the right part becomes the item data that findData() looks for.
      const qsizetype cut = row.indexOf(QLatin1Char('\n'));
      cardPicker_->addItem(row.left(cut), row.mid(cut + 1));
    }
  }
  // A chosen card that is no longer inserted (ejected) shows no row.
  cardPicker_->setCurrentIndex(cardPicker_->findData(card_));
}

void CardView::sync() {
  // Must come first: the picker's selection and the buttons below both depend on card_.
  if (std::optional<QString> asked = model_.takeCardToChoose()) card_ = *asked;
  const bool haveCards = !cardsOf(model_).empty();
  noCardPanel_->setVisible(!haveCards);
  cardContent_->setVisible(haveCards);
  syncCards();

  backupDetails_->setVisible(backup_);
  folderLabel_->setText(backupFolder_.isEmpty() ? QStringLiteral("No folder chosen")
                                                : backupFolder_);
  catalogNote_->setVisible(send_);
  catalogNote_->setText(model_.catalogNote());

  const bool busy = model_.busy();
  const bool haveCard = !card_.isEmpty();
  previewButton_->setEnabled(haveCard && !busy);
  // Import needs something to do: a backup, sending, or both. A backup that is on without a folder
  // blocks it even when sending is on, because args() would turn that into --no-backup and the
  // photos would be imported without the backup the user asked for.
  importButton_->setEnabled(haveCard && !busy && !(backup_ && backupFolder_.isEmpty()) &&
                            (backup_ || send_));
  ejectButton_->setEnabled(haveCard && !busy);

  const JSON& plan = model_.cardPlan();
  previewPanel_->setVisible(!plan.isNull());
  planMessage_->setText(plan.get(QStringLiteral("message")).text());

  const JSON& result = model_.cardResult();
  resultPanel_->setVisible(!result.isNull());
  resultMessage_->setText(result.get(QStringLiteral("message")).text());
  const JSON safety = result.get(QStringLiteral("safety"));
  // The line appears only when the result really has a non-null "safety" value, so a result that
  // says nothing about safety shows no verdict.
  safety_->setVisible(result.isObj() && result.has(QStringLiteral("safety")) && !safety.isNull());
  safety_->setText(safety.text());
  // This flag picks only the symbol and colour; the words come from "safety". Unless it reads as
  // true, the line keeps its warning look.
  const bool safe = result.get(QStringLiteral("safe_to_format")).flag();
  safety_->setSymbol(safe ? QStringLiteral("checkmark.shield.fill")
                          : QStringLiteral("exclamationmark.shield.fill"));
  safety_->setColor(safe ? vekGood : vekWarn);
  problems_->setItems(result.get(QStringLiteral("problems")).array());
}

void CardView::chooseBackupFolder() {
  // The folder panel waits for the user; the page may be gone by the time it answers.
  QPointer<CardView> self(this);
  const std::optional<QString> folder = model_.chooseFolder(QStringLiteral("Use for backups"));
  // self is tested before any member is touched. Without a folder in the answer, the earlier
  // choice stays.
  if (!self || !folder) return;
  backupFolder_ = *folder;
  sync();
}
