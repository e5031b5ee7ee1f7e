/*
 * Walks a widget tree and collects the texts that would show. Walker::visit decides whether a
 * widget counts, take reads the kinds it knows and ends the descent there, and visitLayout hands
 * the widgets of a layout back to visit. The set of seen widgets keeps a widget from being listed
 * twice, as one placed in a layout is also a child of its parent widget.
 */
#include "visible_texts.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSet>
#include <QTextEdit>

namespace {

QString withoutMnemonics(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    // An '&' at the very end has nothing to mark and is kept: "A && &B&" gives "A & B&".
    if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) {
      ++i;  // "&&" is one "&"; "&x" is x with a shortcut.
    }
    out += text.at(i);
  }
  return out;
}

QColor textColor(QWidget* w, QPalette::ColorRole role) {
  // Active is used even when the window lacks focus, so the colour does not depend on which window
  // is in front.
  const QPalette::ColorGroup group = w->isEnabled() ? QPalette::Active : QPalette::Disabled;
  return w->palette().color(group, role);
}

struct Walker {
  QWidget* root;
  QList<VisibleText> out;
  QSet<QWidget*> seen;

  // isVisibleTo asks whether `w` would show if `root` did, so a page that was never shown can be
  // read.
  bool shows(QWidget* w) const { return w == root || w->isVisibleTo(root); }

  void add(QWidget* w, const QString& text, const QString& kind, QPalette::ColorRole role) {
    out.append({text, w->isEnabled(), textColor(w, role), kind, w});
  }

  // True when `w` is a leaf: its text has been taken and its insides are its own.
  bool take(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) {
      add(w, label->text(), QStringLiteral("label"), label->foregroundRole());
      return true;
    }
    // Check boxes and radio buttons are abstract buttons as well, so they must be tried before the
    // general button case or they would be listed as "button".
    if (auto* check = qobject_cast<QCheckBox*>(w)) {
      add(w, withoutMnemonics(check->text()), QStringLiteral("check"), QPalette::WindowText);
      return true;
    }
    if (auto* radio = qobject_cast<QRadioButton*>(w)) {
      add(w, withoutMnemonics(radio->text()), QStringLiteral("check"), QPalette::WindowText);
      return true;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      add(w, withoutMnemonics(button->text()), QStringLiteral("button"), QPalette::ButtonText);
      return true;
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      add(w, combo->currentText(), QStringLiteral("combo"), QPalette::ButtonText);
      return true;
    }
    if (auto* field = qobject_cast<QLineEdit*>(w)) {
      add(w, field->text(), QStringLiteral("field"), QPalette::Text);
      return true;
    }
    if (auto* edit = qobject_cast<QTextEdit*>(w)) {
      add(w, edit->toPlainText(), QStringLiteral("textedit"), QPalette::Text);
      return true;
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
      add(w, plain->toPlainText(), QStringLiteral("textedit"), QPalette::Text);
      return true;
    }
    return false;
  }

  void visitLayout(QLayout* layout) {
    // A spacer has neither widget nor inner layout and is passed over.
    for (int i = 0; i < layout->count(); ++i) {
      QLayoutItem* item = layout->itemAt(i);
      if (QWidget* w = item->widget())
        visit(w);
      else if (QLayout* inner = item->layout())
        visitLayout(inner);
    }
  }

  void visit(QWidget* w) {
    if (seen.contains(w)) return;
    seen.insert(w);
    // A dialog can be a child of a widget in the tree and still be a window of its own.
    if (w != root && w->isWindow()) return;
    if (!shows(w)) return;
    if (take(w)) return;
    // children() need not follow the order on screen, so the layout goes first; the second pass
    // then adds only what no layout holds.
    if (QLayout* layout = w->layout()) visitLayout(layout);
    for (QObject* child : w->children())
      if (auto* cw = qobject_cast<QWidget*>(child)) visit(cw);
  }
};

}  // namespace

QList<VisibleText> visibleTexts(QWidget* root) {
  Walker walker{root, {}, {}};
  if (root) walker.visit(root);
  return walker.out;
}

QStringList textsOf(QWidget* root) {
  QStringList texts;
  for (const VisibleText& t : visibleTexts(root)) {
    if (t.kind == QLatin1String("label")) {
      auto* label = qobject_cast<QLabel*>(t.widget.data());
      // A label with neither text nor picture stays in the list as an empty string.
      if (label && t.text.isEmpty() && !label->pixmap().isNull()) continue;
    }
    texts.append(t.text);
  }
  return texts;
}
