// The one-line outcome of a send or import report.
#pragma once

#include "core/json.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

// The report's "message" (verbatim, selectable, wrapping, inside long words too; empty when
// missing) with a check in
// `vekGood` when the report's "ok" is the boolean true, else an exclamation mark in `vekWarn`.
class ResultText : public SymbolLabel {
  Q_OBJECT
 public:
  explicit ResultText(const JSON& json = JSON(), QWidget* parent = nullptr);
  void setJson(const JSON& json);
};
