/*
 * Stops a copy before it starts when the drive can't hold the new bytes and still keep the run's
 * reserve free. A failed query is treated like a full drive: the sentence is logged first and then
 * thrown, so the log and the caller get the same text.
 */
#include "send/free_space.hpp"

#include <fmt/format.h>

#include <limits>
#include <string>

#include "foundation/error.hpp"
#include "foundation/format_size.hpp"
#include "foundation/log.hpp"
#include "foundation/run_context.hpp"
#include "foundation/text.hpp"

namespace sorvane {

void check_free_space(const RunContext& context, const std::filesystem::path& path,
                      uint64_t needed) {
  uint64_t free = 0;
  try {
    free = context.system->free_space(path);
  } catch (const std::exception& e) {
    std::string sentence = fmt::format("Couldn't check free space on the drive holding {}: {}",
                                       path_text(path), e.what());
    append_log(context.log_file, LogLevel::Error, sentence);
    throw Error(std::move(sentence));
  }
  const uint64_t reserve = context.free_space_reserve;
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  // Comparing against max - reserve keeps the sum from wrapping to a small number that would pass.
  // With a reserve of 10, a need of max - 9 gives max, while a need of 5 gives 15.
  const uint64_t required = needed > max - reserve ? max : needed + reserve;
  if (free >= required) return;
  std::string sentence = fmt::format(
      "There isn't enough free space on the drive holding {}. Needed: about {} plus a {} "
      "safety reserve. Free: {}. Nothing more was copied; free up space and try again.",
      path_text(path), format_size(needed), format_size(reserve), format_size(free));
  append_log(context.log_file, LogLevel::Error, sentence);
  throw Error(std::move(sentence));
}

}  // namespace sorvane
