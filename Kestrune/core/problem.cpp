/*
 * Builds problems with a random id, their only basis for equality.
 */
#include "core/problem.hpp"

Problem Problem::make(const QString& message, const JSON& support) {
  return Problem{QUuid::createUuid(), message, support};
}
