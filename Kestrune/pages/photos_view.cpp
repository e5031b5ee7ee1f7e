/*
 * Lets the user plan a send of the Photos selection and, after a confirmation, starts it. The
 * option controls write to four members, and both the plan and the send hand those members, not
 * the widgets, to the model. Neither call returns anything here: the model's changed signal runs
 * sync(), which redraws the buttons and the Ready and Result panels from what the model then
 * holds. Settings flow in once, on the first show, through loadOptions() to showOptions().
 */
#include "pages/photos_view.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "core/app_model.hpp"
#include "ui/confirm_box.hpp"
#include "ui/failed_list.hpp"
#include "ui/format.hpp"
#include "ui/result_text.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace {

// The picker's segments, showOptions() and the valueChanged handler must agree on these values.
// The handler compares with kOriginals alone, so a different value counts as edited.
const QString kOriginals = QStringLiteral("originals");
const QString kEdited = QStringLiteral("edited");

}  // namespace

PhotosView::PhotosView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* column = pageColumn(this, QStringLiteral("Send from Photos"),
                            QStringLiteral("Select photos in Apple Photos, then send copies "
                                           "to Lightroom. Nothing changes in Photos."));

  auto* options = new Panel(QStringLiteral("Options"), QStringLiteral("slider.horizontal.3"), this);
  options->setObjectName(QStringLiteral("optionsPanel"));
  version_ = new SegmentedPicker(options);
  version_->setObjectName(QStringLiteral("versionPicker"));
  version_->addSegment(QStringLiteral("Originals"), kOriginals);
  version_->addSegment(QStringLiteral("Edited versions"), kEdited);
  options->body()->addWidget(labelled(QStringLiteral("Version"), version_, 360, options));

  // The second argument of each item is the word stored in pair_, looked up by findData() and
  // passed to the model. The visible text can be reworded freely; the word can't.
  pairPicker_ = new QComboBox(options);
  pairPicker_->setObjectName(QStringLiteral("pairPicker"));
  pairPicker_->addItem(QStringLiteral("Send both"), QStringLiteral("both"));
  pairPicker_->addItem(QStringLiteral("RAW only"), QStringLiteral("raw-only"));
  pairPicker_->addItem(QStringLiteral("JPEG only"), QStringLiteral("jpeg-only"));
  options->body()->addWidget(labelled(QStringLiteral("RAW+JPEG pairs"), pairPicker_, 360, options),
                             0, Qt::AlignLeft);

  metadataToggle_ = new QCheckBox(
      QStringLiteral(
          "Carry favorites (5 stars + \"Photos Favorite\"), keywords, titles and captions"),
      options);
  metadataToggle_->setObjectName(QStringLiteral("metadataToggle"));
  options->body()->addWidget(metadataToggle_);
  skipSentToggle_ = new QCheckBox(QStringLiteral("Skip photos already sent"), options);
  skipSentToggle_->setObjectName(QStringLiteral("skipSentToggle"));
  options->body()->addWidget(skipSentToggle_);
  column->addWidget(options);

  auto* checkRow = new QHBoxLayout();
  checkButton_ = new QPushButton(QStringLiteral("Check selection in Photos"), this);
  checkButton_->setObjectName(QStringLiteral("checkButton"));
  catalogNote_ = new PlainLabel(QString(), TextStyle::body, secondaryColor, this);
  catalogNote_->setObjectName(QStringLiteral("catalogNote"));
  catalogNote_->wrapped();
  checkRow->addWidget(checkButton_);
  // The stretch gives the note the rest of the row, so a long one wraps beside the button.
  checkRow->addWidget(catalogNote_, 1);
  column->addLayout(checkRow);

  readyPanel_ = new Panel(QStringLiteral("Ready"), QStringLiteral("checklist"), this);
  readyPanel_->setObjectName(QStringLiteral("readyPanel"));
  counts_ = new PlainLabel(QString(), readyPanel_);
  counts_->setObjectName(QStringLiteral("planCounts"));
  planNote_ = new PlainLabel(QString(), readyPanel_);
  planNote_->setFont(themeFont(TextStyle::body, QFont::Bold));
  planNote_->wrapped();
  // Created without a text because sync() writes it, with the number of photos in it.
  sendButton_ = new QPushButton(readyPanel_);
  sendButton_->setObjectName(QStringLiteral("sendButton"));
  BrassButtonStyle::apply(sendButton_);
  readyPanel_->body()->addWidget(counts_);
  readyPanel_->body()->addWidget(planNote_);
  readyPanel_->body()->addWidget(sendButton_, 0, Qt::AlignLeft);
  column->addWidget(readyPanel_);

  resultPanel_ = new Panel(QStringLiteral("Result"), QStringLiteral("flag.checkered"), this);
  resultPanel_->setObjectName(QStringLiteral("resultPanel"));
  resultText_ = new ResultText(JSON(), resultPanel_);
  failedList_ = new FailedList({}, resultPanel_);
  auto* caption = new PlainLabel(QStringLiteral("In Lightroom they appear in a minute or two, in the "
                                                "destination folder set in Auto Import Settings."),
                                 TextStyle::caption, secondaryColor, resultPanel_);
  caption->wrapped();
  resultPanel_->body()->addWidget(resultText_);
  resultPanel_->body()->addWidget(failedList_);
  resultPanel_->body()->addWidget(caption);
  column->addWidget(resultPanel_);
  // Takes up the spare height, so the panels stay at the top while Ready and Result are hidden.
  column->addStretch(1);

  connect(version_, &SegmentedPicker::valueChanged, this,
          [this](const QString& v) { originals_ = v == kOriginals; });
  // activated is emitted for a choice by the user, not for setCurrentIndex(). With
  // currentIndexChanged, a pair word that has no row would select index -1, whose data is empty,
  // and pair_ would lose the word.
  connect(pairPicker_, &QComboBox::activated, this, [this](int index) {
    pair_ = pairPicker_->itemData(index).toString();
  });
  connect(metadataToggle_, &QCheckBox::toggled, this, [this](bool on) { metadata_ = on; });
  connect(skipSentToggle_, &QCheckBox::toggled, this, [this](bool on) { skipSent_ = on; });
  connect(checkButton_, &QPushButton::clicked, this, &PhotosView::check);
  connect(sendButton_, &QPushButton::clicked, this, &PhotosView::askToSend);
  connect(&model_, &AppModel::changed, this, &PhotosView::sync);

  // Puts the member defaults on screen until the first show loads the settings. Both calls touch
  // widgets made above, so they come last.
  showOptions();
  sync();
}

// Qt can deliver further show events to the same page, such as when a minimized window is
// restored. loaded_ keeps those from replacing choices the user has made since the first one.
void PhotosView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (loaded_) return;
  loaded_ = true;
  loadOptions();
}

// Replaces all four choices at once. When the settings aren't an object, it uses the same values
// the members start with: originals, both, metadata on, skip on.
void PhotosView::loadOptions() {
  const JSON& settings = model_.settings();
  if (settings.isObj()) {
    originals_ = settings.get(QStringLiteral("send_originals")).settingFlag();
    pair_ = settings.get(QStringLiteral("pair_policy")).text(QStringLiteral("both"));
    metadata_ = settings.get(QStringLiteral("carry_metadata")).settingFlag();
    skipSent_ = settings.get(QStringLiteral("skip_sent")).settingFlag();
  } else {
    originals_ = true;
    pair_ = QStringLiteral("both");
    metadata_ = true;
    skipSent_ = true;
  }
  showOptions();
}

// Moves the members into the controls, the reverse of the handlers connected in the constructor.
// version_ needs no blocker, since its handler could only store the choice that is already in
// originals_.
void PhotosView::showOptions() {
  version_->setValue(originals_ ? kOriginals : kEdited);
  // A pair word the picker has no row for is kept and sent as it is; the picker shows no row.
  pairPicker_->setCurrentIndex(pairPicker_->findData(pair_));
  // Both blockers last until the function returns, so the two setChecked() calls below don't run
  // the toggled handlers.
  const QSignalBlocker blockMetadata(metadataToggle_);
  const QSignalBlocker blockSkip(skipSentToggle_);
  metadataToggle_->setChecked(metadata_);
  skipSentToggle_->setChecked(skipSent_);
}

// Safe to repeat at any time: it rebuilds the state from the model and leaves the four options
// alone, so a change in the model can't undo a choice on the page.
void PhotosView::sync() {
  const bool busy = model_.busy();
  checkButton_->setEnabled(!busy);
  catalogNote_->setText(model_.catalogNote());

  const JSON& plan = model_.photoPlan();
  readyPanel_->setVisible(!plan.isNull());
  // For example, 12 requested with 5 already sent gives 7: the line reads "12 selected · 5 already
  // sent · 7 to send" and the button "Send 7 photos".
  const qint64 requested = plan.get(QStringLiteral("requested")).count();
  const qint64 alreadySent = plan.get(QStringLiteral("skipped_already_sent")).count();
  const qint64 toSend = requested - alreadySent;
  counts_->setText(fmt(QStringLiteral("%lld selected · %lld already sent · %lld to send"),
                       {requested, alreadySent, toSend}));
  planNote_->setText(
      plan.get(QStringLiteral("destination")).get(QStringLiteral("catalog_note")).text());
  sendButton_->setText(fmt(QStringLiteral("Send %lld photos"), {toSend}));
  // With 5 requested and 5 already sent there is nothing left to send, so the button stays
  // disabled even when the model is idle.
  sendButton_->setEnabled(requested != alreadySent && !busy);

  const JSON& result = model_.photoResult();
  resultPanel_->setVisible(!result.isNull());
  resultText_->setJson(result);
  failedList_->setItems(result.get(QStringLiteral("failed")).array());
}

// Only starts the plan. The Ready panel follows when changed is emitted and photoPlan() is no
// longer null.
void PhotosView::check() {
  model_.planPhotos(originals_, pair_, metadata_, skipSent_);
}

// Opens the confirmation and returns; the send itself starts in the buttonClicked handler.
// confirmDialog_ is a QPointer, so it turns null by itself when the box is deleted, and the next
// click can open a new one.
void PhotosView::askToSend() {
  if (confirmDialog_) return;
  const QString note =
      model_.photoPlan().get(QStringLiteral("destination")).get(QStringLiteral("catalog_note")).text();
  auto* box = new ConfirmBox(QStringLiteral("sendConfirmation"),
                             QStringLiteral("Send to Lightroom?"), this);
  box->setMessage(
      fmt(QStringLiteral("%@\n\nThe photos are copied. Nothing changes in Photos."), {note}));
  QPushButton* send = box->addConfirm(QStringLiteral("Send"), QStringLiteral("confirmSend"));
  QPushButton* change =
      box->addOther(QStringLiteral("Change Catalog…"), QStringLiteral("changeCatalog"));
  box->addCancel(QStringLiteral("cancel"));

  // The two button pointers serve only to tell which one was clicked. Cancel matches neither, so
  // it changes nothing. The options are read through this at the moment of the click, not copied
  // when the box opens.
  connect(box, &QMessageBox::buttonClicked, this, [this, send, change](QAbstractButton* b) {
    if (b == send) {
      model_.sendPhotos(originals_, pair_, metadata_, skipSent_);
    } else if (b == change) {
      // Queued: the page is replaced when the page changes, and this handler runs inside a
      // signal of one of its own children.
      QMetaObject::invokeMethod(
          &model_, [m = &model_] { m->setPage(Page::catalogs); }, Qt::QueuedConnection);
    }
  });
  // Set before present(), so confirming() is already true when the box appears.
  confirmDialog_ = box;
  box->present();
}
