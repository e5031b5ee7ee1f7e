#pragma once
// An error to show the user in the problem sheet.

#include <QString>
#include <QUuid>

#include "core/json.hpp"

struct Problem {
  QUuid id;         // new for every problem, so equal messages are still two presentations
  QString message;
  JSON support;     // the helper's support object, or null

  // A problem with a fresh id.
  static Problem make(const QString& message, const JSON& support = JSON());

  // Problems are identified by their id.
  friend bool operator==(const Problem& a, const Problem& b) { return a.id == b.id; }
};
