/*
 * Every change to the message chain ends in rejoin(), so the joined text always matches it and
 * what() can return a pointer into a stored string, valid until the next context() call.
 */
#include "foundation/error.hpp"

#include <cstring>

namespace sorvane {

Error::Error(std::string message) {
  messages_.push_back(std::move(message));
  rejoin();
}

Error Error::from_errno(int err) {
  Error e(std::strerror(err));
  e.errno_ = err;
  return e;
}

Error Error::from_errno(int err, const std::string& what) {
  Error e(what + ": " + std::strerror(err));
  e.errno_ = err;
  return e;
}

// With the chain {"can't write /a: No space left on device"}, context("can't save") makes it
// {"can't save", "can't write /a: ..."}, and the one-line form becomes "can't save: can't write
// /a: ...". errno_ is left alone.
Error& Error::context(std::string outer) {
  messages_.insert(messages_.begin(), std::move(outer));
  rejoin();
  return *this;
}

const std::string& Error::outermost() const {
  return messages_.empty() ? joined_ : messages_.front();
}

const std::string& Error::innermost() const {
  return messages_.empty() ? joined_ : messages_.back();
}

std::string outermost_message(const std::exception& e) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) return error->outermost();
  return e.what();
}

std::string innermost_message(const std::exception& e) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) return error->innermost();
  return e.what();
}

void Error::rejoin() {
  joined_.clear();
  for (size_t i = 0; i < messages_.size(); ++i) {
    if (i) joined_ += ": ";
    joined_ += messages_[i];
  }
}

}  // namespace sorvane
