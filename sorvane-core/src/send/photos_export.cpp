/*
 * Puts selected photos into batches, has Photos export each batch through osascript, and works out
 * from file names which file belongs to which photo. Matching relies on the planning step: within
 * a batch no two photos share a non-empty stem key, so a name points to one owner. export_batch
 * ties the steps together: it exports the batch, lists the folder, matches the files, then exports
 * each photo still without files into its own folder, where names no longer matter. The paths it
 * returns point into staging folders that are still on disk, so they must outlive any use of those
 * paths.
 */
#include "send/photos_export.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "foundation/guard.hpp"
#include "foundation/log.hpp"
#include "foundation/media.hpp"
#include "foundation/run_context.hpp"
#include "foundation/staging.hpp"
#include "foundation/system_services.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

const char* const kICloudReason =
    "Photos couldn't export it. Usually this means the original is still in iCloud and "
    "hasn't downloaded to this Mac yet (Photos > Settings > iCloud > Download Originals to "
    "this Mac).";

// "img_0001 (2)" and "img_0001 ()" give "img_0001"; "img (a)" and "img" give nothing.
std::optional<std::string> without_copy_number(const std::string& stem) {
  // Searching from the end strips only the last suffix: "img (1) (2)" gives "img (1)", not "img".
  size_t open = stem.rfind(" (");
  if (open == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(stem).substr(open + 2);
  if (rest.empty() || rest.back() != ')') return std::nullopt;
  rest.remove_suffix(1);
  for (char c : rest)
    if (c < '0' || c > '9') return std::nullopt;
  return stem.substr(0, open);
}

// n is the size of the whole batch and retries the part of it exported again, as in "export of 40
// photos was incomplete; retrying 3 one at a time".
void log_retry(const RunContext& context, size_t n, const std::string& what, size_t retries) {
  append_log(context.log_file, LogLevel::Warn,
             "export of " + std::to_string(n) + " photos " + what + "; retrying " +
                 std::to_string(retries) + " one at a time");
}

}  // namespace

// Planning and matching both take their keys from here; if they computed them differently, the
// one-owner-per-name rule would no longer hold.
std::string stem_key(const fs::path& name) { return pair_key(name).stem; }

std::vector<std::vector<PhotoItem>> plan_export_batches(const std::vector<PhotoItem>& photos) {
  std::vector<std::vector<PhotoItem>> batches;
  // keys[b] holds the non-empty stem keys of batches[b]; the two vectors must grow together.
  std::vector<std::set<std::string>> keys;
  for (const PhotoItem& photo : photos) {
    std::string key = stem_key(photo.filename);
    // batches.size() stands for "no batch fits" until the search finds one. With A.HEIC, A.JPG,
    // B.HEIC, the second A opens batch 1 and B goes back to batch 0, so batches joined end to end
    // need not follow the selection order.
    size_t chosen = batches.size();
    for (size_t b = 0; b < batches.size(); ++b) {
      if (batches[b].size() >= kExportBatchSize) continue;
      if (!key.empty() && keys[b].count(key)) continue;
      chosen = b;
      break;
    }
    if (chosen == batches.size()) {
      batches.emplace_back();
      keys.emplace_back();
    }
    batches[chosen].push_back(photo);
    // Photos with an empty key are not recorded, so several may share a batch; matching gives them
    // no file and they get theirs from the single export.
    if (!key.empty()) keys[chosen].insert(std::move(key));
  }
  return batches;
}

const std::string& photos_export_script() {
  // Arguments are read by position: folder, originals flag, then ids from item 3 on.
  // export_from_photos builds its list in this order, so change both together.
  static const std::string script =
      "on run argv\n"
      "set destDir to item 1 of argv\n"
      "set useOriginals to (item 2 of argv is \"1\")\n"
      "tell application \"Photos\"\n"
      "set theItems to {}\n"
      "repeat with i from 3 to (count of argv)\n"
      "set end of theItems to media item id (item i of argv)\n"
      "end repeat\n"
      "with timeout of 3600 seconds\n"
      "if useOriginals then\n"
      "export theItems to (POSIX file destDir as alias) with using originals\n"
      "else\n"
      "export theItems to (POSIX file destDir as alias) without using originals\n"
      "end if\n"
      "end timeout\n"
      "end tell\n"
      "return \"ok\"\n"
      "end run";
  return script;
}

std::optional<PhotosError> export_from_photos(SystemServices& system,
                                              const std::vector<std::string>& ids,
                                              const fs::path& folder, Originals originals) {
  // Every outside value travels as an argument, so no id or folder name can change
  // what the script does.
  std::vector<std::string> args{"-e", photos_export_script(), path_text(folder),
                                originals == Originals::Yes ? "1" : "0"};
  args.insert(args.end(), ids.begin(), ids.end());
  CommandOutput out;
  try {
    out = system.run("osascript", args);
  } catch (const Error& e) {
    // A failure to start osascript is returned like a failed export rather than thrown, so
    // export_batch treats both alike.
    return PhotosError::other(e.one_line());
  }
  if (out.code != 0) return photos_error_from_stderr(out.stderr_text);
  return std::nullopt;
}

std::vector<fs::path> list_exported_media(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A listing that breaks off part-way keeps the files found so far.
    if (ec) break;
    const fs::path path = it->path();
    if (path.filename().native().starts_with('.')) continue;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!media_kind(path)) continue;
    found.push_back(path);
  }
  // Directory order is unspecified; sorting makes the order of each photo's files repeatable.
  std::sort(found.begin(), found.end());
  return found;
}

ExportMatch match_exported_files(const std::vector<fs::path>& listed,
                                 const std::vector<PhotoItem>& batch) {
  ExportMatch match;
  match.photo_files.resize(batch.size());
  std::vector<std::string> keys;
  keys.reserve(batch.size());
  for (const PhotoItem& photo : batch) keys.push_back(stem_key(photo.filename));

  const auto first_with_key = [&](const std::string& key) -> std::optional<size_t> {
    for (size_t i = 0; i < keys.size(); ++i)
      if (!keys[i].empty() && keys[i] == key) return i;
    return std::nullopt;
  };

  for (const fs::path& file : listed) {
    std::string stem = stem_key(file.filename());
    // The exact name first: "IMG_7 (1).HEIC" is its own photo's file when the batch
    // holds that photo, never a second copy of IMG_7's.
    std::optional<size_t> owner = first_with_key(stem);
    if (!owner) {
      // In a batch with IMG_7 but no "IMG_7 (1)", the file "IMG_7 (1).MOV" falls back to IMG_7 and
      // joins its other files.
      if (std::optional<std::string> base = without_copy_number(stem))
        owner = first_with_key(*base);
    }
    if (owner) match.photo_files[*owner].push_back(file);
  }
  for (size_t i = 0; i < batch.size(); ++i)
    if (match.photo_files[i].empty()) match.missing.push_back(i);
  return match;
}

BatchExport export_batch(const RunContext& context, const Guard& guard,
                         const std::vector<PhotoItem>& batch, Originals originals) {
  BatchExport result;
  const size_t n = batch.size();
  const fs::path folder = new_staging_folder(guard, "photos");
  result.staging_folders.push_back(folder);

  std::vector<std::string> ids;
  ids.reserve(n);
  for (const PhotoItem& photo : batch) ids.push_back(photo.id);

  std::optional<PhotosError> error = export_from_photos(*context.system, ids, folder, originals);
  // A refused permission would stop every single export as well, so the batch ends here instead of
  // retrying.
  if (error && error->kind() == PhotosError::Kind::NotPermitted) {
    remove_staged(guard, folder);
    throw *error;
  }
  if (error) {
    // Whatever a failed export left behind must not be taken for a photo's files.
    remove_staged(guard, folder);
    // The folder is made again because its path is already in staging_folders.
    guard.ensure_dir(folder);
    // Every position gets an empty list and counts as missing, so the loop below can index
    // photo_files and retries the whole batch.
    result.match.photo_files.assign(n, {});
    for (size_t i = 0; i < n; ++i) result.match.missing.push_back(i);
    log_retry(context, n, "failed (" + std::string(error->one_line()) + ")", n);
  } else {
    result.match = match_exported_files(list_exported_media(folder), batch);
    if (!result.match.missing.empty())
      log_retry(context, n, "was incomplete", result.match.missing.size());
  }

  // The loop walks match.missing, so it changes only photo_files; the list itself is rebuilt
  // afterwards.
  for (size_t position : result.match.missing) {
    const PhotoItem& photo = batch[position];
    const fs::path own = new_staging_folder(guard, "photo");
    result.staging_folders.push_back(own);
    std::optional<PhotosError> own_error =
        export_from_photos(*context.system, {photo.id}, own, originals);
    std::vector<fs::path> files = list_exported_media(own);
    // Files count before the error does: an export that reports a failure but leaves media still
    // succeeds. The folder was made for this photo alone, so its files need no name matching.
    if (!files.empty()) {
      result.match.photo_files[position] = std::move(files);
      continue;
    }
    if (own_error && own_error->kind() == PhotosError::Kind::NotPermitted) {
      for (const fs::path& made : result.staging_folders) {
        // One folder that can't be removed must not keep the others from being removed or replace
        // the permission error.
        try {
          remove_staged(guard, made);
        } catch (const Error&) {
        }
      }
      throw PhotosError::not_permitted(own_error->detail());
    }
    result.failed.push_back(position);
    result.failures.push_back({photo.filename, photo.id, export_failure_reason(own_error)});
  }

  // Photos recovered alone leave the list: if 0 and 2 were missing and 2 was found, only 0 stays,
  // the same positions as in failed.
  std::vector<size_t> still_missing;
  for (size_t i = 0; i < n; ++i)
    if (result.match.photo_files[i].empty()) still_missing.push_back(i);
  result.match.missing = std::move(still_missing);
  return result;
}

std::string export_failure_reason(const std::optional<PhotosError>& error) {
  if (!error) return kICloudReason;
  if (error->kind() == PhotosError::Kind::NotPermitted) return error->one_line();
  // For kind Other the detail is the failure text, so the error number can be looked for there;
  // NotPermitted, whose detail is the app name, is handled before.
  if (error->detail().find("-1712") != std::string::npos)
    return "Photos took too long to answer (timed out).";
  return kICloudReason;
}

}  // namespace sorvane
