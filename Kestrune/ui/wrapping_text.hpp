// Texts that wrap inside long words instead of widening their column: for names, paths and
// messages that come from the helper's documents.
#pragma once

#include <QLabel>
#include <QString>
#include <QTextEdit>

#include "ui/theme.hpp"

// The text with an invisible break opportunity (U+200B) between the characters of every piece
// longer than 24 characters without a space, slash or hyphen, so a long catalog name or file
// name wraps inside its column instead of widening it. Shorter pieces, and the visible text,
// stay as they are.
// Only for texts the user cannot select, or selects through selectableOnPointer(), which
// copies without the marks.
QString wrapAnywhere(const QString& text);

// The text without the marks wrapAnywhere() adds (for tests and for copying).
QString withoutBreakMarks(const QString& text);

// Makes the label's text selectable (mouse and keyboard) the first time the pointer enters
// it. For pages with many selectable texts: a selectable label costs several times a plain
// one to build, and only the one under the pointer ever needs to be. What is copied from it
// (copy key, context menu, X11 selection) never carries wrapAnywhere()'s marks.
void selectableOnPointer(QLabel* label);

// A read-only text the user can select and copy exactly as it came (a path, the log), shown
// as plain text that wraps anywhere, however long a word is. It never scrolls on its own:
// it is as tall as its text at its width and asks for almost no width, so it can never widen
// its column.
class SelectableText : public QTextEdit {
  Q_OBJECT
 public:
  explicit SelectableText(TextStyle style, const QColor& color = labelColor,
                          QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return toPlainText(); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  // Sets the height to that of the text at the current width.
  void fitHeight();
};
