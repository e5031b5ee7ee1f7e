#include "ui/result_text.hpp"

ResultText::ResultText(const JSON& json, QWidget* parent)
    : SymbolLabel(QString(), QString(), TextStyle::body, parent) {
  textLabel()->wrapped()->selectable();
  setJson(json);
}

void ResultText::setJson(const JSON& json) {
  const bool good = json.get(QStringLiteral("ok")).flag();
  setText(json.get(QStringLiteral("message")).text());
  setSymbol(good ? QStringLiteral("checkmark.circle.fill")
                 : QStringLiteral("exclamationmark.circle.fill"));
  setColor(good ? vekGood : vekWarn);
}
