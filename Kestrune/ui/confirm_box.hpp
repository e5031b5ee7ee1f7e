// The box in which a page, or the window, asks before it acts.
#pragma once

#include <QMessageBox>
#include <QString>

class QPushButton;

// A question with plain-text texts (a name holding "<b>" stays as it is), no icon, a
// confirming button that is the default and a cancelling one that Escape presses. It
// deletes itself once closed.
//
// It is not modal: while it is open, a shade over its window's content (the central widget
// of a main window, else the whole window) takes the clicks and keys meant for the pages, as a
// modal box would, while the window's menu bar, and Quit in it, stays usable.
class ConfirmBox : public QMessageBox {
  Q_OBJECT
 public:
  // `title` is the window's title and, unless `text` is given, the box's heading as well
  // (not every desktop shows a window title). The box is wide enough for its title bar to show
  // the whole title (up to the width of a sheet).
  ConfirmBox(const QString& name, const QString& title, QWidget* parent, const QString& text = {});

  // The informative text, below the heading.
  void setMessage(const QString& message);

  // The button that confirms: the default.
  QPushButton* addConfirm(const QString& text, const QString& name);
  // A button for another way on.
  QPushButton* addOther(const QString& text, const QString& name);
  // The button that cancels (Escape): the standard Cancel, or one of `text`.
  QPushButton* addCancel(const QString& name, const QString& text = {});

  // Shows the box with its shade over the window's content; the shade goes when the box
  // closes or is destroyed with its page.
  void present();
};
