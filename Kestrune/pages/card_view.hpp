// The Import Card page: choose a card and how to import it, preview, import, eject.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class AppModel;
class FailedList;
class Panel;
class PlainLabel;
class QCheckBox;
class QComboBox;
class QPushButton;
class SegmentedPicker;
class SymbolLabel;

// Reads the model's status (its "cards"), settings (once per showing), cardPlan, cardResult and
// busy; calls planCard(), importCard() and eject() with the page's choices as they stand at the
// click. Never writes settings and never runs the helper on appearing.
class CardView : public QWidget {
  Q_OBJECT
 public:
  explicit CardView(AppModel& model, QWidget* parent = nullptr);

  // The import-card arguments for the current choices, always in this order:
  //   import-card --card <card> --filter <filter> --verify <verify> [--all-files]
  //   (--backup <folder> | --no-backup) [--no-send]
  // "--backup" only when the backup is on and a folder is chosen.
  QStringList args() const;

  // The page's own choices.
  QString card() const { return card_; }
  QString filter() const { return filter_; }
  bool newOnly() const { return newOnly_; }
  bool backup() const { return backup_; }
  QString backupFolder() const { return backupFolder_; }
  QString verify() const { return verify_; }
  bool send() const { return send_; }
  bool loaded() const { return loaded_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void loadOptions();
  void showOptions();
  void sync();
  void syncCards();
  void chooseBackupFolder();

  AppModel& model_;

  QString card_;
  QString filter_ = QStringLiteral("raw-jpeg");
  bool newOnly_ = true;
  bool backup_ = true;
  QString backupFolder_;
  QString verify_ = QStringLiteral("sha256");
  bool send_ = true;
  bool loaded_ = false;

  Panel* noCardPanel_;
  QWidget* cardContent_;
  QComboBox* cardPicker_;
  QStringList shownRows_;  // the picker's rows as "text\npath", to rebuild only on a change
  SegmentedPicker* filterPicker_;
  QCheckBox* newOnlyToggle_;
  QCheckBox* backupToggle_;
  QWidget* backupDetails_;
  PlainLabel* folderLabel_;
  SegmentedPicker* verifyPicker_;
  QCheckBox* sendToggle_;
  PlainLabel* catalogNote_;
  QPushButton* previewButton_;
  QPushButton* importButton_;
  QPushButton* ejectButton_;
  Panel* previewPanel_;
  PlainLabel* planMessage_;
  Panel* resultPanel_;
  PlainLabel* resultMessage_;
  SymbolLabel* safety_;
  FailedList* problems_;
};
