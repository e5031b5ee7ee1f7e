#include "ui/failed_list.hpp"

#include <QVBoxLayout>

#include "ui/format.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"
#include "ui/wrapping_text.hpp"

FailedList::FailedList(const JSON::Array& items, QWidget* parent)
    : QWidget(parent), column_(new QVBoxLayout(this)) {
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(4);
  setItems(items);
}

void FailedList::setItems(const JSON::Array& items) {
  // Rebuilt only when the list changes, so a selection in it survives unrelated updates.
  if (built_ && items == items_) return;
  built_ = true;
  items_ = items;
  while (QLayoutItem* item = column_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  setVisible(!items.empty());
  if (items.empty()) return;

  auto* heading = new PlainLabel(QStringLiteral("Not sent:"), this);
  heading->setFont(themeFont(TextStyle::subheadline, QFont::DemiBold));
  column_->addWidget(heading);
  // Shown now, not when the event loop next runs: whoever sizes the list measures it at once.
  heading->show();
  const auto rows = std::min<size_t>(items.size(), kMaxRows);
  for (size_t i = 0; i < rows; ++i) {
    const JSON& item = items[i];
    const QString name = item.get(QStringLiteral("name"))
                             .string()
                             .value_or(item.get(QStringLiteral("file")).text(QStringLiteral("?")));
    const QString reason = item.get(QStringLiteral("reason")).text();
    // A file name of any length wraps inside the sheet or panel rather than widening it.
    auto* row = new PlainLabel(wrapAnywhere(fmt(QStringLiteral("• %@: %@"), {name, reason})),
                               TextStyle::callout, this);
    selectableOnPointer(row->wrapped());
    column_->addWidget(row);
    row->show();
  }
  if (items.size() > static_cast<size_t>(kMaxRows)) {
    const auto more = static_cast<qint64>(items.size()) - kMaxRows;
    auto* rest = new PlainLabel(fmt(QStringLiteral("…and %lld more (see Activity)."), {more}),
                                TextStyle::callout, this);
    column_->addWidget(rest);
    rest->show();
  }
}
