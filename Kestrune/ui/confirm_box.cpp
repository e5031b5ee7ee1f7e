#include "ui/confirm_box.hpp"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

#include <algorithm>

#include "ui/sheet.hpp"
#include "ui/theme.hpp"

namespace {

// What a window's title bar spends beside the title: its icon and its buttons.
constexpr int kTitleBarControls = 100;

}  // namespace

ConfirmBox::ConfirmBox(const QString& name, const QString& title, QWidget* parent,
                       const QString& text)
    : QMessageBox(parent) {
  setObjectName(name);
  setAttribute(Qt::WA_DeleteOnClose);
  // Whoever presents it keeps its window from input (see present()); a modal box would
  // shadow the window's menu bar as well.
  setWindowModality(Qt::NonModal);
  setIcon(QMessageBox::NoIcon);
  setWindowTitle(title);
  setTextFormat(Qt::PlainText);
  setText(text.isEmpty() ? title : text);
  // A box sized to its short texts has a title bar too narrow for its title ("Camera...nserted").
  // Title bars draw their titles in a bold face as a rule.
  if (auto* heading = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    QFont bold = heading->font();
    bold.setBold(true);
    const int wanted = QFontMetrics(bold).horizontalAdvance(title) + kTitleBarControls;
    heading->setMinimumWidth(std::min(wanted, Sheet::kWidth - 2 * Sheet::kPadding));
  }
}

void ConfirmBox::setMessage(const QString& message) {
  setInformativeText(message);
  // QMessageBox guesses the informative text's format on its own: a name holding "<b>"
  // would turn bold.
  setTextFormat(Qt::PlainText);
  // Runs after setInformativeText(), because QMessageBox creates the label for that text there; an
  // earlier search would miss it.
  for (QLabel* label : findChildren<QLabel*>()) {
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
  }
}

QPushButton* ConfirmBox::addConfirm(const QString& text, const QString& name) {
  QPushButton* button = addButton(text, QMessageBox::AcceptRole);
  button->setObjectName(name);
  setDefaultButton(button);
  return button;
}

QPushButton* ConfirmBox::addOther(const QString& text, const QString& name) {
  QPushButton* button = addButton(text, QMessageBox::ActionRole);
  button->setObjectName(name);
  return button;
}

QPushButton* ConfirmBox::addCancel(const QString& name, const QString& text) {
  QPushButton* button =
      text.isEmpty() ? addButton(QMessageBox::Cancel) : addButton(text, QMessageBox::RejectRole);
  button->setObjectName(name);
  setEscapeButton(button);
  return button;
}

void ConfirmBox::present() {
  QWidget* top = parentWidget() ? parentWidget()->window() : nullptr;
  if (auto* main = qobject_cast<QMainWindow*>(top); main && main->centralWidget())
    top = main->centralWidget();
  if (top) {
    auto* shade = new Shade(top);
    shade->cover();
    connect(this, &QDialog::finished, shade, &QObject::deleteLater);
    connect(this, &QObject::destroyed, shade, &QObject::deleteLater);
  }
  show();
  takeFocus(this);
}
