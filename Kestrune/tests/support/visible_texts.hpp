// Lists what a user can read in a widget tree, so widget tests can quote exact strings.
#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

struct VisibleText {
  QString text;  // as shown; a button's or check box's text with "&&" read back as "&"
  bool enabled;  // the widget is enabled (its parents included)
  QColor color;  // the text colour of the widget's palette for its state
  QString kind;  // "label", "button", "check", "combo", "field" or "textedit"
  QPointer<QWidget> widget;
};

// The texts of `root` and everything inside it that would show, in layout order (each
// widget's layout items in order, then children outside any layout), top-level windows
// inside it (dialogs, menus) left out. Labels (an icon-only label too, as an empty text),
// buttons, check boxes, combo boxes (their current text), line edits (their text) and text
// edits (their plain text). `root` counts even when it is itself hidden.
QList<VisibleText> visibleTexts(QWidget* root);

// Only the texts of `visibleTexts`, with icon-only labels left out.
QStringList textsOf(QWidget* root);
