// The Send from Photos page: four options for this visit, a plan of the Photos selection, a
// confirmation, then the send and its result.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class AppModel;
class FailedList;
class Panel;
class PlainLabel;
class QCheckBox;
class QComboBox;
class QMessageBox;
class QPushButton;
class ResultText;
class SegmentedPicker;

// Reads the model's settings (once per showing, on first appearance), photoPlan, photoResult and
// busy; calls planPhotos() and sendPhotos() with the page's four values as they stand when the
// button is clicked. Never writes settings. The confirmation dialog is a child of the page and
// goes away with it.
class PhotosView : public QWidget {
  Q_OBJECT
 public:
  explicit PhotosView(AppModel& model, QWidget* parent = nullptr);

  // The page's own choices, as the next plan or send would use them.
  bool originals() const { return originals_; }
  QString pair() const { return pair_; }
  bool metadata() const { return metadata_; }
  bool skipSent() const { return skipSent_; }
  bool loaded() const { return loaded_; }
  // The confirmation dialog is up.
  bool confirming() const { return confirmDialog_ != nullptr; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void loadOptions();
  void sync();
  void showOptions();
  void askToSend();
  void check();

  AppModel& model_;

  bool originals_ = true;
  QString pair_ = QStringLiteral("both");
  bool metadata_ = true;
  bool skipSent_ = true;
  bool loaded_ = false;

  SegmentedPicker* version_;
  QComboBox* pairPicker_;
  QCheckBox* metadataToggle_;
  QCheckBox* skipSentToggle_;
  QPushButton* checkButton_;
  PlainLabel* catalogNote_;
  Panel* readyPanel_;
  PlainLabel* counts_;
  PlainLabel* planNote_;
  QPushButton* sendButton_;
  Panel* resultPanel_;
  ResultText* resultText_;
  FailedList* failedList_;
  QPointer<QMessageBox> confirmDialog_;
};
