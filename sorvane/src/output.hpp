#pragma once
// Result output: one JSON document or the text form, written at once to standard output.

#include <string_view>

#include "foundation/json_output.hpp"

namespace sorvane {

void print_document(const ordered_json& doc);  // record documents (field order kept)
void print_document(const json& doc);          // map documents (keys sorted)
void print_text(std::string_view text);        // adds the final line feed

}  // namespace sorvane
