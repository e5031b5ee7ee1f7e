/*
 * Decodes JSON written in a test, or aborts with the decoder's message.
 */
#include "support/documents.hpp"

JSON fixture(const QString& text) {
  QString error;
  const std::optional<JSON> value = JSON::decode(text.toUtf8(), &error);
  if (!value) qFatal("bad fixture (%s): %s", qPrintable(error), qPrintable(text));
  return *value;
}
