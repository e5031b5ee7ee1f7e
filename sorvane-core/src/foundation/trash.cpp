/*
 * Hands one path to a short script run by osascript and turns every outcome but a silent success
 * into an Error. The path travels as a separate argument, so quotes or spaces in it can't alter
 * the script's text.
 */
#include "foundation/trash.hpp"

#include <fmt/format.h>

#include <string>

#include "foundation/error.hpp"
#include "foundation/system_services.hpp"
#include "foundation/text.hpp"

namespace sorvane {

const std::string_view kTrashScript =
    "ObjC.import('Foundation'); function run(argv) {var fm=$.NSFileManager.defaultManager,"
    "bad=[];for (var i=0;i<argv.length;i++){if (!fm.trashItemAtURLResultingItemURLError("
    "$.NSURL.fileURLWithPath(argv[i]),null,null)) bad.push(argv[i]);} return bad.join('\\n');}";

void move_to_trash(SystemServices& system, const fs::path& path) {
  // A name with U+FFFD in it would be another item's name, which the Finder might find.
  if (!is_valid_utf8(path.native()))
    throw Error(fmt::format("macOS couldn't move {} to the Trash. Its name is not valid UTF-8.",
                            path_text(path)));
  std::string argument = path.native();
  if (!path.is_absolute()) argument.insert(0, "./");

  const CommandOutput out =
      system.run("osascript", {"-l", "JavaScript", "-e", std::string(kTrashScript), argument});
  const std::string_view printed = trim_ascii(out.stdout_text);
  // The script returns refused paths as its result instead of failing, so exit code 0 alone
  // doesn't prove the move; the output must be blank as well.
  if (out.code == 0 && printed.empty()) return;

  std::string refused;
  // Two printed lines "/a" and "/b" read "/a, /b" in the message.
  for (char c : printed) {
    if (c == '\n')
      refused += ", ";
    else
      refused += c;
  }
  throw Error(fmt::format("macOS couldn't move {} to the Trash. {}", refused,
                          trim_ascii(out.stderr_text)));
}

}  // namespace sorvane
