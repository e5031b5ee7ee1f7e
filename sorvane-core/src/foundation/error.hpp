#pragma once
// The helper's one error type: a chain of context messages, outermost first.
// Its one-line form joins them with ": ". Typed refusals (GuardError, PhotosError)
// derive from it, so a caller can catch the general type and still ask which it is.

#include <exception>
#include <string>
#include <vector>

namespace sorvane {

class Error : public std::exception {
 public:
  explicit Error(std::string message);

  // A system error: the message is strerror(err); errno_value() keeps err.
  static Error from_errno(int err);
  // A system error with what was being done: "<what>: <strerror(err)>".
  static Error from_errno(int err, const std::string& what);

  // Adds an outer message in front of the chain. Use as
  //   catch (Error& e) { e.context("..."); throw; }
  // so the dynamic type (GuardError, ...) survives.
  Error& context(std::string outer);

  const std::vector<std::string>& messages() const { return messages_; }
  // The context added last (what the caller was doing) and the first message, the cause
  // itself (a system error's "<what>: <reason>").
  const std::string& outermost() const;
  const std::string& innermost() const;
  const std::string& one_line() const { return joined_; }
  const char* what() const noexcept override { return joined_.c_str(); }
  // The operating system's error number when this is a system error, else 0.
  int errno_value() const { return errno_; }

 protected:
  std::vector<std::string> messages_;
  std::string joined_;
  int errno_ = 0;

 private:
  void rejoin();
};

// The same for any exception: an Error's own message, what() of any other.
std::string outermost_message(const std::exception& e);
std::string innermost_message(const std::exception& e);

}  // namespace sorvane
