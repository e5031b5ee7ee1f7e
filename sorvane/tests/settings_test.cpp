/*
 * Runs the settings command in a sandbox and checks what it prints, what it stores and what it
 * logs. Most tests walk a table of cases: each runs the program, compares either the refusal text
 * or the new value, and several also check that a refused change left no settings file behind.
 * Values live in settings.json under the support folder, except the switch that stops Photos
 * opening for a card, which goes through the defaults tool. Where a test keeps one sandbox for its
 * whole table, settings carry over from case to case, so the order of the cases can matter.
 */
#include <gtest/gtest.h>

#include "lightroom_kit.hpp"
#include "sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The order is part of the expected error text, and it is the same order as the "keys" list in the
// whole document. A new setting has to be added in both places.
const std::string kKnown =
    "support-name, support-phone, support-email, watched-folder, backup-folder, card-prompt, "
    "send-originals, pair-policy, carry-metadata, skip-sent, card-filter, card-new-only, "
    "card-backup, verify, stop-photos-on-card";

TEST(SettingsGet, WholeDocumentWithDefaults) {
  testkit::Sandbox box;
  // The command prints the same JSON with and without --json, so both forms are held to one
  // expected text.
  for (const auto& args : {std::vector<std::string>{"settings", "get"},
                           std::vector<std::string>{"--json", "settings", "get"}}) {
    testkit::RunResult r = box.run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The plain json type sorts its members by name, so this also fixes the order of the printed
    // text. Settings without a default appear as null instead of being left out.
    json want = {
        {"backup_folder", nullptr},
        {"card_backup", true},
        {"card_filter", "raw-jpeg"},
        {"card_new_only", true},
        {"card_prompt", true},
        {"carry_metadata", true},
        {"keys",
         {"support-name", "support-phone", "support-email", "watched-folder", "backup-folder",
          "card-prompt", "send-originals", "pair-policy", "carry-metadata", "skip-sent",
          "card-filter", "card-new-only", "card-backup", "verify", "stop-photos-on-card"}},
        {"log_file", box.log_file().string()},
        {"pair_policy", "both"},
        {"send_originals", true},
        {"settings_file", (box.support_dir() / "settings.json").string()},
        {"skip_sent", true},
        {"stop_photos_on_card", false},
        {"support", {{"email", nullptr}, {"name", nullptr}, {"phone", nullptr}}},
        {"verify", "sha256"},
        {"watched_folder", nullptr}};
    EXPECT_EQ(r.out, want.dump(2) + "\n");
  }
  // Reading must not create the file, even though all the defaults were reported.
  EXPECT_FALSE(fs::exists(box.support_dir() / "settings.json"));
}

TEST(SettingsGet, OneKey) {
  testkit::Sandbox box;
  // Deliberately incomplete: members missing from the file must come back as null or as their
  // default, not as an error.
  box.write_file(box.support_dir() / "settings.json",
                 R"({"support": {"email": "help@example.com"}, "watched_folder": "/w"})");
  struct Case {
    std::string key;
    json value;  // null member; or the error when `error` is set
    std::string error;
  };
  // Reading accepts watched_folder as well as watched-folder, and the whole "support" group. It
  // does not accept support_name, which is no member of the document, nor a key in another letter
  // case.
  const std::vector<Case> cases = {
      {"watched-folder", "/w", ""},
      {"watched_folder", "/w", ""},
      {"support-email", "help@example.com", ""},
      {"support-name", nullptr, ""},
      {"support", {{"email", "help@example.com"}, {"name", nullptr}, {"phone", nullptr}}, ""},
      {"stop-photos-on-card", false, ""},
      {"log-file", box.log_file().string(), ""},
      {"support_name", nullptr, "Unknown setting 'support_name'. Known: " + kKnown},
      {"Verify", nullptr, "Unknown setting 'Verify'. Known: " + kKnown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    testkit::RunResult r = box.run({"--json", "settings", "get", c.key});
    if (!c.error.empty()) {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.doc()["error"], c.error);
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The reply uses the key as the caller spelled it, so asking for watched-folder gives
    // {"watched-folder": "/w"} and not the document's own member name.
    const json one = {{c.key, c.value}};
    EXPECT_EQ(r.out, one.dump(2) + "\n");
  }
}

TEST(SettingsSet, ValuesOfEveryKind) {
  struct Case {
    std::string key, value;
    std::string member;  // the document member that changes
    json want;           // its new value, or the refusal when `error` is set
    std::string error;
  };
  // Contact texts are trimmed, including the no-break space (bytes C2 A0) before the address, but
  // switches are not, so " true" is refused. Switches ignore letter case, and some choices have
  // other spellings that are stored in one form: JPG becomes jpeg-only, photos becomes raw-jpeg
  // and compare becomes bytes.
  const std::vector<Case> cases = {
      {"support-name",
       "  Ana Help  ",
       "support",
       {{"email", nullptr}, {"name", "Ana Help"}, {"phone", nullptr}},
       ""},
      {"support-email",
       "\xC2\xA0help@example.com ",
       "support",
       {{"email", "help@example.com"}, {"name", nullptr}, {"phone", nullptr}},
       ""},
      {"support-email", " nobody ", "", nullptr, "'nobody' doesn't look like an email address"},
      {"card-backup", "YES", "card_backup", true, ""},
      {"card-prompt", "Off", "card_prompt", false, ""},
      {"send-originals", "0", "send_originals", false, ""},
      {"skip-sent", " true", "", nullptr, "expected true or false, got ' true'"},
      {"carry-metadata", "", "", nullptr, "expected true or false, got ''"},
      {"pair-policy", "JPG", "pair_policy", "jpeg-only", ""},
      {"pair-policy", "half", "", nullptr,
       "unknown pair policy 'half' (use both, raw-only or jpeg-only)"},
      {"card-filter", "photos", "card_filter", "raw-jpeg", ""},
      {"card-filter", "", "", nullptr, "unknown card filter '' (use raw, raw-jpeg or all)"},
      {"verify", "compare", "verify", "bytes", ""},
      {"verify", "md5", "", nullptr, "unknown verify method 'md5' (use sha256 or bytes)"},
      {"card-new-only", "no", "card_new_only", false, ""},
      {"watched_folder", "/x", "", nullptr, "Unknown setting 'watched_folder'. Known: " + kKnown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " = '" + c.value + "'");
    // A new sandbox for each case makes the checks for a missing settings file and for a single
    // log line meaningful.
    testkit::Sandbox box;
    testkit::RunResult r = box.run({"--json", "settings", "set", c.key, c.value});
    if (!c.error.empty()) {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.doc()["error"], c.error);
      EXPECT_FALSE(fs::exists(box.support_dir() / "settings.json"));
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << r.err;
    json doc = json::parse(r.out);
    EXPECT_EQ(doc[c.member], c.want);
    // The reply to a change has the settings but not the three members that describe the command
    // itself, which a plain get does include.
    EXPECT_FALSE(doc.contains("keys") || doc.contains("log_file") || doc.contains("settings_file"));
    // Reads the value back in a second run, proving it was stored. The contact settings sit one
    // level down, so the 8 characters of "support-" are cut off: support-name is looked up as
    // "name".
    EXPECT_EQ(json::parse(box.run({"settings", "get", c.key}).out)[c.key],
              c.member == "support" ? c.want[c.key.substr(8)] : c.want);
    // The log keeps the value as typed, before trimming or conversion, so "YES" is logged where
    // true is stored.
    EXPECT_EQ(lrkit::log_messages(box, "INFO"),
              std::vector<std::string>{"setting " + c.key + " = " + c.value});
  }
}

TEST(SettingsSet, Folders) {
  testkit::Sandbox box;
  const std::string h = box.home().string(), root = box.root().string();
  // Also creates the Pictures folder, which the first case needs: its path has to pass through an
  // existing folder before the parent step.
  fs::create_directories(box.home() / "Pictures/Photos Library.photoslibrary");
  fs::path card = box.make_card("CARD");
  const fs::path photo = box.write_file("Shoot/IMG_1.JPG", "a photo, not a folder");
  fs::create_symlink(photo, box.root() / "link-to-photo");
  fs::create_symlink(box.root() / "Shoot", box.root() / "link-to-shoot");
  struct Case {
    const char* name;
    std::string key, value;
    json want;  // stored value, or the refusal
    bool ok;
  };
  // A folder need not exist yet, but the nearest existing part of its path must be a folder. Paths
  // are stored as given after trimming and expanding a leading ~/, so a link keeps its own path
  // and "Pictures/.." stays in. After a missing folder the same ".." is refused.
  const std::vector<Case> cases = {
      {"a parent component in the existing part is stored unresolved", "watched-folder",
       "~/Pictures/../Auto Import", h + "/Pictures/../Auto Import", true},
      {"a parent component in the missing part", "watched-folder", "~/Missing/../Auto Import",
       "The watched folder must be a full path, like /Users/you/Pictures/Folder", false},
      {"home folder expanded", "watched-folder", " ~/Pictures/Auto Import ",
       h + "/Pictures/Auto Import", true},
      {"new folder under an existing one", "backup-folder", root + "/Backups/New",
       root + "/Backups/New", true},
      {"relative", "backup-folder", "Backups",
       "The backup folder must be a full path, like /Users/you/Pictures/Folder", false},
      {"lone tilde", "watched-folder", "~",
       "The watched folder must be a full path, like /Users/you/Pictures/Folder", false},
      {"tilde user", "watched-folder", "~me/Pictures",
       "The watched folder must be a full path, like /Users/you/Pictures/Folder", false},
      {"inside a Photos library", "backup-folder",
       h + "/Pictures/Photos Library.photoslibrary/Backups",
       "The backup folder can't be inside a Photos library or a Lightroom catalog.", false},
      {"on a camera card", "backup-folder", card.string() + "/Backups",
       "The backup folder can't be on a camera card.", false},
      {"a photo as the watched folder", "watched-folder", photo.string(),
       "The watched folder " + photo.string() + " isn't a folder.", false},
      {"a link to a photo as the backup folder", "backup-folder", root + "/link-to-photo",
       "The backup folder " + root + "/link-to-photo isn't a folder.", false},
      {"a link to a folder", "backup-folder", root + "/link-to-shoot", root + "/link-to-shoot",
       true},
      {"a new folder below a photo", "backup-folder", photo.string() + "/Backups",
       "The backup folder " + photo.string() + "/Backups isn't a folder.", false},
      {"empty clears", "watched-folder", "  ", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::RunResult r = box.run({"--json", "settings", "set", c.key, c.value});
    if (!c.ok) {
      EXPECT_EQ(r.exit_code, 1);
      // The reply uses the ordered json type, so the error is converted to the plain type that the
      // table holds.
      EXPECT_EQ(json(r.doc()["error"]), c.want);
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string member = c.key == "watched-folder" ? "watched_folder" : "backup_folder";
    EXPECT_EQ(json::parse(r.out)[member], c.want);
  }
  // Relies on the clearing case being last in the table, as does the check of the file below. The
  // two typed blanks follow the usual space after the equals sign, while the stored value is null.
  EXPECT_EQ(lrkit::log_messages(box, "INFO").back(), "setting watched-folder =   ");
  EXPECT_TRUE(
      json::parse(box.read_file(box.support_dir() / "settings.json"))["watched_folder"].is_null());
}

TEST(SettingsSet, TextFormAndNewFile) {
  testkit::Sandbox box;
  testkit::RunResult r = box.run({"settings", "set", "card-prompt", "false"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "card-prompt set.\n");
  json file = json::parse(box.read_file(box.support_dir() / "settings.json"));
  EXPECT_EQ(file["card_prompt"], false);
  // Changing one setting writes the others as well, with their defaults, so the new file is
  // complete.
  EXPECT_EQ(file["verify"], "sha256");
}

TEST(Settings, DamagedFileFailsEverySubcommand) {
  testkit::Sandbox box;
  // An empty file counts as damaged, unlike a missing one, which gives the defaults.
  const fs::path file = box.write_file(box.support_dir() / "settings.json", "");
  const std::string prefix =
      "The settings file is damaged (" + file.string() + "). Fix or remove it, then try again.: ";
  // The file is checked before anything else. An unknown key therefore reports the damage and not
  // the key, and the Photos switch fails before the defaults tool is started.
  for (const auto& args : {std::vector<std::string>{"settings", "get"},
                           {"settings", "get", "verify"},
                           {"settings", "set", "verify", "bytes"},
                           {"settings", "set", "no-such-key", "x"},
                           {"settings", "set", "stop-photos-on-card", "on"},
                           {"settings", "support-links"}}) {
    SCOPED_TRACE(args.back());
    std::vector<std::string> with_json = {"--json"};
    with_json.insert(with_json.end(), args.begin(), args.end());
    testkit::RunResult r = box.run(with_json);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.doc()["error"].get<std::string>().starts_with(prefix)) << r.out;
  }
  // The damaged file must be left exactly as found, so that the user can still repair it.
  EXPECT_EQ(box.read_file(file), "");
  EXPECT_TRUE(box.calls("defaults").empty());
}

TEST(SettingsSet, StopPhotosOnCard) {
  const std::vector<std::string> read = {"-currentHost", "read", "com.apple.ImageCapture",
                                         "disableHotPlug"};
  const std::vector<std::string> write = {"-currentHost",   "write", "com.apple.ImageCapture",
                                          "disableHotPlug", "-bool", "YES"};
  const std::vector<std::string> remove = {"-currentHost", "delete", "com.apple.ImageCapture",
                                           "disableHotPlug"};
  struct Case {
    const char* name;
    std::string value;
    json rules;
    std::string want_error;  // empty: success
    std::vector<std::string> want_log;
  };
  // Turning the switch off deletes the preference, which fails if it was never set. The result is
  // judged by reading it back: a read that also fails means the switch is off and the change
  // succeeded, while a "1" means it is still on and the error from the delete is reported,
  // trimmed.
  const std::vector<Case> cases = {
      {"on",
       "on",
       json::array({{{"args", write}}, {{"args", read}, {"stdout", "1\n"}}}),
       "",
       {"stop Photos opening on card insert = true"}},
      {"off when never set",
       "off",
       json::array({{{"args", remove}, {"stderr", "Domain not found\n"}, {"exit", 1}},
                    {{"args", read}, {"exit", 1}}}),
       "",
       {"stop Photos opening on card insert = false"}},
      {"off fails while still on",
       "false",
       json::array({{{"args", remove}, {"stderr", " read-only \n"}, {"exit", 1}},
                    {{"args", read}, {"stdout", "1\n"}}}),
       "Couldn't change the Photos auto-open setting: read-only",
       {}},
      {"on fails",
       "yes",
       json::array({{{"args", write}, {"stderr", "nope\n"}, {"exit", 1}}}),
       "Couldn't change the Photos auto-open setting: nope",
       {}},
      {"not a boolean", "maybe", json::array(), "expected true or false, got 'maybe'", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Sandbox box;
    box.set_fixture("defaults", c.rules);
    testkit::RunResult r = box.run({"--json", "settings", "set", "stop-photos-on-card", c.value});
    // This switch is a macOS preference and not one of the program's own settings, so neither
    // success nor failure may create the file.
    EXPECT_FALSE(fs::exists(box.support_dir() / "settings.json"));
    // The log line is expected only after a change that worked, so the failing cases list none.
    EXPECT_EQ(lrkit::log_messages(box, "INFO"), c.want_log);
    if (!c.want_error.empty()) {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.doc()["error"], c.want_error);
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The cases that get this far use just the words on and off, so comparing with "on" gives the
    // expected state.
    EXPECT_EQ(json::parse(r.out)["stop_photos_on_card"], c.value == "on");
  }
}

TEST(SettingsSupportLinks, WithAndWithoutContact) {
  testkit::Sandbox box;
  // A name alone is no way to reach anyone, so it counts as having no contact: a sentence in the
  // text form and null in JSON.
  box.write_file(box.support_dir() / "settings.json", R"({"support": {"name": "Ana"}})");
  EXPECT_EQ(box.run({"settings", "support-links"}).out, "No support contact is set.\n");
  EXPECT_EQ(box.run({"--json", "settings", "support-links"}).out, "null\n");

  box.write_file(box.support_dir() / "settings.json",
                 R"({"support": {"name": "Ana", "email": "ana@example.com"}})");
  // The text given with --problem is added to the ready-made message, and the address follows on
  // its own line.
  EXPECT_EQ(box.run({"settings", "support-links", "--problem", "stuck"}).out,
            "Hi, VEK Kestrune needs help: stuck\nana@example.com\n");
  json doc = json::parse(box.run({"--json", "settings", "support-links"}).out);
  EXPECT_EQ(doc["label"], "Ana");
  // There is an address but no phone number, so the call link is null while the name still serves
  // as the label.
  EXPECT_TRUE(doc["call"].is_null());
}

}  // namespace
