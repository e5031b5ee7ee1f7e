#include "ui/failed_list.hpp"

#include <QVBoxLayout>

#include "ui/format.hpp"
#include "ui/theme.hpp"

FailedList::FailedList(const JSON::Array& items, QWidget* parent)
    : QWidget(parent), column_(new QVBoxLayout(this)) {
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(4);
  setItems(items);
}

void FailedList::setItems(const JSON::Array& items) {
  while (QLayoutItem* item = column_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  setVisible(!items.empty());
  if (items.empty()) return;

  auto* heading = new PlainLabel(QStringLiteral("Not sent:"), this);
  heading->setFont(themeFont(TextStyle::subheadline, QFont::DemiBold));
  column_->addWidget(heading);
  const auto rows = std::min<size_t>(items.size(), kMaxRows);
  for (size_t i = 0; i < rows; ++i) {
    const JSON& item = items[i];
    const QString name = item.get(QStringLiteral("name")).string().value_or(
        item.get(QStringLiteral("file")).text(QStringLiteral("?")));
    const QString reason = item.get(QStringLiteral("reason")).text();
    auto* row = new PlainLabel(fmt(QStringLiteral("• %@: %@"), {name, reason}), TextStyle::callout,
                               this);
    column_->addWidget(row->wrapped()->selectable());
  }
  if (items.size() > static_cast<size_t>(kMaxRows)) {
    const auto more = static_cast<qint64>(items.size()) - kMaxRows;
    column_->addWidget(new PlainLabel(fmt(QStringLiteral("…and %lld more (see Activity)."), {more}),
                                      TextStyle::callout, this));
  }
}
