/*
 * Shows the open catalog and the recent ones, and lets the user switch. The constructor builds the
 * fixed frame; sync() runs at its end and on the model's changed signal, rewrites the labels and
 * makes the recent rows from scratch. A row's button leads to ask(), which holds the path in
 * pending_ while a dialog is up, and the dialog's confirm button hands it to the model's
 * switchCatalog().
 */
#include "pages/catalogs_view.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app_model.hpp"
#include "ui/confirm_box.hpp"
#include "ui/format.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

CatalogsView::CatalogsView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* column = pageColumn(
      this, QStringLiteral("Catalogs"),
      QStringLiteral("Photos you send go into whichever catalog Lightroom Classic has open."));

  auto* current = new Panel(QStringLiteral("Current catalog"), QStringLiteral("book.closed"), this);
  currentName_ = new PlainLabel(QString(), current);
  currentName_->setObjectName(QStringLiteral("currentName"));
  currentName_->setFont(themeFont(TextStyle::title3, QFont::DemiBold));
  currentName_->wrapped();
  currentPath_ = new PlainLabel(QString(), TextStyle::caption, secondaryColor, current);
  currentPath_->setObjectName(QStringLiteral("currentPath"));
  currentPath_->wrapped()->selectable();
  current->body()->addWidget(currentName_);
  current->body()->addWidget(currentPath_);
  column->addWidget(current);

  auto* recent = new Panel(QStringLiteral("Recent catalogs"), QStringLiteral("books.vertical"), this);
  // The rows get a container and layout of their own, so sync() can empty it without touching the
  // line about missing catalogs below.
  rows_ = new QWidget(recent);
  rowsLayout_ = new QVBoxLayout(rows_);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(8);
  recent->body()->addWidget(rows_);
  missing_ = new PlainLabel(QString(), TextStyle::caption, secondaryColor, recent);
  missing_->setObjectName(QStringLiteral("missingLine"));
  missing_->wrapped();
  recent->body()->addWidget(missing_);
  column->addWidget(recent);

  switchMessage_ = new SymbolLabel(QStringLiteral("arrow.triangle.2.circlepath"), QString(),
                                   TextStyle::body, this);
  switchMessage_->setObjectName(QStringLiteral("switchMessage"));
  switchMessage_->setColor(vekGood);
  switchMessage_->textLabel()->wrapped();
  column->addWidget(switchMessage_);
  column->addStretch(1);

  connect(&model_, &AppModel::changed, this, &CatalogsView::sync);
  sync();
}

// The row widgets don't survive a call, so nothing should keep a pointer to one of them.
void CatalogsView::sync() {
  const JSON& doc = model_.catalogs();
  const JSON current = doc.get(QStringLiteral("current"));
  const std::optional<QString> currentPath = current.get(QStringLiteral("path")).string();
  currentName_->setText(current.get(QStringLiteral("name")).text(QStringLiteral("Unknown")));
  currentPath_->setVisible(currentPath.has_value());
  currentPath_->setText(currentPath.value_or(QString()));

  // takeAt() hands the item over to the caller, and deleting a layout item leaves its widget
  // alive, so both are deleted here. The loop ends when the layout is empty and takeAt() returns
  // null.
  while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const JSON::Array recent = doc.get(QStringLiteral("recent")).array();
  if (recent.empty()) {
    auto* none = new PlainLabel(
        QStringLiteral("No recent catalogs found. Open one in Lightroom (File > Open Recent)."),
        rows_);
    none->setObjectName(QStringLiteral("noRecent"));
    none->wrapped();
    rowsLayout_->addWidget(none);
  }
  // Read once for the whole list; the buttons pick up a new value when the next changed signal
  // rebuilds them.
  const bool busy = model_.busy();
  for (size_t i = 0; i < recent.size(); ++i) {
    const JSON& entry = recent[i];
    const std::optional<QString> path = entry.get(QStringLiteral("path")).string();

    auto* row = new QWidget(rows_);
    // The number is the position in the recent list, counted from 0, so the first row is
    // "catalogRow-0".
    row->setObjectName(QStringLiteral("catalogRow-%1").arg(i));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* name = new PlainLabel(entry.get(QStringLiteral("name")).text(), row);
    name->setFont(themeFont(TextStyle::body, QFont::Bold));
    name->wrapped();
    auto* where = new PlainLabel(path.value_or(QString()), TextStyle::caption, secondaryColor, row);
    where->wrapped();
    texts->addWidget(name);
    texts->addWidget(where);
    line->addLayout(texts, 1);
    // The open catalog is recognised by the exact text of its path, not by its name, so two
    // catalogs with the same name stay apart.
    if (path == currentPath) {
      line->addWidget(new PlainLabel(QStringLiteral("Current"), TextStyle::body, vekBrass, row));
    } else {
      auto* button = new QPushButton(QStringLiteral("Switch…"), row);
      button->setObjectName(QStringLiteral("switchButton-%1").arg(i));
      button->setEnabled(!busy);
      // The path is captured by value because entry belongs to a list that ends with this call,
      // while the click comes later.
      connect(button, &QPushButton::clicked, this, [this, path] { ask(path); });
      line->addWidget(button);
    }
    rowsLayout_->addWidget(row);
    auto* divider = new QFrame(rows_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // HexArgb writes the colour as #AARRGGBB, so its opacity reaches the style sheet; name()
    // without it would drop the opacity.
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(dividerColor.name(QColor::HexArgb)));
    rowsLayout_->addWidget(divider);
  }

  // The size is cast to a signed 64-bit integer to match the "%lld" in the text below.
  const qint64 missing = static_cast<qint64>(doc.get(QStringLiteral("missing")).array().size());
  missing_->setVisible(missing > 0);
  missing_->setText(fmt(QStringLiteral("%lld recent catalogs can't be found (moved, renamed, or on "
                                       "a drive that isn't plugged in)."),
                        {missing}));

  const std::optional<QString>& message = model_.switchMessage();
  switchMessage_->setVisible(message.has_value());
  switchMessage_->setText(message.value_or(QString()));
}

// Returns with nothing done when the row has no path or while an earlier dialog still exists.
// dialog_ is a QPointer, so it becomes null by itself once that box is deleted.
void CatalogsView::ask(const std::optional<QString>& path) {
  if (!path || dialog_) return;
  pending_ = path;
  auto* box =
      new ConfirmBox(QStringLiteral("switchConfirmation"), QStringLiteral("Switch catalog?"), this);
  box->setMessage(QStringLiteral(
      "Lightroom Classic keeps one catalog open at a time. If it is running, it will ask to "
      "relaunch with the other catalog: click Relaunch. Let any import in progress finish first."));
  QPushButton* confirm = box->addConfirm(QStringLiteral("Switch"), QStringLiteral("confirmSwitch"));
  box->addCancel(QStringLiteral("cancel"));
  // QMessageBox emits buttonClicked before finished, so pending_ still holds the path here. It is
  // copied and cleared first, so pending() is already empty when the model is asked to switch. A
  // button other than confirm just drops the request.
  connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* b) {
    const std::optional<QString> chosen = pending_;
    pending_.reset();
    if (b == confirm && chosen) model_.switchCatalog(*chosen);
  });
  // Any other way of closing the dialog also drops the request.
  connect(box, &QDialog::finished, this, [this] { pending_.reset(); });
  // Set before the box is presented, so a further "Switch…" click finds the dialog and is ignored.
  dialog_ = box;
  box->present();
}
