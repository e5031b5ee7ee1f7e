// The frame the app's sheets share: 520 wide, padding 22, content that scrolls when it is
// taller than the screen allows, and a footer for the buttons that never scrolls away; and
// the shade that keeps what a sheet covers from input.
#pragma once

#include <QDialog>
#include <QList>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

class Sheet : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 520;
  static constexpr int kPadding = 22;  // around the content and the footer

  // A dialog over `parent`, not modal (its presenter blocks what it covers); its content stack
  // has the given spacing.
  Sheet(int spacing, QWidget* parent = nullptr);

  // The content, top to bottom. It scrolls when the sheet would not fit its screen.
  QVBoxLayout* body() const { return body_; }
  // Below the content, always in view: the buttons (and whatever must stay beside them).
  QVBoxLayout* footer() const { return footer_; }

  // Makes the sheet as tall as its content and footer at its width (wrapped texts included),
  // but no taller than its screen's free height less a margin, and no wider than the
  // screen; beyond that the content scrolls while the footer stays.
  void fit();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int contentHeight(int width);

  QScrollArea* scroll_;
  QWidget* content_;
  QVBoxLayout* body_;
  QWidget* foot_;
  QVBoxLayout* footer_;
};

// Moves a shown top-level `window` the least distance that puts its frame inside `free` (a
// screen's available area); a window larger than `free` keeps its top left corner in it.
void keepOnScreen(QWidget& window, const QRect& free);

// The sheets and boxes shown over `window` now (its own and its pages'), oldest first.
QList<QDialog*> openDialogs(QWidget* window);

// Gives the keyboard to `dialog`, a sheet or box just shown over its window, while the app is
// the one the user is in: raises and activates it, now and again once the event loop has run
// (a window raised just before would otherwise stay the active one), with the focus on its
// default button when it has one. When it closes with the keys, they go back to the sheet
// still open beneath it, else to its window.
void takeFocus(QDialog* dialog);

// Lies over `area` while a sheet or box is open and takes every click, wheel turn and key meant
// for what it covers, as a modal dialog would. The sheets and boxes themselves are not modal,
// so that the window's menu bar (Quit above all) stays usable while one is open. It follows
// the size of `area`; hidden, it lets the focus move on.
class Shade : public QWidget {
 public:
  explicit Shade(QWidget* area);

  // Covers the area and takes the focus.
  void cover();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void hideEvent(QHideEvent* event) override;
};
