/*
 * Builds a page of panels whose controls show what the model holds and send each edit back to it
 * under a named key. The constructor lays everything out, records the plain toggles and the folder
 * rows in two lists, and connects the model's changed signal to sync(), which refreshes them from
 * the model. A click on a toggle calls the model, then sync() puts the model's value back on
 * screen. The contact fields stand apart: sync() does not touch them, so typed text survives a
 * change elsewhere, and saveContact() sends them one after another.
 */
#include "pages/settings_view.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <array>
#include <memory>

#include "core/app_model.hpp"
#include "core/brand.hpp"
#include "ui/format.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace {

// The spelling of a switch as a value for set(). Every toggle but the login item, which passes its
// bool directly, is written as one of these two words.
QString boolText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

// A typed contact value as one argument of `settings set`. The helper takes a word that begins
// with "-" for an option, so "-Team" would be refused as a usage error that reads as success
// (and "--help" would print help), and nothing would be saved. The helper trims the value, so
// one leading space keeps the word a value and stores exactly the same text.
QString contactArgument(const QString& typed) {
  // Only the very first character counts: "-Team" becomes " -Team", while "Team", an empty text
  // and a text already led by a space pass unchanged.
  return typed.startsWith(QLatin1Char('-')) ? QLatin1Char(' ') + typed : typed;
}

QLineEdit* field(const QString& placeholder, const QString& objectName, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(objectName);
  edit->setPlaceholderText(placeholder);
  edit->setMaximumWidth(360);
  return edit;
}

QPushButton* plainButton(const QString& text, const QString& objectName, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(objectName);
  button->setFlat(true);
  return button;
}

}  // namespace

// The contact texts are copied from the settings here but reach their fields in the first
// showEvent(). The toggles and folder rows get their values from the sync() at the end.
SettingsView::SettingsView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  const JSON support = model_.settings().get(QStringLiteral("support"));
  initialName_ = support.get(QStringLiteral("name")).text();
  initialPhone_ = support.get(QStringLiteral("phone")).text();
  initialEmail_ = support.get(QStringLiteral("email")).text();

  auto* column = pageColumn(this, QStringLiteral("Settings"),
                            QStringLiteral("Saved in ~/Library/Application Support."));

  // ---- Support contact ----
  auto* contact = new Panel(QStringLiteral("Support contact (optional)"),
                            QStringLiteral("person.crop.circle.badge.questionmark"), this);
  contact->body()->addWidget(
      (new PlainLabel(QStringLiteral("When set, problem screens offer Call, Text and Email buttons."),
                      TextStyle::caption, secondaryColor, contact))
          ->wrapped());
  name_ = field(QStringLiteral("Name"), QStringLiteral("nameField"), contact);
  phone_ = field(QStringLiteral("Phone"), QStringLiteral("phoneField"), contact);
  email_ = field(QStringLiteral("Email"), QStringLiteral("emailField"), contact);
  contact->body()->addWidget(name_);
  contact->body()->addWidget(phone_);
  contact->body()->addWidget(email_);
  auto* save = plainButton(QStringLiteral("Save contact"), QStringLiteral("saveContact"), contact);
  // The alignment keeps the button at its own width; without it the layout would stretch it across
  // the panel.
  contact->body()->addWidget(save, 0, Qt::AlignLeft);
  column->addWidget(contact);

  // ---- Folders ----
  auto* folders = new Panel(QStringLiteral("Folders"), QStringLiteral("folder"), this);
  folders->body()->addWidget(folderRow(
      QStringLiteral("Watched folder override"), QStringLiteral("watched_folder"),
      QStringLiteral("Leave unset to use the folder Lightroom's Auto Import watches (recommended)."),
      QStringLiteral("watched-folder"), QStringLiteral("watchedFolder"), folders));
  folders->body()->addWidget(folderRow(
      QStringLiteral("Card backup folder"), QStringLiteral("backup_folder"),
      QStringLiteral("Verified copies from cards go here, in dated folders."),
      QStringLiteral("backup-folder"), QStringLiteral("backupFolder"), folders));
  column->addWidget(folders);

  // ---- Camera cards ----
  auto* cards = new Panel(QStringLiteral("Camera cards"), QStringLiteral("sdcard"), this);
  cards->body()->addWidget(bind(QStringLiteral("card_prompt"), QStringLiteral("card-prompt"),
                                QStringLiteral("Offer to import when a camera card is inserted"),
                                QStringLiteral("cardPromptToggle"), cards));
  // Not made with bind(), because its state comes from the status document and not from the
  // settings; sync() handles it separately.
  stopPhotos_ =
      new QCheckBox(QStringLiteral("Stop Photos from opening when a card is inserted"), cards);
  stopPhotos_->setObjectName(QStringLiteral("stopPhotosToggle"));
  cards->body()->addWidget(stopPhotos_);
  cards->body()->addWidget(
      (new PlainLabel(QStringLiteral("Turn this off again any time to restore the macOS default."),
                      TextStyle::caption, secondaryColor, cards))
          ->wrapped());
  // A single "&" in a check box's text marks a shortcut letter and is not drawn, so a brand name
  // containing one has to be escaped first.
  openAtLogin_ = new QCheckBox(escapeMnemonic(QStringLiteral("Open ") + Brand::name() +
                                              QStringLiteral(" at login (menu bar)")),
                               cards);
  openAtLogin_->setObjectName(QStringLiteral("openAtLoginToggle"));
  cards->body()->addWidget(openAtLogin_);
  column->addWidget(cards);

  // ---- Defaults ----
  auto* defaults = new Panel(QStringLiteral("Defaults"), QStringLiteral("slider.horizontal.3"), this);
  defaults->body()->addWidget(bind(QStringLiteral("send_originals"), QStringLiteral("send-originals"),
                                   QStringLiteral("Send originals from Photos (off = edited versions)"),
                                   QStringLiteral("sendOriginalsToggle"), defaults));
  defaults->body()->addWidget(bind(QStringLiteral("carry_metadata"), QStringLiteral("carry-metadata"),
                                   QStringLiteral("Carry favorites, keywords, titles and captions"),
                                   QStringLiteral("carryMetadataToggle"), defaults));
  defaults->body()->addWidget(bind(QStringLiteral("skip_sent"), QStringLiteral("skip-sent"),
                                   QStringLiteral("Skip photos already sent"),
                                   QStringLiteral("skipSentToggle"), defaults));
  defaults->body()->addWidget(bind(QStringLiteral("card_backup"), QStringLiteral("card-backup"),
                                   QStringLiteral("Back up cards before sending"),
                                   QStringLiteral("cardBackupToggle"), defaults));
  column->addWidget(defaults);

  // ---- Footer ----
  const QString footer = Brand::name() + QLatin1Char(' ') + Brand::version() +
                         QStringLiteral(" · ") + Brand::brand() + QStringLiteral(" by ") +
                         Brand::company() + QStringLiteral(" · ") + Brand::website() +
                         QStringLiteral("\nNot affiliated with or endorsed by Adobe.");
  auto* footerLabel = new PlainLabel(footer, TextStyle::caption, secondaryColor, this);
  footerLabel->setObjectName(QStringLiteral("footer"));
  footerLabel->wrapped();
  column->addWidget(footerLabel);
  // Takes the spare height, so the panels stay together at the top of a tall window.
  column->addStretch(1);

  connect(save, &QPushButton::clicked, this, &SettingsView::saveContact);
  // clicked is emitted for a user's click but not for setChecked(), so sync() can set a box
  // without starting another write.
  connect(stopPhotos_, &QCheckBox::clicked, this, [this](bool v) {
    model_.set(QStringLiteral("stop-photos-on-card"), boolText(v));
    sync();
  });
  connect(openAtLogin_, &QCheckBox::clicked, this, [this](bool v) {
    model_.setLaunchAtLogin(v);
    sync();
  });
  // With the page as receiver, Qt drops this connection when the page is destroyed, so a model
  // that lives longer does not call into a dead page.
  connect(&model_, &AppModel::changed, this, &SettingsView::sync);
  // Has to stay after all the widgets are made: sync() uses stopPhotos_, openAtLogin_ and both
  // lists without a null check.
  sync();
}

// Makes the box and records it with its read key, so sync() needs no code of its own for it. The
// two keys are separate spellings of one setting, such as "card_prompt" to read and "card-prompt"
// to write; nothing checks that they match, and a wrong pair would show one setting while changing
// another. The click handler holds its own copy of the write key, as the argument is a temporary.
QCheckBox* SettingsView::bind(const QString& readKey, const QString& writeKey,
                              const QString& label, const QString& objectName, QWidget* parent) {
  auto* box = new QCheckBox(label, parent);
  box->setObjectName(objectName);
  toggles_.push_back({box, readKey});
  // The click starts the change and the box goes straight back to the stored value; it moves
  // once the helper has saved the change and the settings have been read back.
  connect(box, &QCheckBox::clicked, this, [this, writeKey](bool v) {
    model_.set(writeKey, boolText(v));
    sync();
  });
  return box;
}

// Builds a title, then the folder's path with its two buttons, then the hint. Object names are
// formed from one stem: "watchedFolder" gives "watchedFolderValue", "watchedFolderChoose" and
// "watchedFolderClear".
QWidget* SettingsView::folderRow(const QString& title, const QString& readKey, const QString& hint,
                                 const QString& writeKey, const QString& objectName,
                                 QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* stack = new QVBoxLayout(row);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(3);
  auto* heading = new PlainLabel(title, row);
  heading->setFont(themeFont(TextStyle::body, QFont::Bold));
  stack->addWidget(heading);
  auto* line = new QHBoxLayout();
  // Starts empty; sync() fills in the path or "Not set".
  auto* value = new FittingLabel(QString(), row);
  value->setObjectName(objectName + QStringLiteral("Value"));
  value->wrapped()->selectable();
  auto* choose = plainButton(QStringLiteral("Choose…"), objectName + QStringLiteral("Choose"), row);
  auto* clear = plainButton(QStringLiteral("Clear"), objectName + QStringLiteral("Clear"), row);
  line->addWidget(value);
  line->addWidget(choose);
  line->addWidget(clear);
  // Takes the spare width, so both buttons stay right behind the path.
  line->addStretch(1);
  stack->addLayout(line);
  stack->addWidget(
      (new PlainLabel(hint, TextStyle::caption, secondaryColor, row))->wrapped());
  // sync() needs the label and the Clear button later, so the row is recorded here; a row left out
  // would stay blank.
  folders_.push_back({readKey, writeKey, value, clear});

  connect(choose, &QPushButton::clicked, this, [this, writeKey] {
    // The folder panel waits for the user, and the page may be gone by the time it answers:
    // only locals are used after it.
    AppModel* model = &model_;
    const QString key = writeKey;
    const std::optional<QString> folder = model->chooseFolder(QStringLiteral("Choose"));
    // No value means that no folder was chosen, and the stored one is then left alone.
    if (folder) model->set(key, *folder);
  });
  // Clearing is a write of an empty text under the same key. The row itself changes when the model
  // next emits changed.
  connect(clear, &QPushButton::clicked, this,
          [this, writeKey] { model_.set(writeKey, QString()); });
  return row;
}

void SettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget can be shown many times, for instance after being hidden or minimized. Filling the
  // fields again would overwrite what the user has typed but not saved.
  if (loaded_) return;
  loaded_ = true;
  name_->setText(initialName_);
  phone_->setText(initialPhone_);
  email_->setText(initialEmail_);
}

void SettingsView::saveContact() {
  // Each value is read from its field when its own run starts; should the page be gone by then,
  // the text it held last is used, so the sequence always ends. A refusal ends it there: one
  // problem, and nothing after it saved.
  struct Sequence {
    // Becomes null when the page is destroyed, which is how value() knows whether the fields can
    // still be read.
    QPointer<SettingsView> page;
    std::array<QString, 3> values;
    QString value(int i) {
      // Index 0 is the name, 1 the phone and 2 the email. With the page alive, the phone number is
      // the one in the field when the name has been saved, even if it was edited after the click.
      if (page) values[i] = (i == 0 ? page->name_ : i == 1 ? page->phone_ : page->email_)->text();
      return contactArgument(values[i]);
    }
  };
  auto seq = std::make_shared<Sequence>();
  seq->page = this;
  // The texts at the moment of the click, kept as the fallback for fields that can no longer be
  // read when their turn comes.
  seq->values = {name_->text(), phone_->text(), email_->text()};
  AppModel* model = &model_;
  // The callbacks capture the model and the shared sequence but not the page, so they can run
  // after it is gone. Each holds a reference to the sequence, which is freed with the last of
  // them.
  model->trySet(QStringLiteral("support-name"), seq->value(0), [model, seq](bool saved) {
    if (!saved) return;
    model->trySet(QStringLiteral("support-phone"), seq->value(1), [model, seq](bool saved) {
      // Nothing follows the email, so its outcome needs no callback and a plain set() is enough.
      if (saved) model->set(QStringLiteral("support-email"), seq->value(2));
    });
  });
}

void SettingsView::sync() {
  const JSON& settings = model_.settings();
  for (const Toggle& t : toggles_) {
    // Keeps setChecked() from emitting toggled for a change the user did not make. The block lasts
    // for one turn of the loop.
    const QSignalBlocker block(t.box);
    t.box->setChecked(settings.get(t.readKey).flag());
  }
  {
    const QSignalBlocker block(stopPhotos_);
    stopPhotos_->setChecked(model_.status().get(QStringLiteral("stop_photos_on_card")).flag());
  }
  {
    const QSignalBlocker block(openAtLogin_);
    // Asks the model again instead of trusting the click, so a login item that could not be
    // changed shows the state the model reports.
    openAtLogin_->setChecked(model_.launchAtLogin());
  }
  for (const FolderRow& f : folders_) {
    // A missing value reads "Not set" and hides Clear, since there is nothing to clear. A value
    // that is present but empty counts as set: the label is blank and Clear stays visible.
    const std::optional<QString> value = settings.get(f.readKey).string();
    f.value->setText(value.value_or(QStringLiteral("Not set")));
    f.clear->setVisible(value.has_value());
  }
}
