/*
 * Works out where Camera Raw keeps its cache and how large it may grow, then adds up the bytes on
 * disk. The preferences are searched as plain text, not parsed as XML. read_acr_cache_prefs starts
 * from the context's default folder, lets the attributes it finds override that, and only then
 * hands the resulting path to folder_size, so a configured folder is the one measured.
 */
#include "doctor/acr_cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "doctor/probe.hpp"
#include "foundation/folder_listing.hpp"
#include "foundation/lightroom.hpp"
#include "foundation/run_context.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

constexpr size_t kMaxPrefsBytes = 16u << 20;

std::string decode_entities(std::string_view raw) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}};
  std::string out;
  out.reserve(raw.size());
  // Decoded output is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<". An entity
  // outside the table, such as "&#38;", is copied through unchanged.
  for (size_t i = 0; i < raw.size();) {
    bool decoded = false;
    if (raw[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (raw.substr(i, entity.size()) == entity) {
          out += c;
          i += entity.size();
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) out += raw[i++];
  }
  return out;
}

}  // namespace

std::optional<std::string> acr_pref_attribute(std::string_view text, std::string_view name) {
  std::string needle = "crs:";
  needle.append(name);
  needle += "=\"";
  // The needle ends in `="`, so a longer attribute name that merely starts with `name` does not
  // match.
  size_t at = text.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  size_t start = at + needle.size();
  size_t end = text.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return decode_entities(text.substr(start, end - start));
}

std::optional<uint64_t> folder_size(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  if (S_ISREG(st.st_mode)) return static_cast<uint64_t>(st.st_size);
  if (!S_ISDIR(st.st_mode)) return 0;

  uint64_t total = 0;
  // Folders still to visit wait here as path strings, so a deep tree costs heap memory and not
  // call stack.
  std::vector<std::string> stack{path.native()};
  while (!stack.empty()) {
    std::string folder = std::move(stack.back());
    stack.pop_back();
    FolderListing listing = FolderListing::open(folder, ListLink::Refuse);
    // A listing error ends this folder's listing; what was counted stays counted.
    while (const dirent* entry = listing.next()) {
      const char* name = entry->d_name;
      if (::fstatat(listing.fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISREG(st.st_mode)) {
        auto sum = checked_add(total, static_cast<uint64_t>(st.st_size));
        // One overflow gives up the whole total, so a wrapped, far too small number is never
        // returned.
        if (!sum) return std::nullopt;
        total = *sum;
      } else if (S_ISDIR(st.st_mode)) {
        std::string child = folder;
        if (child.empty() || child.back() != '/') child += '/';
        child += name;
        stack.push_back(std::move(child));
      }
    }
  }
  return total;
}

CameraRawCache read_acr_cache_prefs(const RunContext& context, CacheSize size) {
  CameraRawCache cache;
  cache.path = context.acr_cache;
  auto text = read_small_file(context.acr_prefs, kMaxPrefsBytes);
  if (text && is_valid_utf8(*text)) {
    cache.prefs_found = true;
    // Trimming serves only the blank test: a blank value keeps the default folder, any other is
    // used exactly as written.
    if (auto folder = acr_pref_attribute(*text, "NegativeCachePath2"))
      if (!trim_unicode_space(*folder).empty()) cache.path = fs::path(*folder);
    if (auto max = acr_pref_attribute(*text, "NegativeCacheMaximumSize"))
      cache.max_gb = parse_decimal(trim_unicode_space(*max));
  }
  // A size beyond 64 bits cannot be told; it counts as not measured.
  if (size == CacheSize::Measure) cache.used_bytes = folder_size(cache.path).value_or(0);
  return cache;
}

}  // namespace sorvane
