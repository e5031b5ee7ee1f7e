// The items a send or import could not deliver.
#pragma once

#include <QWidget>

#include "core/json.hpp"

class QVBoxLayout;

// Nothing at all for no items. Otherwise "Not sent:", one selectable row "• <name>: <reason>"
// (wrapping inside long names) for each of the first 50 items (the name is the item's "name", else its "file", else "?"),
// and "…and N more (see Activity)." when there are more than 50.
class FailedList : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxRows = 50;

  explicit FailedList(const JSON::Array& items = {}, QWidget* parent = nullptr);
  void setItems(const JSON::Array& items);

 private:
  QVBoxLayout* column_;
  JSON::Array items_;
  bool built_ = false;
};
