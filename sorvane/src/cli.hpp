#pragma once
// The parsed command line: two global flags and exactly one command.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cards/import_card.hpp"
#include "foundation/settings.hpp"

namespace sorvane::cli {

namespace fs = std::filesystem;

struct Status {};
struct Cards {};
struct Eject {
  fs::path card;
};
// import-card's options are the choices import_options() takes.
using ImportCard = ImportChoices;
struct SendFiles {
  std::vector<fs::path> paths;
  std::optional<PairPolicy> pair;
  bool dry_run = false;
  bool force = false;
};
struct SendPhotos {
  bool edited = false;
  bool originals = false;
  std::optional<PairPolicy> pair;
  bool no_metadata = false;
  bool resend = false;
  bool plan = false;
  bool force = false;
};
struct Catalogs {};
struct SwitchCatalog {
  std::string catalog;
  bool yes = false;
};
struct Doctor {
  std::optional<std::string> fix;
  bool yes = false;
};
struct SettingsGet {
  std::optional<std::string> key;
};
struct SettingsSet {
  std::string key;
  std::string value;
};
struct SettingsSupportLinks {
  std::string problem;
};
using SettingsAction = std::variant<SettingsGet, SettingsSet, SettingsSupportLinks>;
struct SettingsCmd {
  SettingsAction action;
};
struct Log {
  uint64_t lines = 200;
};

// Variant order is the command order of the grammar (the dispatch switches on it).
using Commands = std::variant<Status, Cards, Eject, ImportCard, SendFiles, SendPhotos, Catalogs,
                              SwitchCatalog, Doctor, SettingsCmd, Log>;

struct CommandDef;    // cli_parse.hpp
struct ParseResult;   // cli_parse.hpp
struct OutputStyles;  // cli_parse.hpp

struct Cli {
  bool json = false;
  bool progress = false;
  Commands command;

  // The whole definition: the program, its global flags and its commands.
  static const CommandDef& command_definition();
  // argv[0] is the program's path; its file name is shown in usage lines. Help and the
  // version go to `out`; usage errors, and the help of a level whose command is missing,
  // go to `err`. Never ends the process, reads no environment, touches no file.
  static ParseResult parse(const std::vector<std::string>& argv, std::ostream& out,
                           std::ostream& err, const OutputStyles& styles);
};

}  // namespace sorvane::cli
