#include "output.hpp"

#include <unistd.h>

#include <string>

#include "foundation/fd_write.hpp"

namespace sorvane {

namespace {

void write_stdout(std::string text) {
  text += '\n';
  // A reader that has gone away ends the write silently: there is no one left to tell.
  (void)write_all(STDOUT_FILENO, text);
}

}  // namespace

void print_document(const ordered_json& doc) { write_stdout(pretty_json(doc)); }
void print_document(const json& doc) { write_stdout(pretty_json(doc)); }
void print_text(std::string_view text) { write_stdout(std::string(text)); }

}  // namespace sorvane
