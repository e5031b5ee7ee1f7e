// The parser called in-process with argument vectors: what each command line yields, which
// stream gets the text, and the exit code the run ends with.

#include "cli_parse.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace sorvane::cli {
namespace {

// Keeps both streams beside the result, so a test can check that text went to one and not to the
// other.
struct Outcome {
  ParseResult result;
  std::string out;
  std::string err;
};

// Puts a program path in front, as in a real argument vector, so tests list only the words after
// it. By default the output is plain, without colour or wrapping. The vector is taken by value
// because it is changed here.
Outcome parse_words(std::vector<std::string> words, OutputStyles styles = {}) {
  words.insert(words.begin(), "/Applications/VEK.app/Contents/Helpers/sorvane");
  std::ostringstream out, err;
  ParseResult r = Cli::parse(words, out, err, styles);
  return {std::move(r), out.str(), err.str()};
}

// Counts newline characters, so a last line without one isn't included.
size_t count_lines(const std::string& s) {
  return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

// Requested help and version text goes to stdout with code 0. Everything else here goes to stderr
// with code 2, including the full help that appears when no command is given. Help wins over a
// missing argument, as in `eject --help`, and options that exclude each other are refused in
// either order.
TEST(CliParse, HelpVersionAndUsageErrorsEndTheRunOnTheRightStream) {
  enum Stream { Out, Err };
  // `contains` needs to be only a part of the text. Some inputs sit right at a limit: " both"
  // fails because the space isn't trimmed, 2^64 is one past the largest count, and ED A0 80 would
  // encode a surrogate, which UTF-8 doesn't allow.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    Stream stream;
    std::string contains;
  };
  // The opening of the program's description, shared by the cases that print the top-level help.
  const std::string about = "Photo utilities from Quillmere: send photos to Lightroom Classic's";
  const std::vector<Case> cases = {
      {"bare program prints help", {}, 2, Err, about},
      {"--help", {"--help"}, 0, Out, about},
      {"-h", {"-h"}, 0, Out, about},
      {"help command", {"help"}, 0, Out, about},
      {"help of a command",
       {"help", "send-files"},
       0,
       Out,
       "Send copies of files and folders (folders are searched)"},
      {"help of a nested command",
       {"help", "settings", "set"},
       0,
       Out,
       "Change one setting (empty value clears text/folder settings)"},
      {"nested help command",
       {"settings", "help", "support-links"},
       0,
       Out,
       "Call/Text/Email links for the support contact"},
      {"command --help", {"log", "--help"}, 0, Out, "Show the activity log"},
      {"help before missing argument", {"eject", "--help"}, 0, Out, "Eject a camera card"},
      {"--version", {"--version"}, 0, Out, "sorvane 0.2.0"},
      {"-V", {"-V"}, 0, Out, "sorvane 0.2.0"},
      {"version after global flag", {"--json", "--version"}, 0, Out, "sorvane 0.2.0"},
      {"bare settings prints its help", {"settings"}, 2, Err, "Read or change settings"},
      {"settings with json only prints its help", {"--json", "settings"}, 2, Err, "support-links"},
      {"flags but no command", {"--json"}, 2, Err, "a command is required"},
      {"version below the top level", {"status", "--version"}, 2, Err, "--version"},
      {"-V below the top level", {"status", "-V"}, 2, Err, "-V"},
      {"help with unknown word", {"help", "stauts"}, 2, Err, "'status'"},
      {"mistyped command", {"stauts"}, 2, Err, "did you mean 'status'?"},
      {"mistyped option", {"log", "--line", "5"}, 2, Err, "did you mean '--lines'?"},
      {"one-dash long option", {"-json", "status"}, 2, Err, "did you mean '--json'?"},
      {"option of another command", {"import-card", "--pair", "both"}, 2, Err, "'--pair'"},
      {"send-files has no --plan", {"send-files", "--plan", "/a"}, 2, Err, "'--plan'"},
      {"flag twice", {"--json", "status", "--json"}, 2, Err, "more than once"},
      {"option twice", {"log", "--lines", "1", "--lines=2"}, 2, Err, "more than once"},
      {"flag given a value", {"status", "--json=true"}, 2, Err, "takes no value"},
      {"flag given an empty value", {"send-files", "--dry-run=", "/a"}, 2, Err, "takes no value"},
      {"help given a value", {"--help=yes"}, 2, Err, "takes no value"},
      {"negative count",
       {"log", "--lines", "-1"},
       2,
       Err,
       "invalid value '-1' for '--lines <LINES>'"},
      {"empty count", {"log", "--lines", ""}, 2, Err, "invalid value '' for '--lines <LINES>'"},
      {"sign alone", {"log", "--lines", "+"}, 2, Err, "invalid value"},
      {"count past 64 bits", {"log", "--lines", "18446744073709551616"}, 2, Err, "invalid value"},
      {"count with letters", {"log", "--lines=5x"}, 2, Err, "invalid value"},
      {"value missing at the end", {"log", "--lines"}, 2, Err, "needs a value"},
      {"value missing before a flag", {"import-card", "--card", "--json"}, 2, Err, "needs a value"},
      {"eject without card", {"eject"}, 2, Err, "<CARD>"},
      {"switch-catalog without catalog", {"switch-catalog", "--yes"}, 2, Err, "<CATALOG>"},
      {"settings set with only a key", {"settings", "set", "card-prompt"}, 2, Err, "<VALUE>"},
      {"send-files without paths", {"send-files", "--dry-run"}, 2, Err, "<PATHS>..."},
      {"backup with no-backup",
       {"import-card", "--backup", "/Volumes/B", "--no-backup"},
       2,
       Err,
       "cannot be used with"},
      {"no-backup with backup",
       {"import-card", "--no-backup", "--backup=/Volumes/B"},
       2,
       Err,
       "cannot be used with"},
      {"edited with originals",
       {"send-photos", "--edited", "--originals"},
       2,
       Err,
       "cannot be used with"},
      {"unknown pair word",
       {"send-files", "--pair", " both", "/a"},
       2,
       Err,
       "unknown pair policy ' both' (use both, raw-only or jpeg-only)"},
      {"unknown filter word",
       {"import-card", "--filter="},
       2,
       Err,
       "unknown card filter '' (use raw, raw-jpeg or all)"},
      {"unknown verify word",
       {"import-card", "--verify", "md5"},
       2,
       Err,
       "unknown verify method 'md5' (use sha256 or bytes)"},
      {"text that is not UTF-8", {"switch-catalog", "Cat\xff"}, 2, Err, "not valid UTF-8"},
      {"settings key that is not UTF-8", {"settings", "get", "\xc3"}, 2, Err, "not valid UTF-8"},
      {"problem that is not UTF-8",
       {"settings", "support-links", "--problem", "\xed\xa0\x80"},
       2,
       Err,
       "not valid UTF-8"},
      {"extra argument", {"status", "now"}, 2, Err, "unexpected argument 'now'"},
      {"unknown short option", {"-x"}, 2, Err, "unknown option '-x'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = parse_words(c.args);
    // An absent `cli` tells the caller to stop with `exit_code` and run no command.
    EXPECT_FALSE(o.result.cli.has_value());
    EXPECT_EQ(o.result.exit_code, c.exit_code);
    const std::string& shown = c.stream == Out ? o.out : o.err;
    const std::string& silent = c.stream == Out ? o.err : o.out;
    EXPECT_NE(shown.find(c.contains), std::string::npos) << shown;
    EXPECT_EQ(silent, "");
  }
}

TEST(CliParse, VersionIsExactlyOneLine) {
  EXPECT_EQ(parse_words({"--version"}).out, "sorvane 0.2.0\n");
}

TEST(CliParse, UsageErrorsShowUsageLineAndHint) {
  // A missing argument is reported with the usage line of the command concerned, not the top-level
  // one, and with the words that show its help.
  Outcome o = parse_words({"send-files"});
  EXPECT_NE(o.err.find("Usage: sorvane send-files [OPTIONS] <PATHS>...\n"), std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find("sorvane send-files --help"), std::string::npos) << o.err;
}

TEST(CliParse, CommandLinesYieldTheirValues) {
  // `check` receives the parsed command line. Its std::get calls throw if another command was
  // chosen, so reading a field also proves which command was recognised.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(const Cli&)> check;
  };
  const std::vector<Case> cases = {
      {"globals before and last",
       {"--json", "send-files", "/a/b.jpg", "--progress"},
       [](const Cli& c) {
         // Global flags are accepted before the command word and after its arguments.
         EXPECT_TRUE(c.json);
         EXPECT_TRUE(c.progress);
         EXPECT_EQ(std::get<SendFiles>(c.command).paths, std::vector<fs::path>{"/a/b.jpg"});
       }},
      {"global after the command word",
       {"send-files", "--json", "/a/b.jpg"},
       [](const Cli& c) {
         EXPECT_TRUE(c.json);
         EXPECT_FALSE(c.progress);
       }},
      {"paths keep their order",
       {"send-files", "/z", "/a", "--pair", "JPG", "/m", "--dry-run"},
       [](const Cli& c) {
         // An option between paths doesn't end the list: /z, /a and /m are collected in the order
         // given, not sorted. "JPG" is another spelling of jpeg-only.
         const auto& a = std::get<SendFiles>(c.command);
         EXPECT_EQ(a.paths, (std::vector<fs::path>{"/z", "/a", "/m"}));
         EXPECT_EQ(a.pair, PairPolicy::JpegOnly);
         EXPECT_TRUE(a.dry_run);
         EXPECT_FALSE(a.force);
       }},
      {"path that is not UTF-8 is kept as bytes",
       {"send-files", "/a/\xff\xfe.jpg"},
       [](const Cli& c) {
         // native() gives the stored bytes, so this fails if the parser replaces or drops the two
         // that aren't UTF-8. Catalog names and settings keys, in contrast, are refused when they
         // aren't UTF-8.
         EXPECT_EQ(std::get<SendFiles>(c.command).paths.at(0).native(), "/a/\xff\xfe.jpg");
       }},
      {"after -- every word is a path",
       {"send-files", "--", "--json", "-h"},
       [](const Cli& c) {
         // After `--` even a known flag is an ordinary path, so `json` stays false and -h prints
         // no help.
         EXPECT_FALSE(c.json);
         EXPECT_EQ(std::get<SendFiles>(c.command).paths, (std::vector<fs::path>{"--json", "-h"}));
       }},
      {"import-card options",
       {"import-card", "--card=/Volumes/EOS", "--filter", "photos", "--verify", "HASH",
        "--all-files", "--no-send"},
       [](const Cli& c) {
         // Both ways of giving a value appear here, `--card=` and `--filter` with the next word.
         // "photos" stands for raw-jpeg and "HASH" for sha256, so these words have second
         // spellings and ignore case.
         const auto& a = std::get<ImportCard>(c.command);
         EXPECT_EQ(a.card, fs::path("/Volumes/EOS"));
         EXPECT_EQ(a.filter, CardFilter::RawJpeg);
         EXPECT_EQ(a.verify, VerifyMethod::Sha256);
         EXPECT_TRUE(a.all_files);
         EXPECT_TRUE(a.no_send);
         EXPECT_FALSE(a.backup.has_value());
         EXPECT_FALSE(a.no_backup);
       }},
      {"import-card without options leaves them absent",
       {"import-card"},
       [](const Cli& c) {
         const auto& a = std::get<ImportCard>(c.command);
         // Options not given stay empty instead of getting a default here, so the command can tell
         // them from a given value and fall back to something else, such as the settings for the
         // backup folder.
         EXPECT_FALSE(a.card || a.filter || a.verify || a.backup);
       }},
      {"mixed-case pair word and byte",
       {"send-photos", "--pair", "Raw-Only", "--originals", "--plan"},
       [](const Cli& c) {
         const auto& a = std::get<SendPhotos>(c.command);
         // Capitals in the word make no difference.
         EXPECT_EQ(a.pair, PairPolicy::RawOnly);
         EXPECT_TRUE(a.originals);
         EXPECT_FALSE(a.edited);
         EXPECT_TRUE(a.plan);
       }},
      {"verify byte",
       {"import-card", "--verify", "byte"},
       [](const Cli& c) {
         // The singular "byte" is accepted as well as "bytes".
         EXPECT_EQ(std::get<ImportCard>(c.command).verify, VerifyMethod::Bytes);
       }},
      {"send-photos with neither flag",
       {"send-photos"},
       [](const Cli& c) {
         const auto& a = std::get<SendPhotos>(c.command);
         // Neither flag is set for the user. Both at once is a usage error, so a command sees at
         // most one of them true.
         EXPECT_FALSE(a.edited || a.originals);
         EXPECT_FALSE(a.pair.has_value());
       }},
      {"eject",
       {"eject", "/Volumes/EOS_DIGITAL"},
       [](const Cli& c) {
         EXPECT_EQ(std::get<Eject>(c.command).card, fs::path("/Volumes/EOS_DIGITAL"));
       }},
      {"switch-catalog",
       {"switch-catalog", "Trips 2024", "--yes"},
       [](const Cli& c) {
         // The name arrives as one word, so its space is kept.
         EXPECT_EQ(std::get<SwitchCatalog>(c.command).catalog, "Trips 2024");
         EXPECT_TRUE(std::get<SwitchCatalog>(c.command).yes);
       }},
      {"doctor fix word is not checked here",
       {"doctor", "--fix", "anything"},
       [](const Cli& c) {
         // Any word passes the parser here, unlike those for --pair, --filter and --verify, which
         // are refused when unknown.
         EXPECT_EQ(std::get<Doctor>(c.command).fix, "anything");
         EXPECT_FALSE(std::get<Doctor>(c.command).yes);
       }},
      {"settings get without key",
       {"settings", "get"},
       [](const Cli& c) {
         // The settings command holds its own subcommand in `action`, so two std::get calls are
         // needed to reach the values.
         EXPECT_FALSE(
             std::get<SettingsGet>(std::get<SettingsCmd>(c.command).action).key.has_value());
       }},
      {"settings get help is a key",
       {"settings", "get", "help"},
       [](const Cli& c) {
         // "help" after `get` is taken as the key. It asks for help only directly after `settings`
         // or at the top level.
         EXPECT_EQ(std::get<SettingsGet>(std::get<SettingsCmd>(c.command).action).key, "help");
       }},
      {"settings set with empty value",
       {"settings", "set", "card-prompt", ""},
       [](const Cli& c) {
         const auto& a = std::get<SettingsSet>(std::get<SettingsCmd>(c.command).action);
         EXPECT_EQ(a.key, "card-prompt");
         // An empty word still counts as a value, which is how a setting is cleared. Leaving the
         // word out is a usage error.
         EXPECT_EQ(a.value, "");
       }},
      {"support-links default problem",
       {"settings", "support-links"},
       [](const Cli& c) {
         // Without --problem the text is empty rather than absent, so the command has no missing
         // case to handle.
         EXPECT_EQ(std::get<SettingsSupportLinks>(std::get<SettingsCmd>(c.command).action).problem,
                   "");
       }},
      {"support-links problem",
       {"settings", "support-links", "--problem=Card won't mount"},
       [](const Cli& c) {
         EXPECT_EQ(std::get<SettingsSupportLinks>(std::get<SettingsCmd>(c.command).action).problem,
                   "Card won't mount");
       }},
      {"log default",
       {"log"},
       [](const Cli& c) { EXPECT_EQ(std::get<Log>(c.command).lines, 200u); }},
      {"log plus sign",
       {"log", "--lines", "+5"},
       [](const Cli& c) { EXPECT_EQ(std::get<Log>(c.command).lines, 5u); }},
      {"log zero",
       {"log", "--lines=0"},
       [](const Cli& c) { EXPECT_EQ(std::get<Log>(c.command).lines, 0u); }},
      {"log largest count",
       {"log", "--lines", "18446744073709551615"},
       [](const Cli& c) { EXPECT_EQ(std::get<Log>(c.command).lines, UINT64_MAX); }},
      {"status",
       {"status", "--progress"},
       [](const Cli& c) {
         // No field of Status is read here, so the test asks for the type alone.
         EXPECT_TRUE(std::holds_alternative<Status>(c.command));
         EXPECT_TRUE(c.progress);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = parse_words(c.args);
    // This must be an ASSERT, because the check below dereferences the optional. A failure ends
    // the whole test, and later cases don't run.
    ASSERT_TRUE(o.result.cli.has_value()) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    c.check(*o.result.cli);
  }
}

// Every level's help renders the same through `help WORDS` and `WORDS --help`, lists the
// global flags, and the fixed texts of each option stand beside it on one line.
TEST(CliParse, EveryHelpPageListsItsArguments) {
  const CommandDef& root = Cli::command_definition();
  // Starts with one empty list of words, which stands for the top level. Commands and their
  // subcommands are added from the parser's own definition, so a new one is covered by the checks
  // below without a change there.
  std::vector<std::vector<std::string>> levels = {{}};
  for (const auto& c : root.commands) {
    levels.push_back({std::string(c.name)});
    for (const auto& sub : c.commands)
      levels.push_back({std::string(c.name), std::string(sub.name)});
  }
  // One top level, 11 commands and the 3 subcommands of settings make 15 pages. `help` isn't part
  // of the definition, so it isn't counted. Adding a command means raising the number here.
  ASSERT_EQ(levels.size(), 1u + 11u + 3u);
  for (const auto& words : levels) {
    std::string name = words.empty() ? "top" : words.back();
    SCOPED_TRACE(name);
    // For `settings set` this gives "help settings set" and "settings set --help", which must
    // print the same page.
    std::vector<std::string> asked = {"help"};
    asked.insert(asked.end(), words.begin(), words.end());
    std::vector<std::string> flagged = words;
    flagged.push_back("--help");
    Outcome by_command = parse_words(asked);
    Outcome by_flag = parse_words(flagged);
    EXPECT_EQ(by_command.result.exit_code, 0);
    EXPECT_EQ(by_command.out, by_flag.out);
    EXPECT_NE(by_flag.out.find("--json"), std::string::npos);
    EXPECT_NE(by_flag.out.find("Machine-readable JSON output"), std::string::npos);
    EXPECT_NE(by_flag.out.find("Print progress events as JSON lines on stderr"), std::string::npos);
    EXPECT_EQ(by_flag.out.find("\x1b["), std::string::npos) << "colour off a terminal";
  }
  // Returns the whole line around the first match, or an empty string if there is none, so a
  // missing option fails the later check. On the page's first line rfind gives npos, and adding 1
  // turns that into 0, the start of the page.
  const auto line_with = [](const std::string& page, const std::string& needle) {
    size_t at = page.find(needle);
    if (at == std::string::npos) return std::string();
    size_t start = page.rfind('\n', at) + 1;
    return page.substr(start, page.find('\n', at) - start);
  };
  // `words` names the page, with an empty list for the top level, and `help` must stand on the
  // same line as `option`. Where the two are equal, the row only checks that the entry exists.
  struct Row {
    std::vector<std::string> words;
    std::string option;
    std::string help;
  };
  const std::vector<Row> rows = {
      {{"import-card"}, "--filter <FILTER>", "raw | raw-jpeg | all (all includes video)"},
      {{"import-card"}, "--backup <BACKUP>", "Verified backup folder (default: from settings)"},
      {{"import-card"},
       "--force",
       "Send even if the watched-folder override and Lightroom disagree"},
      {{"send-files"}, "--pair <PAIR>", "both | raw-only | jpeg-only"},
      {{"send-photos"}, "--no-metadata", "Don't carry favorites, keywords, titles and captions"},
      {{"doctor"},
       "--fix <FIX>",
       "Run one fix instead: reveal-catalog, reveal-acr-cache, reveal-crash-reports, "
       "clear-acr-cache, remove-stale-lock"},
      {{"log"}, "--lines <LINES>", "[default: 200]"},
      {{"settings", "support-links"}, "--problem <PROBLEM>", "[default: \"\"]"},
      {{"eject"}, "<CARD>", "<CARD>"},
      {{}, "send-photos", "Send the photos selected in Apple Photos"},
      {{}, "-V, --version", "-V, --version"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.option);
    std::vector<std::string> args = r.words;
    args.push_back("--help");
    std::string line = line_with(parse_words(args).out, r.option);
    EXPECT_NE(line.find(r.help), std::string::npos) << line;
  }
}

TEST(CliParse, TerminalStylingColoursAndWrapsOnlyWhenAsked) {
  // One style for each stream, both with colour on and a width of 60 columns.
  OutputStyles terminal{{true, 60}, {true, 60}};
  Outcome styled = parse_words({"--help"}, terminal);
  EXPECT_NE(styled.out.find("\x1b["), std::string::npos);
  std::istringstream lines(styled.out);
  for (std::string line; std::getline(lines, line);) {
    std::string visible;
    // Colour codes take no room on screen, so they are removed before measuring. The index jumps
    // to the `m` that ends the code, and the loop's own step moves past it.
    for (size_t k = 0; k < line.size(); ++k) {
      if (line[k] == '\x1b') {
        k = line.find('m', k);
        continue;
      }
      visible += line[k];
    }
    // size() counts bytes, which equals columns as long as the help text is ASCII.
    EXPECT_LE(visible.size(), 60u) << visible;
  }
  Outcome plain = parse_words({"--help"});
  // Wrapping at 60 breaks long sentences over several lines, so the styled page has more of them.
  // The plain page keeps the description on a single line, however long.
  EXPECT_GT(count_lines(styled.out), count_lines(plain.out));
  EXPECT_NE(
      plain.out.find("Photo utilities from Quillmere: send photos to Lightroom Classic's Auto "
                     "Import folder from Apple Photos, Finder or a camera card.\n"),
      std::string::npos);
  // The error stream has its own style, so its colour is checked separately from that of the help
  // page.
  Outcome error = parse_words({"stauts"}, terminal);
  EXPECT_NE(error.err.find("\x1b["), std::string::npos);
}

TEST(CliParse, SuggestionsPickTheNearestWords) {
  // A fixed list, written out here with "help" added, so the results don't depend on the parser's
  // definition.
  const std::vector<std::string> commands = {
      "status",   "cards",          "eject",  "import-card", "send-files", "send-photos",
      "catalogs", "switch-catalog", "doctor", "settings",    "log",        "help"};
  // "stauts" and "lgo" have two neighbouring letters swapped. "send" yields both commands that
  // begin with it, in list order, although each is at least six letters longer. A word close to
  // nothing yields an empty list, and so does an empty word.
  struct Case {
    const char* word;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"stauts", {"status"}},
      {"catalog", {"catalogs"}},
      {"send", {"send-files", "send-photos"}},
      {"docter", {"doctor"}},
      {"settigns", {"settings"}},
      {"lgo", {"log"}},
      {"frobnicate", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(suggestions(c.word, commands), c.expected);
  }
}

}  // namespace
}  // namespace sorvane::cli
