#pragma once
// Ratings, keywords, titles and captions written into staged copies with ExifTool: all
// jobs of a batch go into one argument file and one ExifTool run. A RAW copy is never
// written; it gets a new XMP sidecar instead.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

namespace fs = std::filesystem;
class Guard;
struct RunContext;
struct PhotoItem;

// The name of the argument file inside the caller's work folder.
inline constexpr const char* kExiftoolArgsFile = ".vek-exiftool-args.txt";

struct MetadataFields {
  std::vector<std::string> keywords;  // in order, without duplicates
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<uint8_t> rating;  // only 5 (a favorite) is ever produced

  // True when there is nothing to write: no rating, keywords, title or description.
  bool empty() const;
};

// Where one job writes: the staged file itself, or a new sidecar beside a staged RAW
// copy (the RAW file is not passed to ExifTool).
class MetadataTarget {
 public:
  static MetadataTarget in_place(fs::path path);
  static MetadataTarget sidecar(fs::path file, fs::path sidecar);

  bool is_in_place() const { return !file_; }
  // The path ExifTool writes: the staged file, or the sidecar.
  const fs::path& target_path() const { return path_; }
  // The RAW copy a sidecar belongs to; none for an in-place target.
  const std::optional<fs::path>& file() const { return file_; }

 private:
  MetadataTarget(fs::path path, std::optional<fs::path> file)
      : path_(std::move(path)), file_(std::move(file)) {}
  fs::path path_;
  std::optional<fs::path> file_;
};

struct MetadataJob {
  MetadataTarget target;
  MetadataFields fields;
};

struct MetadataFailure {
  fs::path target;  // the job's target path
  std::string reason;
};

struct MetadataOutcome {
  std::vector<MetadataFailure> failures;  // in job order
  uint64_t written = 0;
};

// What one photo contributes: a favorite gets rating 5 and the first keyword
// "Photos Favorite"; keywords, name and description are trimmed of Unicode white space,
// empty ones dropped, repeated keywords (exact comparison) kept once.
MetadataFields photo_metadata(const PhotoItem& item);

// One argument as one line of the argument file, line feed included. An argument with
// a line feed or carriage return, or one beginning with "#", becomes "#[CSTR]" with
// backslash, LF, CR and tab escaped; any other argument is written unchanged.
std::string exiftool_arg_line(std::string_view argument);

// The argument file's text for `jobs`, in order, jobs that write nothing included.
std::string exiftool_args_text(const std::vector<MetadataJob>& jobs);

// Writes the jobs that write something in one ExifTool run ("<perl> <exiftool> -@
// <work_folder>/.vek-exiftool-args.txt"), then tells each job's success from ExifTool's
// "Error" lines naming the target and from the target's existence afterwards. Failures
// are logged at WARN as "metadata not written for {}: {}". Nothing runs when no job
// writes anything. Throws Error (no job attempted) when a target is refused by the guard
// or lies outside the staging folder, when ExifTool isn't there ("exiftool wasn't found,
// so ratings and keywords couldn't be added"), when the argument file can't be written,
// or when perl can't be started (the argument file then stays in the work folder).
MetadataOutcome write_metadata(const RunContext& context, const Guard& guard,
                               const fs::path& work_folder, const std::vector<MetadataJob>& jobs);

}  // namespace sorvane
