/*
 * Asks Photos for the current selection through osascript and turns the JSON answer into PhotoItem
 * values. read_photos_selection runs the script; a non-zero exit becomes a PhotosError whose kind
 * separates a missing permission from other trouble, and a good exit goes on to the strict parser.
 * The script and the reader depend on each other: the keys the script emits are those in kFields,
 * and its fallback values have types that set_field accepts.
 */
#include "send/photos.hpp"

#include <array>

#include "foundation/log.hpp"
#include "foundation/run_context.hpp"
#include "foundation/strict_json.hpp"
#include "foundation/system_services.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

// Escapes quotes, backslashes and the common control characters; other bytes, UTF-8 included, pass
// through unchanged.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

std::string not_permitted_text(const std::string& app) {
  return "This Mac is blocking " + app +
         " from controlling Photos. Open System Settings > Privacy & Security > Automation, "
         "find " +
         app + ", and turn on Photos. Then try again.";
}

// The order matters: a position here is the case number in set_field and the place of the value in
// the array form. The first two are the required fields.
constexpr std::array<std::string_view, 6> kFields{"id",   "filename",    "favorite",
                                                  "name", "description", "keywords"};

// Sets field `index` of `item` from `value`; the accessors throw at the value on a
// wrong type.
void set_field(PhotoItem& item, size_t index, const JsonValue& value) {
  switch (index) {
    case 0:
      item.id = value.as_string();
      break;
    case 1:
      item.filename = value.as_string();
      break;
    case 2:
      item.favorite = value.as_bool();
      break;
    case 3:
      item.name = value.as_optional_string();
      break;
    case 4:
      item.description = value.as_optional_string();
      break;
    case 5:
      // The list is replaced, not extended.
      item.keywords.clear();
      for (const JsonValue& k : value.items()) item.keywords.push_back(k.as_string());
      break;
  }
}

// Accepts an object with named fields or an array with values by position. For example, ["a",
// "b.jpg", true] sets id, filename and favorite and leaves the rest at their defaults.
PhotoItem read_item(const JsonValue& value) {
  PhotoItem item;
  if (value.is_array()) {
    const std::vector<JsonValue>& values = value.items();
    // At least two values, because id and filename are required.
    if (values.size() < 2 || values.size() > kFields.size())
      throw value.fault("invalid length " + std::to_string(values.size()) +
                        ", expected struct PhotoItem with 6 elements");
    for (size_t i = 0; i < values.size(); ++i) set_field(item, i, values[i]);
    return item;
  }
  if (!value.is_object())
    throw value.fault(std::string("invalid type: ") + json_type_name(value.type()) +
                      ", expected struct PhotoItem");
  std::array<bool, kFields.size()> seen{};
  for (const JsonMember& member : value.members()) {
    for (size_t i = 0; i < kFields.size(); ++i) {
      // A key that matches no field falls through the loop and is ignored, while a repeated known
      // key is refused below.
      if (member.key != kFields[i]) continue;
      if (seen[i]) throw JsonError("duplicate field `" + member.key + "`", member.key_position);
      seen[i] = true;
      set_field(item, i, member.value);
    }
  }
  // Only id and filename must be present; the other fields keep their defaults when absent.
  for (size_t i = 0; i < 2; ++i)
    if (!seen[i]) throw value.fault("missing field `" + std::string(kFields[i]) + "`");
  return item;
}

}  // namespace

PhotosError::PhotosError(Kind kind, std::string detail, std::string message)
    : Error(std::move(message)), kind_(kind), detail_(std::move(detail)) {}

PhotosError PhotosError::not_permitted(std::string app) {
  // The message has to be built before app is moved into the error as its detail.
  std::string message = not_permitted_text(app);
  return PhotosError(Kind::NotPermitted, std::move(app), std::move(message));
}

PhotosError PhotosError::other(std::string text) {
  std::string message = "Photos didn't answer: " + text;
  return PhotosError(Kind::Other, std::move(text), std::move(message));
}

std::string PhotosError::debug_form() const {
  if (kind_ == Kind::NotPermitted) return "NotPermitted { app: " + debug_quoted(detail_) + " }";
  return "Other(" + debug_quoted(detail_) + ")";
}

// One of the marks anywhere in the text is enough for the permission error, which replaces the raw
// text with instructions. Otherwise the trimmed text is kept as the detail.
PhotosError photos_error_from_stderr(std::string_view stderr_text) {
  for (std::string_view mark : {"-1743", "Not authorized", "not allowed"})
    if (stderr_text.find(mark) != std::string_view::npos) return PhotosError::not_permitted();
  return PhotosError::other(std::string(trim_unicode_space(stderr_text)));
}

// A blank answer counts as an empty selection, not as an error. One malformed item fails the whole
// answer, so no photo is left out silently.
std::vector<PhotoItem> parse_photos_selection(std::string_view answer) {
  std::string_view text = trim_unicode_space(answer);
  std::vector<PhotoItem> items;
  if (text.empty()) return items;
  try {
    // Duplicates of keys the reader ignores are harmless; read_item refuses the others.
    JsonValue doc = parse_strict_json(text, JsonDuplicates::Keep);
    for (const JsonValue& element : doc.items()) items.push_back(read_item(element));
  } catch (const Error& e) {
    throw Error("Couldn't understand Photos' answer (" + e.one_line() + ")");
  }
  return items;
}

// Each property except id is read inside its own try, so one that can't be read becomes null,
// false or an empty list and the rest of the selection survives. A missing filename becomes ''
// because the reader demands a string there, while name and description may be null. The final
// JSON.stringify must stay the last expression, since osascript prints that value as its result.
const std::string& photos_selection_script() {
  static const std::string script =
      "var P=Application('Photos');"
      "function s(f){try{var v=f();return(v===null||v===undefined)?null:String(v)}"
      "catch(e){return null}}"
      "var out=P.selection().map(function(m){"
      "var k;try{k=(m.keywords()||[]).map(String)}catch(e){k=[]}"
      "var fav;try{fav=!!m.favorite()}catch(e){fav=false}"
      "var fn=s(function(){return m.filename()});"
      "return{id:m.id(),filename:fn===null?'':fn,favorite:fav,"
      "name:s(function(){return m.name()}),"
      "description:s(function(){return m.description()}),keywords:k}});"
      "JSON.stringify(out)";
  return script;
}

std::vector<PhotoItem> read_photos_selection(const RunContext& context) {
  CommandOutput out =
      context.system->run("osascript", {"-l", "JavaScript", "-e", photos_selection_script()});
  // The log gets the trimmed error output even when the thrown error shows only the permission
  // instructions.
  if (out.code != 0) {
    PhotosError error = photos_error_from_stderr(out.stderr_text);
    append_log(context.log_file, LogLevel::Error,
               "reading Photos selection: " + std::string(trim_unicode_space(out.stderr_text)));
    throw error;
  }
  return parse_photos_selection(out.stdout_text);
}

}  // namespace sorvane
