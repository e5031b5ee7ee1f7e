/*
 * Turns photo metadata into an ExifTool argument file, runs ExifTool once over it and works out
 * how each job went. photo_metadata cleans up the fields of one photo, append_job_args renders one
 * job as argument lines, and write_metadata drives the run. It drops jobs without fields and
 * checks the remaining targets before the argument file is created, so a refused target stops the
 * batch while nothing has been written. One exit code covers the whole run, so each job is judged
 * afterwards by the error output and by whether its target exists.
 */
#include "send/exiftool.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/fd_write.hpp"
#include "foundation/guard.hpp"
#include "foundation/log.hpp"
#include "foundation/run_context.hpp"
#include "foundation/text.hpp"
#include "send/photos.hpp"

namespace sorvane {

namespace {

// Text that is blank after trimming becomes none. An empty value would otherwise give a line such
// as "-XMP-dc:Title=", which ExifTool takes as an order to delete the tag.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = trim_unicode_space(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// stat follows symbolic links, so a link to a regular file counts. A failed stat gives false,
// whatever the reason.
bool names_regular_file(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Appends one complete ExifTool command, ended by "-execute". Options don't carry over from one
// such command to the next, so the charset and "-m" (ignore minor errors) are repeated for each
// job.
void append_job_args(std::string& out, const MetadataJob& job) {
  const bool in_place = job.target.is_in_place();
  const MetadataFields& f = job.fields;
  out += exiftool_arg_line("-charset");
  out += exiftool_arg_line("filename=utf8");
  out += exiftool_arg_line("-m");
  // Without "-overwrite_original" ExifTool would leave a backup copy beside the staged file. "-P"
  // keeps the file's modification time.
  if (in_place) {
    out += exiftool_arg_line("-overwrite_original");
    out += exiftool_arg_line("-P");
  }
  if (f.rating) out += exiftool_arg_line("-XMP-xmp:Rating=" + std::to_string(*f.rating));
  for (const std::string& keyword : f.keywords) {
    // Removing first keeps a keyword the file already carries from being doubled.
    if (in_place) out += exiftool_arg_line("-XMP-dc:Subject-=" + keyword);
    out += exiftool_arg_line("-XMP-dc:Subject+=" + keyword);
  }
  if (f.title) out += exiftool_arg_line("-XMP-dc:Title=" + *f.title);
  if (f.description) out += exiftool_arg_line("-XMP-dc:Description=" + *f.description);
  if (in_place) {
    out += exiftool_arg_line(path_text(job.target.target_path()));
  } else {
    // With "-o" and no source file ExifTool creates the sidecar from the tags above alone, and it
    // reports an error if that file already exists.
    out += exiftool_arg_line("-o");
    out += exiftool_arg_line(path_text(job.target.target_path()));
  }
  out += exiftool_arg_line("-execute");
}

// Created or truncated, never through a symbolic link.
void write_args_file(const fs::path& path, std::string_view text) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw Error::from_errno(errno, "can't write " + path_text(path));
  // write_all hands back its error code, so the close that follows can't overwrite the reason.
  if (int err = write_all(fd, text)) {
    ::close(fd);
    throw Error::from_errno(err, "can't write " + path_text(path));
  }
  // Some write errors only show up at close, so its result counts too. An interrupted close is let
  // through and not repeated, since the descriptor number may already belong to another file.
  if (::close(fd) != 0 && errno != EINTR)
    throw Error::from_errno(errno, "can't write " + path_text(path));
}

// The first line of ExifTool's standard error that begins with "Error" and names `target`.
std::optional<std::string> error_line_for(std::string_view stderr_text, const std::string& target) {
  size_t start = 0;
  while (start < stderr_text.size()) {
    size_t end = stderr_text.find('\n', start);
    // A last line without a line feed runs to the end of the text; start then lands past the end
    // and stops the loop.
    if (end == std::string_view::npos) end = stderr_text.size();
    std::string_view line = stderr_text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("Error") && line.find(target) != std::string_view::npos)
      return std::string(line);
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

bool MetadataFields::empty() const { return !rating && keywords.empty() && !title && !description; }

// The absent second path is what marks a target as in place.
MetadataTarget MetadataTarget::in_place(fs::path path) {
  return MetadataTarget(std::move(path), std::nullopt);
}

// The sidecar becomes the path to write, and the RAW file is only remembered beside it.
MetadataTarget MetadataTarget::sidecar(fs::path file, fs::path sidecar) {
  return MetadataTarget(std::move(sidecar), std::move(file));
}

// The favorite keyword goes in first, so a photo's own "Photos Favorite" is dropped as a repeat.
// For example, a favorite with the keywords " Sea ", "" and "Sea" ends up with "Photos Favorite"
// and "Sea".
MetadataFields photo_metadata(const PhotoItem& item) {
  MetadataFields fields;
  if (item.favorite) {
    fields.rating = 5;
    fields.keywords.push_back("Photos Favorite");
  }
  for (const std::string& raw : item.keywords) {
    std::string_view keyword = trim_unicode_space(raw);
    if (keyword.empty()) continue;
    bool seen = false;
    for (const std::string& k : fields.keywords) seen = seen || k == keyword;
    if (!seen) fields.keywords.emplace_back(keyword);
  }
  fields.title = trimmed_or_none(item.name);
  fields.description = trimmed_or_none(item.description);
  return fields;
}

// ExifTool reads one argument per line and skips lines starting with "#" as comments, so a raw
// line break or a leading "#" would change what it sees. A title of "a", a line feed and "b"
// becomes the single line "#[CSTR]-XMP-dc:Title=a\nb". Backslashes stay as they are in the plain
// form, because escapes are decoded only after that prefix.
std::string exiftool_arg_line(std::string_view argument) {
  const bool needs_cstr =
      argument.find_first_of("\n\r") != std::string_view::npos || argument.starts_with('#');
  std::string line;
  if (!needs_cstr) {
    line.reserve(argument.size() + 1);
    line.append(argument);
  } else {
    // Seven bytes of prefix, one for the line feed and two for escapes; further escapes just make
    // the string grow.
    line.reserve(argument.size() + 10);
    line += "#[CSTR]";
    for (char c : argument) {
      switch (c) {
        case '\\':
          line += "\\\\";
          break;
        case '\n':
          line += "\\n";
          break;
        case '\r':
          line += "\\r";
          break;
        case '\t':
          line += "\\t";
          break;
        default:
          line += c;
      }
    }
  }
  line += '\n';
  return line;
}

std::string exiftool_args_text(const std::vector<MetadataJob>& jobs) {
  std::string text;
  for (const MetadataJob& job : jobs) append_job_args(text, job);
  return text;
}

MetadataOutcome write_metadata(const RunContext& context, const Guard& guard,
                               const fs::path& work_folder, const std::vector<MetadataJob>& jobs) {
  std::vector<MetadataJob> kept;
  for (const MetadataJob& job : jobs)
    if (!job.fields.empty()) kept.push_back(job);
  MetadataOutcome outcome;
  if (kept.empty()) return outcome;

  // This loop finishes before the argument file is written, so one bad target means no job is
  // started.
  for (const MetadataJob& job : kept) {
    const fs::path& target = job.target.target_path();
    fs::path resolved = guard.check_write(target);
    // The resolved form too, so a link or ".." inside staging can't lead out of it.
    if (!path_inside(target, guard.staging_dir()) || !path_inside(resolved, guard.staging_dir()))
      throw Error("metadata may only be written to staged copies: " + path_text(target));
  }

  // A path that is set but names no regular file is as good as none: ExifTool would not
  // start, and every in-place target would still exist and count as written.
  if (!context.exiftool_path || !names_regular_file(*context.exiftool_path))
    throw Error("exiftool wasn't found, so ratings and keywords couldn't be added");

  const fs::path args_path = work_folder / kExiftoolArgsFile;
  guard.check_write(args_path);
  write_args_file(args_path, exiftool_args_text(kept));

  CommandOutput run = context.system->run(
      context.perl.string(), {path_text(*context.exiftool_path), "-@", path_text(args_path)});

  ::unlink(args_path.c_str());

  for (const MetadataJob& job : kept) {
    const fs::path& target = job.target.target_path();
    const std::string target_text = path_text(target);
    // The match is textual: path_text here must give the same spelling that append_job_args put
    // into the argument file.
    std::optional<std::string> line = error_line_for(run.stderr_text, target_text);
    // An in-place target existed before the run, so for it the missing error line is the real
    // evidence. For a sidecar, existence shows that ExifTool created it.
    if (!line && names_regular_file(target)) {
      ++outcome.written;
      continue;
    }
    std::string reason = line ? *line : "exiftool didn't produce the file";
    append_log(context.log_file, LogLevel::Warn,
               "metadata not written for " + target_text + ": " + reason);
    outcome.failures.push_back({target, std::move(reason)});
  }

  // A bad exit code that can't be tied to a job is only logged; the jobs keep their written
  // status.
  if (run.code != 0 && outcome.failures.empty()) {
    std::string_view text = trim_unicode_space(run.stderr_text);
    if (!text.empty())
      append_log(context.log_file, LogLevel::Warn, "exiftool: " + std::string(text));
  }
  return outcome;
}

}  // namespace sorvane
