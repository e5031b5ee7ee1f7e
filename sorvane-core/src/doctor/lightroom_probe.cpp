/*
 * Fills LightroomInfo from three sources. The bundle's Info.plist names the executable, whose
 * first bytes go through read_header to executable_architectures; pgrep gives a process id that ps
 * turns into flags and memory; the preferences dictionary gives three settings as text. Each of
 * the three filling functions writes its own fields, so their order does not matter.
 * first_running_app stands apart and only asks pgrep about other match texts.
 */
#include "doctor/lightroom_probe.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <exception>

#include "doctor/probe.hpp"
#include "foundation/lightroom.hpp"
#include "foundation/run_context.hpp"
#include "foundation/system_services.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

// The caller must have checked that at + 4 does not pass the end, since nothing is checked here.
// Going through unsigned char keeps a byte such as 0xCA from being sign-extended into the upper
// bits.
uint32_t le32(std::string_view b, size_t at) {
  const auto u = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i]));
  };
  return u(0) | (u(1) << 8) | (u(2) << 16) | (u(3) << 24);
}

uint32_t be32(std::string_view b, size_t at) {
  const auto u = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i]));
  };
  return (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
}

// One read of at most 4096 bytes: the header is all we look at.
std::string read_header(const fs::path& path) {
  int fd;
  do {
    // O_NONBLOCK keeps the open from waiting if the path turns out to be a FIFO. A failure here or
    // in the read gives an empty string, which executable_architectures turns into an empty list.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {};
  char buf[4096];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  ::close(fd);  // read-only
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

std::string cpu_type_name(uint32_t cpu_type) {
  switch (cpu_type) {
    case 7:
      return "i386";
    case 0x01000007:
      return "x86_64";
    case 0x0100000C:
      return "arm64";
    default:
      return fmt::format("cpu0x{:x}", cpu_type);
  }
}

std::vector<std::string> executable_architectures(std::string_view bytes) {
  std::vector<std::string> names;
  const size_t n = bytes.size();
  if (n < 4) return names;
  const uint32_t magic = le32(bytes, 0);
  // A universal file starts with the bytes CA FE BA BE, or CA FE BA BF for the 64-bit table, so
  // the little-endian read gives 0xBEBAFECA or 0xBFBAFECA. Masking the one differing bit accepts
  // both, and that bit then picks the entry size. The rest of this header is big-endian, hence
  // be32 below.
  if ((magic & ~0x01000000u) == 0xBEBAFECAu) {
    const size_t entry = (magic & 0x01000000u) ? 32 : 20;
    if (n < 8) return names;
    const uint32_t count = std::min<uint32_t>(be32(bytes, 4), 16);
    if (count == 0 || n < 12) return names;
    for (uint32_t i = 0; i < count; ++i) {
      // Each entry begins with its processor type. With 20-byte entries the second starts at 8 +
      // 20 = 28 and needs 32 bytes of input.
      const size_t at = 8 + i * entry;
      if (at + 4 > n) continue;
      names.push_back(cpu_type_name(be32(bytes, at)));
    }
    return names;
  }
  // Bit 0 separates the 32-bit magic 0xFEEDFACE from the 64-bit 0xFEEDFACF; both keep the
  // processor type at offset 4. A byte-swapped file matches neither and gives an empty list.
  if ((magic & ~1u) == 0xFEEDFACEu) {
    if (n >= 8) names.push_back(cpu_type_name(le32(bytes, 4)));
    return names;
  }
  return names;
}

std::optional<std::string> plist_value_text(const PlistValue& value) {
  switch (value.kind) {
    case PlistValue::Kind::Boolean:
      return value.boolean ? "true" : "false";
    case PlistValue::Kind::Integer:
      return std::to_string(value.integer);
    case PlistValue::Kind::String:
      return value.text;
    case PlistValue::Kind::Real: {
      // Fixed notation with no precision is the shortest text that reads back the same.
      char buf[512];
      // The buffer has ample room for finite doubles: the largest takes 309 digits, and the
      // smallest positive one, 5e-324, takes 326 characters.
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value.real, std::chars_format::fixed);
      if (ec != std::errc()) return std::nullopt;
      return std::string(buf, end);
    }
    default:
      return std::nullopt;
  }
}

void probe_lightroom_install(const RunContext& context, LightroomInfo& info) {
  // Everything is reset first, so returning early leaves no values from an earlier probe.
  // Installed means that Info.plist was read as a dictionary; a missing executable only leaves the
  // architectures empty.
  info.app_path = context.lr_app_path;
  info.installed = false;
  info.architectures.clear();
  info.version.reset();
  info.minimum_macos.reset();
  auto plist = read_plist_file(context.lr_app_path / "Contents" / "Info.plist");
  if (!plist || !plist->is(PlistValue::Kind::Dict)) return;
  info.installed = true;
  info.version = plist->find_string("CFBundleShortVersionString");
  info.minimum_macos = plist->find_string("LSMinimumSystemVersion");
  if (auto exe = plist->find_string("CFBundleExecutable")) {
    // Joined as text: a name starting with "/" must not leave the bundle's folder.
    fs::path folder = context.lr_app_path / "Contents" / "MacOS";
    fs::path file(folder.native() + "/" + *exe);
    info.architectures = executable_architectures(read_header(file));
  }
}

std::optional<bool> parse_rosetta_flag(std::string_view word) {
  word = trim_ascii(word);
  while (word.starts_with("0x")) word.remove_prefix(2);
  auto flags = parse_unsigned(word, 16);
  if (!flags) return std::nullopt;
  // For example, 0x24004 contains 0x20000 and gives true, while 0x4004 gives false.
  return (*flags & 0x20000u) != 0;
}

void probe_lightroom_process(const RunContext& context, LightroomInfo& info) {
  const std::string pattern = lightroom_process_pattern(context.lr_app) + "/";
  auto found = program_stdout(context, "pgrep", {"-f", pattern});
  if (!found) return;
  std::string_view first = *found;
  first = first.substr(0, first.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  first = trim_ascii(first);
  if (first.empty()) return;
  // Only the first process id is looked up. The empty headings after "=" suppress the title line,
  // so the first word is the flags and the second the memory. The fields stay as they were if
  // either program gives nothing.
  auto table = program_stdout(context, "ps", {"-o", "flags=,rss=", "-p", std::string(first)});
  if (!table) return;
  auto words = split_unicode_space(*table);
  if (!words.empty()) info.running_under_rosetta = parse_rosetta_flag(words[0]);
  // ps reports rss in units of 1024 bytes, so 2048 becomes 2097152.
  if (words.size() >= 2)
    if (auto kib = parse_unsigned(words[1])) info.memory_bytes = checked_mul(*kib, 1024);
}

void read_lightroom_pref_values(const PlistValue* prefs, LightroomInfo& info) {
  if (!prefs) return;
  auto text_of = [&](std::string_view key) -> std::optional<std::string> {
    const PlistValue* v = prefs->find(key);
    return v ? plist_value_text(*v) : std::nullopt;
  };
  // With a dictionary present all three fields are overwritten, and a missing or non-scalar value
  // clears its field; a null dictionary leaves them alone.
  info.gpu_setting = text_of("GPUManagerPref");
  info.standard_preview_size = text_of("AgPreviewBuilder_standardSize");
  info.discard_1to1_previews = text_of("AgPreviewCache_discardAfter");
}

std::optional<std::string> first_running_app(const RunContext& context,
                                             const std::vector<std::string>& match_texts) {
  if (!context.system) return std::nullopt;
  for (const std::string& text : match_texts) {
    try {
      // As a regular expression "[A]bc" matches "Abc" but not its own spelling, so a command line
      // that merely carries this pattern is not taken for the app.
      const std::string pattern = bracket_first_alnum(text);
      CommandOutput out = run_program(*context.system, "pgrep", {"-f", pattern});
      // pgrep exits with 0 only when something matched.
      if (out.code != 0) continue;
    } catch (const std::exception&) {
      continue;  // pgrep that cannot start: not running
    }
    size_t app = text.find(".app");
    return app == std::string::npos ? text : text.substr(0, app);
  }
  return std::nullopt;
}

}  // namespace sorvane
