#include "send/deliver.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <exception>
#include <string>

#include "foundation/error.hpp"
#include "foundation/guard.hpp"
#include "foundation/log.hpp"
#include "foundation/media.hpp"
#include "foundation/staging.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

// Not following a link: a sidecar that is a link would carry whatever file it names
// into the watched folder, and links are never sent, photos or not.
bool regular_file_at(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

fs::path with_extension(fs::path path, const char* extension) {
  path.replace_extension(extension);
  return path;
}

// An XMP name: exactly "xmp" in any case after the last '.', which is not the first
// character.
bool is_xmp_name(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return ascii_lower(std::string_view(name).substr(dot + 1)) == "xmp";
}

fs::path deliver_with_sidecar(const Guard& guard, const fs::path& staged, const fs::path& sidecar,
                              const std::string& name, const fs::path& watched_folder) {
  static const std::vector<std::string> kXmp{"xmp"};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const fs::path photo_dest = watched_folder / find_free_name(watched_folder, name, kXmp);
    const fs::path sidecar_dest = with_extension(photo_dest, ".xmp");
    // The sidecar goes first, so Lightroom never imports the photo without it.
    if (!move_no_overwrite(guard, sidecar, sidecar_dest)) continue;
    if (move_no_overwrite(guard, staged, photo_dest)) return photo_dest;
    // The photo's name was taken after the sidecar moved; the photo still arrives whole.
    return move_into_folder(guard, staged, watched_folder, kXmp);
  }
  throw Error("no free name");
}

}  // namespace

std::optional<fs::path> xmp_sidecar(const fs::path& path) {
  try {
    if (media_kind(path) != FileKind::Raw) return std::nullopt;
    for (const char* extension : {".xmp", ".XMP"}) {
      fs::path candidate = with_extension(path, extension);
      if (regular_file_at(candidate)) return candidate;
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::optional<std::string> stage_at(const Guard& guard, const StagingSpot& spot) {
  // A staged name matters to nothing after a power cut (staging is cleared, and the
  // watched folder gets its own name by a link), so the staging folder is not flushed.
  copy_new(guard, spot.file, spot.staged, CopyCache::Keep, NameFlush::Caller);
  if (!spot.sidecar) return std::nullopt;
  try {
    copy_new(guard, *spot.sidecar, with_extension(spot.staged, ".xmp"), CopyCache::Keep,
             NameFlush::Caller);
  } catch (const std::exception& e) {
    return fmt::format("sidecar not copied for {}: {}", path_text(spot.file), e.what());
  }
  return std::nullopt;
}

fs::path stage_with_sidecar(const Guard& guard, const fs::path& log_file, const fs::path& file,
                            const fs::path& staging_folder) {
  const std::string name = lossy_utf8(file.filename().native());
  const bool raw = media_kind(file) == FileKind::Raw;
  const std::vector<std::string> siblings =
      raw ? std::vector<std::string>{"xmp"} : std::vector<std::string>{};
  // The copy keeps the source's name, so that delivery numbers it against the watched
  // folder only: a second IMG_0001.JPG of the batch goes into a numbered subfolder rather
  // than becoming IMG_0001-1.JPG here and IMG_0001-1-1.JPG there.
  fs::path folder = staging_folder;
  for (int n = 1; find_free_name(folder, name, siblings) != name; ++n) {
    folder = staging_folder / std::to_string(n);
  }
  if (folder != staging_folder) guard.ensure_dir(folder);
  const StagingSpot spot{file, folder / name, raw ? xmp_sidecar(file) : std::nullopt};
  if (std::optional<std::string> warning = stage_at(guard, spot))
    append_log(log_file, LogLevel::Warn, *warning);
  return spot.staged;
}

StagingSpot StagingPlan::place(const fs::path& file) {
  const std::string name = lossy_utf8(file.filename().native());
  const bool raw = media_kind(file) == FileKind::Raw;
  const std::string folded = unicode_lower(name);
  const std::string stem = fs::path(folded).stem().native();
  // Taken as find_free_name sees it: the name itself, or for a RAW file the XMP name of
  // its stem.
  auto free_in = [&](const std::set<std::string>& names) {
    return !names.count(folded) && !(raw && names.count(stem + ".xmp"));
  };
  int n = 0;
  while (!free_in(taken_[n])) ++n;
  StagingSpot spot{file, n == 0 ? staging_ / name : staging_ / std::to_string(n) / name,
                   raw ? xmp_sidecar(file) : std::nullopt};
  taken_[n].insert(folded);
  if (spot.sidecar) taken_[n].insert(stem + ".xmp");
  return spot;
}

std::vector<fs::path> StagingPlan::subfolders() const {
  std::vector<fs::path> out;
  for (const auto& [n, names] : taken_)
    if (n > 0 && !names.empty()) out.push_back(staging_ / std::to_string(n));
  return out;
}

DeliveryResult deliver_staged(const Guard& guard, const std::vector<fs::path>& staged,
                              const fs::path& watched_folder) {
  DeliveryResult result;
  for (const fs::path& path : staged) {
    const std::string name = lossy_utf8(path.filename().native());
    if (is_xmp_name(name)) continue;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) continue;
    try {
      std::optional<fs::path> sidecar = xmp_sidecar(path);
      result.delivered.push_back(
          sidecar ? deliver_with_sidecar(guard, path, *sidecar, name, watched_folder)
                  : move_into_folder(guard, path, watched_folder, {}));
    } catch (const std::exception& e) {
      // The file's own sentence, without the context chain.
      result.failures.push_back({path, innermost_message(e)});
    }
  }
  return result;
}

}  // namespace sorvane
