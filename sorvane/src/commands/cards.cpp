/*
 * Lists the inserted camera cards, and ejects one by running macOS `diskutil`. Both handlers
 * return 0 when they get to the end. A failed eject is thrown as an Error instead of being
 * printed, and either outcome of the `diskutil` call leaves a line in the activity log.
 */
#include "cards/cards.hpp"

#include <fmt/format.h>

#include "commands.hpp"
#include "foundation/error.hpp"
#include "foundation/log.hpp"
#include "foundation/system_services.hpp"
#include "foundation/text.hpp"
#include "output.hpp"

namespace sorvane {

int run_cards(const RunContext& ctx, bool json) {
  std::vector<CardSummary> cards = card_summaries(ctx);
  if (json) {
    print_document(cards_json(cards));
    return 0;
  }
  // Only the text form needs a sentence for an empty list; in JSON the empty list has already gone
  // through cards_json above.
  if (cards.empty()) {
    print_text("No camera card inserted.");
    return 0;
  }
  std::string text;
  for (const CardSummary& c : cards)
    text += fmt::format("\n  - {} ({}): {} files, {} RAW, {} JPEG/HEIC, {} video, {} new", c.name,
                        c.size, c.files, c.raw, c.jpeg, c.video, c.new_files);
  print_text(text);
  return 0;
}

int run_eject(const RunContext& ctx, const cli::Eject& args, bool json) {
  fs::path card = find_card(ctx.volumes_root, args.card);
  std::string card_text = path_text(card);
  CommandOutput out = run_program(*ctx.system, "diskutil", {"eject", path_operand(card_text)});
  // Logged before the throw, so the log keeps the same message the Error carries. Nothing has been
  // printed at this point.
  if (out.code != 0) {
    std::string message = fmt::format(
        "Couldn't eject {}: {}. Close any app or Finder window using the card and try again.",
        card_text, trim_ascii(out.stderr_text));
    append_log(ctx.log_file, LogLevel::Error, message);
    throw Error(message);
  }
  append_log(ctx.log_file, LogLevel::Info, fmt::format("ejected {}", card_text));

  std::string message = fmt::format("{} was ejected. You can remove the card.", card_name(card));
  if (json) {
    print_document(sorvane::json{{"message", message}, {"ok", true}});
  } else {
    print_text(message);
  }
  return 0;
}

}  // namespace sorvane
