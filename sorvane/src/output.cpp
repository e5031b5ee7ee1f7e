#include "output.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace sorvane {

void write_all(int fd, std::string_view text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

namespace {

void write_stdout(std::string text) {
  text += '\n';
  write_all(STDOUT_FILENO, text);
}

}  // namespace

void print_document(const ordered_json& doc) { write_stdout(pretty_json(doc)); }
void print_document(const json& doc) { write_stdout(pretty_json(doc)); }
void print_text(std::string_view text) { write_stdout(std::string(text)); }

}  // namespace sorvane
