/*
 * Writes log lines to real files in a sandbox and reads them back. Each check strips the time
 * stamp, which changes from run to run, and compares the rest exactly. The tests go from a first
 * line in a new file, through the line format and the size at which the old log is moved aside, to
 * paths that cannot be written, where the message must reach standard error and whatever lies at
 * the path must stay as it was.
 */
#include "foundation/log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>

#include "sandbox.hpp"

namespace sorvane {
namespace {

namespace fs = std::filesystem;

using testkit::read_all;

// Makes the parent folders too, since the rotation cases start without a "logs" folder.
void write_bytes(const fs::path& p, size_t size) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << std::string(size, 'x');
}

// The text after a line's time stamp ("2024-05-01 14:03:09 "); "no stamp" when the
// line does not start with one.
std::string after_stamp(const std::string& line) {
  // Here d stands for any digit and the other characters for themselves. The shape is 20
  // characters with its final space; only the form is checked, so an impossible date would pass.
  const std::string shape = "dddd-dd-dd dd:dd:dd ";
  if (line.size() < shape.size()) return "no stamp";
  for (size_t i = 0; i < shape.size(); ++i) {
    // The cast matters: std::isdigit is undefined for a negative char, which a non-ASCII byte can
    // be.
    bool ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0
                              : line[i] == shape[i];
    if (!ok) return "no stamp";
  }
  return line.substr(shape.size());
}

TEST(ActivityLog, FirstLineCreatesFolderAndFile) {
  testkit::Sandbox box;
  const fs::path log = box.home() / "Library/Logs/Sorvane.log";
  append_log(log, LogLevel::Info, "sent 3 files");
  EXPECT_EQ(after_stamp(read_all(log)), "[INFO] [0.2.0] sent 3 files\n");
}

TEST(ActivityLog, LineFormat) {
  struct Case {
    const char* name;
    LogLevel level;
    std::string message;
    // One message must stay one line, so each line feed becomes " | ", a final one included:
    // "one\ntwo\n" gives "one | two | ". A carriage return is left in place.
    std::string written;  // after the time stamp
  } cases[] = {
      {"info", LogLevel::Info, "a", "[INFO] [0.2.0] a"},
      {"warn", LogLevel::Warn, "b", "[WARN] [0.2.0] b"},
      {"error", LogLevel::Error, "c", "[ERROR] [0.2.0] c"},
      {"line feeds joined", LogLevel::Info, "one\ntwo\n", "[INFO] [0.2.0] one | two | "},
      {"carriage return kept", LogLevel::Info, "one\r\ntwo", "[INFO] [0.2.0] one\r | two"},
      {"empty message", LogLevel::Info, "", "[INFO] [0.2.0] "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Sandbox box;
    const fs::path log = box.root() / "a.log";
    append_log(log, c.level, c.message);
    const std::string text = read_all(log);
    EXPECT_EQ(after_stamp(text), c.written + "\n");
  }
}

// The limit is 5 * 1024 * 1024 = 5242880 bytes and must be exceeded by the file as it stands
// before the new line: at exactly 5242880 the line is still appended, although it takes the file
// past the limit.
TEST(ActivityLog, RotatesOnlyPastFiveMebibytes) {
  struct Case {
    const char* name;
    const char* log_name;
    size_t size;
    bool old_rotated_exists;
    bool rotates;
    const char* rotated_name;
  } cases[] = {
      {"exactly 5 MiB stays", "Sorvane.log", 5242880, false, false, "Sorvane.log.1"},
      {"one byte more rotates", "Sorvane.log", 5242881, false, true, "Sorvane.log.1"},
      {"earlier rotation replaced", "Sorvane.log", 5242881, true, true, "Sorvane.log.1"},
      {"name without extension", "activity", 5242881, false, true, "activity.log.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Sandbox box;
    const fs::path log = box.root() / "logs" / c.log_name;
    const fs::path rotated = box.root() / "logs" / c.rotated_name;
    write_bytes(log, c.size);
    // Seven bytes cannot be confused with the 5242881 of the current log, so the size check below
    // shows that the earlier rotation was replaced.
    if (c.old_rotated_exists) write_bytes(rotated, 7);

    append_log(log, LogLevel::Info, "next");

    const std::string text = read_all(log);
    if (c.rotates) {
      EXPECT_EQ(after_stamp(text), "[INFO] [0.2.0] next\n");
      EXPECT_EQ(fs::file_size(rotated), c.size);
    } else {
      // The 20 is the length of the time stamp. The old bytes must all still be there: 5242880 +
      // 20 + 20 for the text gives 5242920.
      EXPECT_EQ(text.size(), c.size + 20 + std::string("[INFO] [0.2.0] next\n").size());
      EXPECT_FALSE(fs::exists(rotated));
    }
  }
}

// The reasons are the system's own error texts. The one about symbolic links is what an open that
// refuses to follow a link reports, even where the target is a good file. The pipe's reason comes
// from a non-blocking open for writing with no reader; a blocking open would wait and hang the
// test.
TEST(ActivityLog, UnwritableLogFallsBackToStandardError) {
  enum class Put { Nothing, LinkToPhoto, LinkToBigPhoto, DanglingLink, Pipe };
  struct Case {
    const char* name;
    const char* log;        // under the sandbox root
    const char* make_file;  // a plain file that gets in the way
    Put put;                // what sits at the log path
    const char* reason;
  } cases[] = {
      {"log path is a folder", "logs", nullptr, Put::Nothing, "Is a directory"},
      {"parent is a file", "blocker/Sorvane.log", "blocker", Put::Nothing, "Not a directory"},
      {"a link to a photo", "Sorvane.log", nullptr, Put::LinkToPhoto,
       "Too many levels of symbolic links"},
      {"a link to a photo past the rotation size", "Sorvane.log", nullptr, Put::LinkToBigPhoto,
       "Too many levels of symbolic links"},
      {"a link to nothing yet", "Sorvane.log", nullptr, Put::DanglingLink,
       "Too many levels of symbolic links"},
      {"a pipe nobody reads", "Sorvane.log", nullptr, Put::Pipe, "No such device or address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Sandbox box;
    fs::create_directories(box.root() / "logs");
    if (c.make_file) box.write_file(c.make_file, "");
    const fs::path log = box.root() / c.log;
    const fs::path photo = box.root() / "Pictures/IMG_0001.JPG";
    std::string photo_bytes = "jpeg bytes";
    // One byte past the limit, so a size check that follows the link would call for rotation; the
    // link must still be in place afterwards.
    if (c.put == Put::LinkToBigPhoto) photo_bytes.resize(5242881, 'x');
    if (c.put == Put::LinkToPhoto || c.put == Put::LinkToBigPhoto) {
      box.write_file(photo, photo_bytes);
      fs::create_symlink(photo, log);
    } else if (c.put == Put::DanglingLink) {
      fs::create_symlink(photo, log);
    } else if (c.put == Put::Pipe) {
      ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    }
    testing::internal::CaptureStderr();
    append_log(log, LogLevel::Warn, "two\nlines");
    const std::string err = testing::internal::GetCapturedStderr();
    // The fallback line has no time stamp or version, and the message keeps its line feed instead
    // of " | ".
    EXPECT_EQ(err, std::string("[log unavailable: ") + c.reason + "] WARN two\nlines\n");
    if (c.put == Put::DanglingLink) {
      // Creating the log through the link would have made a file at the photo's path.
      EXPECT_FALSE(fs::exists(photo));
    }
    if (c.put == Put::LinkToPhoto || c.put == Put::LinkToBigPhoto) {
      EXPECT_EQ(read_all(photo), photo_bytes);
      EXPECT_TRUE(fs::is_symlink(log)) << "the link is neither replaced nor rotated";
    }
  }
}

}  // namespace
}  // namespace sorvane
