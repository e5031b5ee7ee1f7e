// The Settings page: every setting as the helper reports it, changed one key at a time.
#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class AppModel;
class PlainLabel;
class QCheckBox;
class QLineEdit;
class QPushButton;

// Shows the model's settings and status documents and the login item; every change is one
// set() (or launchAtLogin write), and a toggle shows only what was saved and read back, never
// its own click. The contact fields are filled once per showing, from the settings as they
// stood when the page was built. No control is ever disabled.
class SettingsView : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsView(AppModel& model, QWidget* parent = nullptr);

  bool loaded() const { return loaded_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Toggle {
    QCheckBox* box;
    QString readKey;  // in the settings document; empty for the two that read elsewhere
  };
  struct FolderRow {
    QString readKey;
    QString writeKey;
    PlainLabel* value;
    QPushButton* clear;
  };

  // A toggle over the settings key `readKey`, written with `writeKey`.
  QCheckBox* bind(const QString& readKey, const QString& writeKey, const QString& label,
                  const QString& objectName, QWidget* parent);
  QWidget* folderRow(const QString& title, const QString& readKey, const QString& hint,
                     const QString& writeKey, const QString& objectName, QWidget* parent);
  void saveContact();
  void sync();

  AppModel& model_;
  bool loaded_ = false;
  QString initialName_, initialPhone_, initialEmail_;

  QLineEdit* name_;
  QLineEdit* phone_;
  QLineEdit* email_;
  std::vector<Toggle> toggles_;
  std::vector<FolderRow> folders_;
  QCheckBox* stopPhotos_;
  QCheckBox* openAtLogin_;
};
