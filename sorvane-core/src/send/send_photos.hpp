#pragma once
// The send-photos command body: the photos selected in Apple Photos, exported in
// batches into staging, trimmed by the pair policy, given their ratings, keywords,
// titles and captions, moved into Lightroom's watched folder and recorded in the
// sent-photos ledger.

#include <cstdint>

#include "foundation/settings.hpp"
#include "send/send_report.hpp"

namespace sorvane {

struct RunContext;

// Room reserved per photo before anything is exported (40 MiB).
inline constexpr uint64_t kBytesPerPhoto = 41943040;

struct SendPhotosOptions {
  bool originals = true;       // originals rather than edited versions
  bool carry_metadata = true;  // favorites, keywords, titles and captions
  bool skip_sent = true;       // leave out photos the ledger has
  bool force = false;          // ignore a watched-folder mismatch
  bool plan = false;           // only report what would be sent
  PairPolicy pair = PairPolicy::Both;
};

// The options as the settings give them, before any flag is applied.
SendPhotosOptions send_photos_options(const Settings& settings);

// Plans or sends the current selection. Throws Error for what ends the run before the
// first batch (settings, target, the selection, nothing selected, the ledger, the first
// free-space checks) and the PhotosError NotPermitted when Photos refuses during an
// export; batches delivered before stay delivered and recorded. A shortfall before a
// later batch, a failed batch and photos or files that could not be delivered become
// failed entries of the returned report. Progress ("select", "export") goes to standard
// error when `progress` is on. Unless planning, the sent-photos ledger's lock is held from
// before anything is read until the return: while another send holds it, the Error
// "Another send from Photos is running. ..." comes before Photos is asked anything.
SendReport send_photos(const RunContext& context, const SendPhotosOptions& options, bool progress);

}  // namespace sorvane
