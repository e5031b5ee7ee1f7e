/*
 * Shows a report's outcome by passing its message and a symbol and colour, both chosen by one
 * flag, to the SymbolLabel base, so setJson() can be called again for a newer report.
 */
#include "ui/result_text.hpp"

#include "ui/widgets.hpp"
#include "ui/wrapping_text.hpp"

ResultText::ResultText(const JSON& json, QWidget* parent)
    : SymbolLabel(QString(), QString(), TextStyle::body, parent) {
  selectableOnPointer(textLabel()->wrapped());
  setJson(json);
}

void ResultText::setJson(const JSON& json) {
  const bool good = json.get(QStringLiteral("ok")).flag();
  setText(wrapAnywhere(json.get(QStringLiteral("message")).text()));
  setSymbol(good ? QStringLiteral("checkmark.circle.fill")
                 : QStringLiteral("exclamationmark.circle.fill"));
  setColor(good ? vekGood : vekWarn);
}
