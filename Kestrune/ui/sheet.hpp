// The frame the app's sheets share: 520 wide, padding 22, content that scrolls only when it
// is taller than the screen allows.
#pragma once

#include <QDialog>

class QScrollArea;
class QVBoxLayout;

class Sheet : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 520;

  // A window-modal dialog over `parent`; its content stack has the given spacing.
  Sheet(int spacing, QWidget* parent = nullptr);

  // The content, top to bottom.
  QVBoxLayout* body() const { return body_; }

  // Makes the sheet as tall as its content at 520 wide (wrapped texts included), but no
  // taller than the screen's free height less a margin; beyond that the content scrolls.
  void fit();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QScrollArea* scroll_;
  QWidget* content_;
  QVBoxLayout* body_;
};
