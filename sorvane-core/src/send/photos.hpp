#pragma once
// Reading the selection in Apple Photos through osascript (JavaScript for Automation),
// and PhotosError, the one typed error of the Photos automation.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/error.hpp"

namespace sorvane {

struct RunContext;

// The app name the permission message tells the user to look for in System Settings.
inline constexpr const char* kPhotosControllingApp = "VEK Kestrune";

// One selected media item as Photos describes it; field order is the JSON order.
struct PhotoItem {
  std::string id;        // Photos' identifier: the ledger key and the export argument
  std::string filename;  // with extension; empty when Photos can't tell
  bool favorite = false;
  std::optional<std::string> name;         // title
  std::optional<std::string> description;  // caption
  std::vector<std::string> keywords;
};

// Why Photos could not be driven. It travels as the outermost error of a chain, with
// the display text as its message: callers must not wrap it in context.
class PhotosError : public Error {
 public:
  enum class Kind { NotPermitted, Other };

  // macOS refused to let `app` control Photos (the Automation permission is off).
  static PhotosError not_permitted(std::string app = kPhotosControllingApp);
  // Any other failure; `text` is kept as given (callers pass it trimmed).
  static PhotosError other(std::string text);

  Kind kind() const { return kind_; }
  // The app name for NotPermitted, the failure text for Other.
  const std::string& detail() const { return detail_; }
  // "NotPermitted { app: \"VEK Kestrune\" }" or "Other(\"text\")".
  std::string debug_form() const;

 private:
  PhotosError(Kind kind, std::string detail, std::string message);
  Kind kind_;
  std::string detail_;
};

// A failed osascript run's standard error: NotPermitted when it holds "-1743",
// "Not authorized" or "not allowed" (case-sensitive), else Other with the trimmed text.
PhotosError photos_error_from_stderr(std::string_view stderr_text);

// The selection script's answer (osascript's standard output). Empty or white space
// only gives an empty list; anything but a JSON array of items throws
// "Couldn't understand Photos' answer (<fault with line and column>)".
std::vector<PhotoItem> parse_photos_selection(std::string_view answer);

// Runs the selection script once. Throws the start error when osascript can't be
// started, a PhotosError (logged at ERROR) when it fails, or the parse error above.
// An empty list means nothing is selected; the caller words that.
std::vector<PhotoItem> read_photos_selection(const RunContext& context);

// The JavaScript for Automation text passed after "-e" (exposed for the test kit).
const std::string& photos_selection_script();

}  // namespace sorvane
