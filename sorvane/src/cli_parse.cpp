/*
 * Turns the words of a command line into a Cli value, or into help, version or usage-error text
 * with an exit code. A static tree of CommandDef nodes describes the grammar. Parser walks it word
 * by word, descends into commands, reads values by their kind and stores them in Matches under the
 * argument's id. When the words run out it checks required arguments, fills in defaults and only
 * then calls the command's build function, which makes the command's struct from Matches. The same
 * tree supplies the help pages and the candidates for suggestions.
 */
#include "cli_parse.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <set>

#include "doctor/fixes.hpp"
#include "foundation/error.hpp"
#include "foundation/text.hpp"

namespace sorvane::cli {

namespace {

// Printed by --version, and used in usage lines when argv[0] yields no file name.
constexpr std::string_view kProgram = "sorvane";
constexpr std::string_view kVersion = SORVANE_VERSION;
constexpr std::string_view kAbout =
    "Photo utilities from Quillmere: send photos to Lightroom Classic's Auto Import folder from "
    "Apple Photos, Finder or a camera card.";
constexpr std::string_view kHelpAbout = "Show this help, or the help of the given command";

// conflicts_with takes the id of the other argument, not its name on the command line:
// "no_backup", not "no-backup". Parser::take looks it up among the ids seen so far.
ArgDef flag(std::string_view id, std::string_view name, std::string_view help = {},
            std::string_view conflicts_with = {}) {
  ArgDef a;
  a.id = id;
  a.kind = ArgKind::Flag;
  a.name = name;
  a.help = help;
  a.conflicts_with = conflicts_with;
  return a;
}

ArgDef option(std::string_view id, std::string_view name, std::string_view value_name,
              ValueKind value, std::string_view help = {}) {
  ArgDef a;
  a.id = id;
  a.kind = ArgKind::Option;
  a.name = name;
  a.value_name = value_name;
  a.value = value;
  a.help = help;
  return a;
}

// A positional has no name, so messages and help show its value_name instead. Its place in the
// argument list decides which word it receives.
ArgDef positional(std::string_view id, std::string_view value_name, ValueKind value,
                  bool required) {
  ArgDef a;
  a.id = id;
  a.kind = ArgKind::Positional;
  a.value_name = value_name;
  a.value = value;
  a.required = required;
  return a;
}

// T has to be spelled out at the call, because it cannot be deduced from a lambda passed for a
// std::function. The builder is captured by value, so it lives as long as the CommandDef that
// holds it.
template <typename T>
CommandDef leaf(std::string_view name, std::string_view about, std::vector<ArgDef> args,
                std::function<T(const Matches&)> build) {
  return CommandDef{
      name, about, std::move(args), {}, [build](const Matches& m) { return Commands(build(m)); }};
}

// Wraps twice: the builder's result becomes a SettingsAction, which goes into a SettingsCmd, which
// is the alternative that Commands knows.
CommandDef settings_leaf(std::string_view name, std::string_view about, std::vector<ArgDef> args,
                         std::function<SettingsAction(const Matches&)> build) {
  return CommandDef{name, about, std::move(args), {}, [build](const Matches& m) {
                      return Commands(SettingsCmd{build(m)});
                    }};
}

CommandDef build_definition() {
  using V = ValueKind;
  // A node that has commands needs no build function, since finish() returns before the build call
  // for such a node. The same goes for "settings" below. The order of the pushes is the order in
  // which help and the "one of" message list the commands.
  CommandDef root{kProgram, kAbout, {}, {}, {}};
  auto& c = root.commands;
  c.push_back(leaf<Status>("status",
                           "Is everything ready? Lightroom, catalog, watched folder, cards, space",
                           {}, [](const Matches&) { return Status{}; }));
  c.push_back(leaf<Cards>("cards", "Camera cards that are inserted", {},
                          [](const Matches&) { return Cards{}; }));
  // Dereferencing without a check relies on CARD being required: finish() reports a missing one
  // before it calls the builder. Making it optional would mean changing the builder too.
  c.push_back(leaf<Eject>("eject", "Eject a camera card (never formats or deletes anything)",
                          {positional("card", "CARD", V::Path, true)},
                          [](const Matches& m) { return Eject{*m.path("card")}; }));
  {
    ArgDef backup = option("backup", "backup", "BACKUP", V::Path,
                           "Verified backup folder (default: from settings)");
    // take() looks only at the conflict of the argument being read, so both sides must name each
    // other. Then the error comes whichever of --backup and --no-backup is written second.
    backup.conflicts_with = "no_backup";
    c.push_back(leaf<ImportCard>(
        "import-card",
        "Import from a camera card: optional verified backup, then send to Lightroom",
        {option("card", "card", "CARD", V::Path, "Card to use (default: the only card inserted)"),
         option("filter", "filter", "FILTER", V::Filter,
                "raw | raw-jpeg | all (all includes video)"),
         flag("all_files", "all-files", "Include files imported before (default: new only)"),
         backup, flag("no_backup", "no-backup", {}, "backup"),
         option("verify", "verify", "VERIFY", V::Verify, "sha256 | bytes"),
         flag("no_send", "no-send", "Back up only; don't send to Lightroom"),
         flag("dry_run", "dry-run"),
         flag("force", "force", "Send even if the watched-folder override and Lightroom disagree")},
        [](const Matches& m) {
          // The strings are ids and must match those in the argument list above. The compiler does
          // not check this: a misspelt id simply finds no value, as if the argument had not been
          // given.
          ImportCard a;
          a.card = m.path("card");
          a.filter = m.choice<CardFilter>("filter");
          a.all_files = m.flag("all_files");
          a.backup = m.path("backup");
          a.no_backup = m.flag("no_backup");
          a.verify = m.choice<VerifyMethod>("verify");
          a.no_send = m.flag("no_send");
          a.dry_run = m.flag("dry_run");
          a.force = m.flag("force");
          return a;
        }));
  }
  {
    ArgDef paths = positional("paths", "PATHS", V::Path, true);
    // A repeated positional takes every remaining positional word, so an argument declared after
    // it would never be reached.
    paths.repeated = true;
    c.push_back(leaf<SendFiles>(
        "send-files", "Send copies of files and folders (folders are searched)",
        {paths, option("pair", "pair", "PAIR", V::Pair, "both | raw-only | jpeg-only"),
         flag("dry_run", "dry-run"), flag("force", "force")},
        [](const Matches& m) {
          SendFiles a;
          a.paths = m.paths("paths");
          a.pair = m.choice<PairPolicy>("pair");
          a.dry_run = m.flag("dry_run");
          a.force = m.flag("force");
          return a;
        }));
  }
  c.push_back(leaf<SendPhotos>(
      "send-photos", "Send the photos selected in Apple Photos",
      {flag("edited", "edited", "Send edited versions instead of originals", "originals"),
       flag("originals", "originals", {}, "edited"), option("pair", "pair", "PAIR", V::Pair),
       flag("no_metadata", "no-metadata", "Don't carry favorites, keywords, titles and captions"),
       flag("resend", "resend", "Send again even if sent before"),
       flag("plan", "plan", "Only report what would be sent"), flag("force", "force")},
      [](const Matches& m) {
        SendPhotos a;
        a.edited = m.flag("edited");
        a.originals = m.flag("originals");
        a.pair = m.choice<PairPolicy>("pair");
        a.no_metadata = m.flag("no_metadata");
        a.resend = m.flag("resend");
        a.plan = m.flag("plan");
        a.force = m.flag("force");
        return a;
      }));
  c.push_back(leaf<Catalogs>("catalogs", "Lightroom catalogs: current and recent", {},
                             [](const Matches&) { return Catalogs{}; }));
  c.push_back(leaf<SwitchCatalog>("switch-catalog",
                                  "Switch Lightroom Classic to another catalog (by name or path)",
                                  {positional("catalog", "CATALOG", V::Text, true),
                                   flag("yes", "yes", "Confirm (Lightroom may relaunch)")},
                                  [](const Matches& m) {
                                    return SwitchCatalog{*m.text("catalog"), m.flag("yes")};
                                  }));
  // Help texts are views: this one must outlive every parse.
  static const std::string kFixHelp = "Run one fix instead: " + fix_names();
  // The option's text is passed on without checking it against the known fixes; the parser only
  // makes sure that it is valid UTF-8.
  c.push_back(leaf<Doctor>(
      "doctor",
      "Lightroom checkup: what's likely making Lightroom slow, freeze or quit (read only)",
      {option("fix", "fix", "FIX", V::Text, kFixHelp),
       flag("yes", "yes", "Confirm a fix that moves something to the Trash")},
      [](const Matches& m) {
        return Doctor{m.text("fix"), m.flag("yes")};
      }));
  {
    CommandDef settings{"settings", "Read or change settings", {}, {}, {}};
    // KEY is optional here, so the builder hands on the optional itself; nullopt stands for all
    // settings.
    settings.commands.push_back(
        settings_leaf("get", "All settings, or one key", {positional("key", "KEY", V::Text, false)},
                      [](const Matches& m) { return SettingsGet{m.text("key")}; }));
    // VALUE is required but may be an empty word: take() records it as seen, so it does not count
    // as missing.
    settings.commands.push_back(settings_leaf(
        "set", "Change one setting (empty value clears text/folder settings)",
        {positional("key", "KEY", V::Text, true), positional("value", "VALUE", V::Text, true)},
        [](const Matches& m) {
          return SettingsSet{*m.text("key"), *m.text("value")};
        }));
    ArgDef problem = option("problem", "problem", "PROBLEM", V::Text);
    // The default makes sure that the builder can dereference the text when --problem is not
    // given.
    problem.default_text = "";
    settings.commands.push_back(
        settings_leaf("support-links", "Call/Text/Email links for the support contact", {problem},
                      [](const Matches& m) { return SettingsSupportLinks{*m.text("problem")}; }));
    c.push_back(std::move(settings));
  }
  {
    ArgDef lines = option("lines", "lines", "LINES", V::Count);
    // Written as text because finish() reads defaults with read_value, just like typed words:
    // "200" becomes the number 200. It must be readable as a count, since an unreadable default is
    // skipped and the builder dereferences the result.
    lines.default_text = "200";
    c.push_back(leaf<Log>("log", "Show the activity log", {lines},
                          [](const Matches& m) { return Log{*m.count("lines")}; }));
  }
  return root;
}

// ---- Reading values ----

struct ValueError {
  std::string reason;
};

// The value, or the reason it cannot be read.
std::variant<Value, ValueError> read_value(ValueKind kind, const std::string& text) {
  // The policy, filter and verify parsers report a bad word by throwing. The catch below turns
  // that into a ValueError, whose reason take() puts into the usage message.
  try {
    switch (kind) {
      case ValueKind::None:
      case ValueKind::Path:
        // Paths are kept byte for byte without a UTF-8 check, because a file name may hold other
        // bytes and must still be found.
        return Value(text);
      case ValueKind::Text:
        if (!is_valid_utf8(text)) return ValueError{"not valid UTF-8"};
        return Value(text);
      case ValueKind::Count:
        if (auto n = parse_unsigned(text)) return Value(*n);
        return ValueError{"expected a whole number from 0 to 18446744073709551615"};
      case ValueKind::Pair:
        return Value(parse_pair_policy(text));
      case ValueKind::Filter:
        return Value(parse_card_filter(text));
      case ValueKind::Verify:
        return Value(parse_verify_method(text));
    }
  } catch (const std::exception& e) {
    return ValueError{e.what()};
  }
  return ValueError{"unreadable value"};
}

// ---- Suggestions ----

// Edit distance where swapping two neighbouring letters counts as one edit.
size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i letters of a and the first j of b. Row and column
  // 0 hold the cost of adding or removing all letters, which the loops build on.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // The last two letters are the same pair in reverse order, so one swap on top of the
      // distance before that pair may be cheaper. "stauts" against "status" costs 1 this way
      // instead of 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// ---- Styling ----

struct Paint {
  // When off, each helper returns the text without escape codes, so callers need not ask whether
  // colour is wanted.
  bool on;
  std::string heading(std::string_view s) const { return wrap("\x1b[1;4m", s); }
  std::string strong(std::string_view s) const { return wrap("\x1b[1m", s); }
  std::string bad(std::string_view s) const { return wrap("\x1b[1;31m", s); }
  std::string good(std::string_view s) const { return wrap("\x1b[32m", s); }
  std::string wrap(std::string_view code, std::string_view s) const {
    return on ? fmt::format("{}{}\x1b[0m", code, s) : std::string(s);
  }
};

// Words of `text` laid out from column `indent` within `width` columns; continuation lines
// start at `indent`. Width 0 keeps the text on one line.
std::string wrap_text(std::string_view text, size_t indent, size_t width) {
  // With fewer than 20 columns left for text, wrapping would give a ragged strip, so the text
  // stays whole. At indent 18 a width of 37 is left unwrapped, while 38 is wrapped.
  if (width == 0 || indent + 20 > width) return std::string(text);
  std::string out;
  size_t column = indent;
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(start, end - start);
    // The 1 is the space before the word. A word longer than the room on a line is never split; it
    // gets a line of its own and runs over.
    if (!first && column + 1 + word.size() > width) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
    start = end + 1;
  }
  return out;
}

// ---- The parser ----

std::string option_label(const ArgDef& a) {
  std::string s = fmt::format("--{}", a.name);
  if (a.kind == ArgKind::Option) s += fmt::format(" <{}>", a.value_name);
  return s;
}

// Angle brackets mark a required argument, square brackets an optional one, and dots one that
// takes several words, as in "<PATHS>...".
std::string positional_label(const ArgDef& a) {
  std::string s =
      a.required ? fmt::format("<{}>", a.value_name) : fmt::format("[{}]", a.value_name);
  if (a.repeated) s += "...";
  return s;
}

std::string arg_label(const ArgDef& a) {
  return a.kind == ArgKind::Positional ? positional_label(a) : option_label(a);
}

class Parser {
 public:
  // Keeps references to the arguments, streams and styles, so a Parser must not outlive the call
  // that made it. It also carries the state of a single run and is not meant to run twice.
  Parser(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err,
         const OutputStyles& styles)
      : argv_(argv), out_(out), err_(err), styles_(styles) {
    if (!argv.empty()) {
      // An empty argv[0], or one without a file name such as "/", leaves the default name in
      // place. Bytes that are not UTF-8 are replaced, as the name is only printed.
      std::string name = lossy_utf8(fs::path(argv.front()).filename().native());
      if (!name.empty()) program_ = name;
    }
    // The root is pushed here and nothing is ever popped, so current() always has a node to
    // return.
    path_.push_back(&Cli::command_definition());
  }

  ParseResult run() {
    if (argv_.size() <= 1) return help_to_err();
    bool positional_only = false;
    // The index is a member because long_option() and help_command() also consume words. It is
    // advanced before a word is handled, so i_ already points at the following word there.
    for (i_ = 1; i_ < argv_.size();) {
      const std::string& token = argv_[i_++];
      // From here on, words with dashes are no longer options. They can still name a command if
      // the current level has commands. A second "--" is an ordinary word.
      if (!positional_only && token == "--") {
        positional_only = true;
        continue;
      }
      if (!positional_only && token.size() > 2 && token.starts_with("--")) {
        if (auto r = long_option(token)) return *r;
        continue;
      }
      // A lone "-" is too short for this test and goes on as an ordinary word, to a command lookup
      // or a positional.
      if (!positional_only && token.size() > 1 && token[0] == '-') {
        if (auto r = short_option(token)) return *r;
        continue;
      }
      // Until a command without subcommands is reached, a plain word must be a command. "settings
      // set key value" first descends twice, and then "key" and "value" become positionals.
      if (!current().commands.empty()) {
        if (token == "help") return help_command();
        const CommandDef* next = find_command(current(), token);
        if (!next) return unknown_command(current(), token);
        path_.push_back(next);
        continue;
      }
      if (auto r = positional(token)) return *r;
    }
    return finish();
  }

 private:
  const CommandDef& current() const { return *path_.back(); }
  bool at_root() const { return path_.size() == 1; }

  static const CommandDef* find_command(const CommandDef& parent, std::string_view word) {
    for (const auto& c : parent.commands)
      if (c.name == word) return &c;
    return nullptr;
  }

  // Looks at the global flags and the current command only, so a command's own option must follow
  // the command's name, while --json works at any level. The pointer stays valid because both
  // lists are static.
  const ArgDef* find_option(std::string_view name) const {
    for (const auto& a : global_flags())
      if (a.name == name) return &a;
    for (const auto& a : current().args)
      if (a.kind != ArgKind::Positional && a.name == name) return &a;
    return nullptr;
  }

  std::optional<ParseResult> long_option(const std::string& token) {
    size_t eq = token.find('=');
    // For "--lines=50" the sign is at 7, so the name is the 5 characters from 2 on, "lines", and
    // the joined value is "50". "--lines=" gives an empty value, which is not the same as none.
    std::string name = token.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    std::optional<std::string> joined;
    if (eq != std::string::npos) joined = token.substr(eq + 1);

    // Help is answered at once, before required arguments are checked, so "eject --help" works
    // without a card. Errors in earlier words have already been reported by then.
    if (name == "help" || (name == "version" && at_root())) {
      if (joined)
        return usage_error(
            fmt::format("'--{}' takes no value, but was given '{}'", name, lossy_utf8(*joined)));
      return name == "help" ? help_to_out(current()) : version();
    }
    const ArgDef* a = find_option(name);
    // Cuts off "=value", so that the message and the suggestions deal with the option's name
    // alone.
    if (!a) return unknown_option(token.substr(0, eq));
    // Checked here and not in take(), because a repeated positional passes through take() several
    // times under one id.
    if (seen_.contains(a->id))
      return usage_error(fmt::format("'{}' was given more than once", option_label(*a)));
    if (a->kind == ArgKind::Flag) {
      if (joined)
        return usage_error(
            fmt::format("'--{}' takes no value, but was given '{}'", a->name, lossy_utf8(*joined)));
      return take(*a, std::nullopt);
    }
    if (!joined) {
      // A following word that is itself an option means the value was left out.
      if (i_ >= argv_.size() || (argv_[i_].size() > 2 && argv_[i_].starts_with("--")))
        return usage_error(fmt::format("'{}' needs a value", option_label(*a)));
      // Stepping over the word keeps run() from reading it again. A word with one dash, such as
      // "-x", is accepted as a value; one like "--x" has to be joined with "=".
      joined = argv_[i_++];
    }
    return take(*a, *joined);
  }

  // Short options cannot be combined or carry a value: "-hV" is simply unknown.
  std::optional<ParseResult> short_option(const std::string& token) {
    if (token == "-h") return help_to_out(current());
    if (token == "-V" && at_root()) return version();
    return unknown_option(token);
  }

  std::optional<ParseResult> positional(const std::string& token) {
    size_t index = 0;
    for (const auto& a : current().args) {
      if (a.kind != ArgKind::Positional) continue;
      // Skips the positionals already filled. For "set", the first word finds next_positional_ at
      // 0 and goes to KEY, the second finds 1 and goes to VALUE, and a third finds none left and
      // is an error. A repeated one does not advance the counter.
      if (index++ < next_positional_) continue;
      if (!a.repeated) ++next_positional_;
      return take(a, token);
    }
    return usage_error(fmt::format("unexpected argument '{}'", lossy_utf8(token)));
  }

  // Records one given argument: reads its value and checks repeats and conflicts.
  std::optional<ParseResult> take(const ArgDef& a, const std::optional<std::string>& text) {
    if (!a.conflicts_with.empty() && seen_.contains(a.conflicts_with)) {
      const ArgDef* other = find_arg(a.conflicts_with);
      return usage_error(fmt::format("'{}' cannot be used with '{}'", arg_label(a),
                                     other ? arg_label(*other) : std::string(a.conflicts_with)));
    }
    // The id is marked before the value is read, which is harmless because a bad value ends the
    // parse anyway.
    seen_.insert(a.id);
    if (!text) {
      // The two global flags are also kept outside Matches, since they belong to Cli itself and
      // not to the command's struct.
      if (a.id == "json") json_ = true;
      if (a.id == "progress") progress_ = true;
      matches_.add(a.id, std::nullopt);
      return std::nullopt;
    }
    // Comes before read_value() so that the message names only the argument; the general message
    // below would also show the value with its bad bytes replaced.
    if (a.value == ValueKind::Text && !is_valid_utf8(*text))
      return usage_error(fmt::format("the value of '{}' is not valid UTF-8", arg_label(a)));
    auto value = read_value(a.value, *text);
    if (auto* fault = std::get_if<ValueError>(&value)) {
      return usage_error(fmt::format("invalid value '{}' for '{}': {}", lossy_utf8(*text),
                                     arg_label(a), lossy_utf8(fault->reason)));
    }
    matches_.add(a.id, std::get<Value>(std::move(value)));
    return std::nullopt;
  }

  const ArgDef* find_arg(std::string_view id) const {
    for (const auto& a : current().args)
      if (a.id == id) return &a;
    return nullptr;
  }

  ParseResult finish() {
    const CommandDef& cmd = current();
    if (!cmd.commands.empty()) {
      // "sorvane settings" alone shows that level's help. At the root this point is reached with
      // options but no command, as in "sorvane --json", and gives a short error listing the
      // commands. Both end with 2.
      if (!at_root()) return help_to_err();
      std::vector<std::string> names;
      for (const auto& c : cmd.commands) names.emplace_back(c.name);
      return *usage_error(
          fmt::format("a command is required (one of: {})", fmt::join(names, ", ")));
    }
    // Collects all missing arguments first, so that one run reports them together.
    std::vector<std::string> missing;
    for (const auto& a : cmd.args)
      if (a.required && !seen_.contains(a.id)) missing.push_back(arg_label(a));
    if (!missing.empty())
      return *usage_error(fmt::format("missing required argument{}: {}",
                                      missing.size() > 1 ? "s" : "", fmt::join(missing, ", ")));
    for (const auto& a : cmd.args) {
      // A given argument keeps its value: without the check for seen ids the default would be
      // added as a second value behind it.
      if (seen_.contains(a.id) || !a.default_text) continue;
      auto value = read_value(a.value, std::string(*a.default_text));
      if (auto* v = std::get_if<Value>(&value)) matches_.add(a.id, std::move(*v));
    }
    Cli cli{json_, progress_, cmd.build(matches_)};
    return ParseResult{std::move(cli), 0};
  }

  // `help [COMMAND...]`: the words that follow name the command whose help is shown.
  ParseResult help_command() {
    const CommandDef* target = &current();
    for (; i_ < argv_.size(); ++i_) {
      const std::string& word = argv_[i_];
      // Global and help flags may stand among the command words and change nothing here. Any other
      // word must be a command at the level reached so far.
      if (word == "--json" || word == "--progress" || word == "--help" || word == "-h") continue;
      const CommandDef* next = find_command(*target, word);
      if (!next) return unknown_command(*target, word);
      // The path has to grow with the target, because usage_line() takes the command words from
      // path_. For "help settings set" the usage then starts with "sorvane settings set".
      path_.push_back(next);
      target = next;
    }
    return help_to_out(*target);
  }

  ParseResult unknown_command(const CommandDef& parent, const std::string& word) {
    std::vector<std::string> names;
    for (const auto& c : parent.commands) names.emplace_back(c.name);
    // "help" is handled by run() and has no CommandDef, so it is added by hand to be suggested for
    // a misspelling.
    names.emplace_back("help");
    return *usage_error(fmt::format("unknown command '{}'", lossy_utf8(word)),
                        suggestions(word, names));
  }

  ParseResult unknown_option(const std::string& word) {
    std::vector<std::string> names;
    for (const auto& a : current().args)
      if (a.kind != ArgKind::Positional) names.push_back(fmt::format("--{}", a.name));
    for (const auto& a : global_flags()) names.push_back(fmt::format("--{}", a.name));
    names.emplace_back("--help");
    if (at_root()) names.emplace_back("--version");
    std::string shown = lossy_utf8(word);
    // A long option typed with one dash reads best as the option itself.
    std::vector<std::string> near;
    // For "-json", putting another dash in front gives "--json", which is a known name and is
    // offered alone, without a distance search.
    if (!word.starts_with("--") && std::find(names.begin(), names.end(), "-" + word) != names.end())
      near.push_back("-" + word);
    else
      near = suggestions(word, names);
    if (!at_root() && word == "--version")
      return *usage_error(
          fmt::format("unknown option '{}' (only 'sorvane --version' shows the version)", shown));
    return *usage_error(fmt::format("unknown option '{}'", shown), near);
  }

  std::string command_words() const {
    std::string s = program_;
    for (size_t k = 1; k < path_.size(); ++k) s += fmt::format(" {}", path_[k]->name);
    return s;
  }

  // The words come from path_ and the placeholders from cmd, so cmd must be the last node of path_
  // for the line to fit together.
  std::string usage_line(const CommandDef& cmd) const {
    std::string s = command_words();
    s += " [OPTIONS]";
    if (!cmd.commands.empty()) s += " <COMMAND>";
    for (const auto& a : cmd.args)
      if (a.kind == ArgKind::Positional) s.append(" ").append(positional_label(a));
    return s;
  }

  // The result is never empty. It is an optional so that the steps called from run() can return it
  // directly, where nullopt means "go on"; callers that need a ParseResult dereference it.
  std::optional<ParseResult> usage_error(const std::string& message,
                                         const std::vector<std::string>& near = {}) {
    Paint p{styles_.err.color};
    err_ << p.bad("error:") << ' ' << message << '\n';
    if (!near.empty()) {
      std::vector<std::string> quoted;
      for (const auto& n : near) quoted.push_back(p.good(fmt::format("'{}'", n)));
      err_ << "  did you mean " << fmt::format("{}", fmt::join(quoted, " or ")) << "?\n";
    }
    err_ << '\n'
         << p.heading("Usage:") << ' ' << usage_line(current()) << '\n'
         << '\n'
         << fmt::format("Run '{} --help' for more information.", command_words()) << '\n';
    return ParseResult{std::nullopt, 2};
  }

  // Prints the fixed name, not the file name from argv[0], so the line stays the same if the
  // program is started through a renamed link.
  ParseResult version() {
    out_ << kProgram << ' ' << kVersion << '\n';
    return ParseResult{std::nullopt, 0};
  }

  ParseResult help_to_out(const CommandDef& cmd) {
    out_ << render_help(cmd, styles_.out);
    return ParseResult{std::nullopt, 0};
  }

  // For a command line that stops too early: the same page as --help, but on the error stream, in
  // its style and with exit code 2.
  ParseResult help_to_err() {
    err_ << render_help(current(), styles_.err);
    return ParseResult{std::nullopt, 2};
  }

  std::string render_help(const CommandDef& cmd, const StreamStyle& style) const {
    Paint p{style.color};
    struct Row {
      std::string left;
      std::string help;
    };
    std::vector<Row> commands, positionals, options;
    for (const auto& c : cmd.commands)
      commands.push_back({std::string(c.name), std::string(c.about)});
    if (!cmd.commands.empty()) commands.push_back({"help", std::string(kHelpAbout)});
    for (const auto& a : cmd.args) {
      std::string help(a.help);
      if (a.default_text) {
        if (!help.empty()) help += ' ';
        help += a.default_text->empty() ? std::string("[default: \"\"]")
                                        : fmt::format("[default: {}]", *a.default_text);
      }
      if (a.kind == ArgKind::Positional)
        positionals.push_back({positional_label(a), help});
      else
        options.push_back({"    " + option_label(a), help});
    }
    for (const auto& a : global_flags())
      options.push_back({"    " + option_label(a), std::string(a.help)});
    options.push_back({"-h, --help", "Show help"});
    // Compares addresses, which works because command_definition() returns the same static object
    // each time.
    if (&cmd == &Cli::command_definition())
      options.push_back({"-V, --version", "Show the version"});

    size_t column = 0;
    for (const auto* rows : {&commands, &positionals, &options})
      for (const auto& r : *rows) column = std::max(column, r.left.size());
    // For "settings get" the longest left part is "    --progress" with 14 characters, so help
    // texts start at column 18.
    column += 4;  // two of indent, two between the columns

    std::string s = fmt::format("{}\n\n{} {}\n", wrap_text(cmd.about, 0, style.width),
                                p.heading("Usage:"), usage_line(cmd));
    const auto section = [&](std::string_view title, const std::vector<Row>& rows) {
      if (rows.empty()) return;
      s += fmt::format("\n{}\n", p.heading(title));
      for (const auto& r : rows) {
        std::string line = "  " + p.strong(r.left);
        if (!r.help.empty()) {
          // The padding is counted from the unstyled text, since escape codes take up no columns.
          // With column 18, "-h, --help" gets 18 - 2 - 10 = 6 spaces.
          line.append(column - 2 - r.left.size(), ' ');
          line += wrap_text(r.help, column, style.width);
        }
        s += line + '\n';
      }
    };
    section("Commands:", commands);
    section("Arguments:", positionals);
    section("Options:", options);
    return s;
  }

  const std::vector<std::string>& argv_;
  std::ostream& out_;
  std::ostream& err_;
  const OutputStyles& styles_;
  std::string program_{kProgram};
  std::vector<const CommandDef*> path_;
  size_t i_ = 1;
  // How many positionals of the command are filled and closed; a repeated one is never counted.
  size_t next_positional_ = 0;
  // Holds views of the ids in the static definition, which outlive the parser, and not of the
  // user's words.
  std::set<std::string_view, std::less<>> seen_;
  Matches matches_;
  bool json_ = false;
  bool progress_ = false;
};

}  // namespace

// ---- Matches ----

void Matches::add(std::string_view id, std::optional<Value> value) {
  // The lookup creates the entry even when there is no value, so a given flag leaves an empty list
  // behind, which differs from having no entry.
  auto& list = values_[id];
  if (value) list.push_back(std::move(*value));
}

std::optional<std::string> Matches::text(std::string_view id) const {
  auto it = values_.find(id);
  if (it == values_.end() || it->second.empty()) return std::nullopt;
  // Fits the kinds that read_value() stores as strings, Path and Text. Asking for an id of another
  // kind, such as a count, makes std::get throw.
  return std::get<std::string>(it->second.front());
}

std::optional<fs::path> Matches::path(std::string_view id) const {
  auto t = text(id);
  if (!t) return std::nullopt;
  return fs::path(*t);
}

std::vector<fs::path> Matches::paths(std::string_view id) const {
  std::vector<fs::path> out;
  auto it = values_.find(id);
  if (it == values_.end()) return out;
  // Keeps the order in which the words were given; an argument that was not given yields an empty
  // list.
  for (const auto& v : it->second) out.emplace_back(std::get<std::string>(v));
  return out;
}

std::optional<uint64_t> Matches::count(std::string_view id) const {
  auto it = values_.find(id);
  if (it == values_.end() || it->second.empty()) return std::nullopt;
  return std::get<uint64_t>(it->second.front());
}

// ---- Public entry points ----

const std::vector<ArgDef>& global_flags() {
  static const std::vector<ArgDef> flags = {
      flag("json", "json", "Machine-readable JSON output"),
      flag("progress", "progress", "Print progress events as JSON lines on stderr"),
  };
  return flags;
}

const CommandDef& Cli::command_definition() {
  // Built once, on first use. The parser keeps pointers into this tree and views of its ids, so it
  // must neither be rebuilt nor changed.
  static const CommandDef root = build_definition();
  return root;
}

ParseResult Cli::parse(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err,
                       const OutputStyles& styles) {
  return Parser(argv, out, err, styles).run();
}

std::vector<std::string> suggestions(std::string_view word,
                                     const std::vector<std::string>& candidates) {
  std::vector<std::string> out;
  if (word.empty()) return out;
  std::string_view bare = word;
  while (bare.starts_with('-')) bare.remove_prefix(1);
  if (bare.empty()) return out;
  const auto strip = [](std::string_view s) {
    while (s.starts_with('-')) s.remove_prefix(1);
    return s;
  };
  // Beginnings come first, from two letters on: "send" offers both send-files and send-photos. Any
  // hit here skips the distance search.
  for (const auto& c : candidates)
    if (bare.size() >= 2 && strip(c).starts_with(bare) && strip(c) != bare) out.push_back(c);
  if (!out.empty()) return out;
  // Up to 2 edits are allowed, and one in three letters for words of 9 or more: 9 letters allow 3,
  // 12 allow 4.
  const size_t limit = std::max<size_t>(2, bare.size() / 3);
  size_t best = limit + 1;
  for (const auto& c : candidates) {
    size_t d = edit_distance(bare, strip(c));
    // Keeps the closest candidates only. A smaller distance clears what was collected, an equal
    // one is added, so ties are all offered in the order of the candidates.
    if (d > limit || d > best) continue;
    if (d < best) out.clear();
    best = d;
    out.push_back(c);
  }
  return out;
}

OutputStyles OutputStyles::detect() {
  const char* no_color = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  // NO_COLOR counts only when it is not empty. Either setting turns off colour but leaves wrapping
  // on.
  bool plain = (no_color && *no_color) || (term && std::string_view(term) == "dumb");
  const auto style_of = [&](int fd) {
    StreamStyle s;
    // Each stream is asked separately, since one may be redirected while the other is still a
    // terminal.
    if (::isatty(fd) != 1) return s;
    s.color = !plain;
    struct winsize ws {};
    // Falls back to 80 if the terminal does not tell its size or reports 0 columns, because a
    // width of 0 would switch wrapping off.
    s.width = (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) ? ws.ws_col : 80;
    return s;
  };
  return OutputStyles{style_of(STDOUT_FILENO), style_of(STDERR_FILENO)};
}

}  // namespace sorvane::cli
