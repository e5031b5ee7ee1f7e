/*
 * Checks how paths are classed by extension, which paths belong together as shots of one picture,
 * and which half of a RAW and JPEG pair is left out. It works on path text alone and creates no
 * files. The kinds and the pair keys are tested separately first; the policy tests then need both,
 * since a pair is two kinds that share a folder and a stem.
 */
#include "foundation/media.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "foundation/text.hpp"

namespace sorvane {
namespace {

TEST(MediaKind, ClassifiesByLastExtension) {
  struct Case {
    const char* path;
    std::optional<FileKind> kind;
  };
  // The extension is taken from the last real component, so "a/IMG.JPG/" and "a/IMG.JPG/." still
  // count as the JPEG, while "a/IMG.JPG/.." names the parent and has no kind. A name that is only
  // a leading dot and letters, such as ".jpg", has no extension. Invalid bytes matter only inside
  // the extension: "\xFF\xFE.jpg" is a JPEG, "a.\xFFjpg" is nothing.
  const Case cases[] = {
      {"a.JPEG", FileKind::Jpeg},
      {"a.Heif", FileKind::Heic},
      {"a.M2TS", FileKind::Video},
      {"a.3FR", FileKind::Raw},
      {"a.kdc", FileKind::Raw},
      {"a.dng", FileKind::Dng},
      {"a.TiF", FileKind::Tiff},
      {"a.png", FileKind::Png},
      {"a.webp", FileKind::OtherImage},
      {"a.3gp", FileKind::Video},
      {"/card/DCIM/100CANON/IMG_0001.CR3", FileKind::Raw},
      {".hidden.jpg", FileKind::Jpeg},
      {"archive.tar.jpg", FileKind::Jpeg},
      {"a/IMG.JPG/", FileKind::Jpeg},
      {"a/IMG.JPG/.", FileKind::Jpeg},
      {"a/IMG.JPG/./", FileKind::Jpeg},
      {"photo.jpg.tmp", std::nullopt},
      {"a.jpe", std::nullopt},
      {"a.xmp", std::nullopt},
      {"a.lrcat", std::nullopt},
      {"a", std::nullopt},
      {"a.", std::nullopt},
      {".jpg", std::nullopt},
      {"..", std::nullopt},
      {"a/IMG.JPG/..", std::nullopt},
      {"/", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      // Only ASCII letters are lower-cased: a Kelvin sign is not a K.
      {"a.\xE2\x84\xAA"
       "DC",
       std::nullopt},
      {"a.\xFFjpg", std::nullopt},
      {"\xFF\xFE.jpg", FileKind::Jpeg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(media_kind(c.path), c.kind);
  }
}

TEST(MediaKind, KnowsEveryListedExtensionInAnyCase) {
  // A second copy of the extension list, kept by hand: one that is removed or moved to another
  // kind fails here, but a newly supported one goes unnoticed until it is added.
  const std::pair<FileKind, std::vector<std::string>> table[] = {
      {FileKind::Raw, {"cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "raf", "orf",
                       "rw2", "pef", "srw", "x3f", "3fr", "iiq", "rwl", "erf", "mos", "kdc"}},
      {FileKind::Dng, {"dng"}},
      {FileKind::Jpeg, {"jpg", "jpeg"}},
      {FileKind::Heic, {"heic", "heif"}},
      {FileKind::Tiff, {"tif", "tiff"}},
      {FileKind::Png, {"png"}},
      {FileKind::OtherImage, {"psd", "gif", "webp"}},
      {FileKind::Video, {"mov", "mp4", "m4v", "avi", "mts", "3gp", "m2ts"}},
  };
  for (const auto& [kind, extensions] : table) {
    for (const std::string& ext : extensions) {
      SCOPED_TRACE(ext);
      std::string upper = ext;
      // std::toupper needs a value in unsigned char range, hence the inner cast.
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(media_kind("d/IMG_0001." + ext), kind);
      EXPECT_EQ(media_kind("d/IMG_0001." + upper), kind);
    }
  }
}

TEST(PairKey, FoldersCompareByComponentAndStemsByFullLowerCase) {
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    bool same;
  };
  // Doubled separators and "." are ignored in a folder, but ".." is not resolved: "d/x/../IMG.CR2"
  // stays apart from "d/IMG.JPG". Only the last extension is cut, so "a.tar.CR2" and "A.TAR.jpg"
  // both come down to "a.tar". A byte that is not valid UTF-8 becomes U+FFFD and therefore equals
  // a stem that already holds that character.
  const Case cases[] = {
      {"ASCII case", "d/IMG_0001.CR2", "d/img_0001.jpg", true},
      {"doubled separator", "d//IMG.CR2", "d/IMG.JPG", true},
      {"interior dot", "d/./IMG.CR2", "d/IMG.JPG", true},
      {"other folder", "d/IMG.CR2", "e/IMG.JPG", false},
      {"parent not resolved", "d/x/../IMG.CR2", "d/IMG.JPG", false},
      {"suffixed stem", "d/IMG_0001.CR2", "d/IMG_0001-1.JPG", false},
      {"only last extension", "d/a.tar.CR2", "d/A.TAR.jpg", true},
      {"non-ASCII capitals", "d/\xC3\x89T\xC3\x89.CR2", "d/\xC3\xA9t\xC3\xA9.jpg", true},
      // ΟΔΟΣ lower-cases to οδος with a final sigma, not a medial one.
      {"final sigma", "d/\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3.CR2",
       "d/\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82.jpg", true},
      {"medial sigma is not final", "d/\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3.CR2",
       "d/\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83.jpg", false},
      {"invalid bytes as U+FFFD", "d/a\xFF.CR2", "d/a\xEF\xBF\xBD.jpg", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pair_key(c.a) == pair_key(c.b), c.same);
  }
}

// The root and a bare file name both give an empty folder, and a path that ends in ".." gives an
// empty stem. A leading dot starts the stem rather than an extension, so ".profile" stays whole.
TEST(PairKey, EdgeShapes) {
  EXPECT_EQ(pair_key("/").folder, fs::path());
  EXPECT_EQ(pair_key("").stem, "");
  EXPECT_EQ(pair_key("IMG.JPG").folder, fs::path());
  EXPECT_EQ(pair_key("d/..").stem, "");
  EXPECT_EQ(pair_key(".profile").stem, ".profile");
  EXPECT_EQ(pair_key("archive.tar.gz").stem, "archive.tar");
  // Full mapping: U+0130 becomes i followed by a combining dot above.
  EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");
}

TEST(PairPolicy, SplitsCompletePairsOnly) {
  using P = PairPolicy;
  struct Case {
    const char* name;
    std::vector<fs::path> input;
    P policy;
    // Listed in input order, because the vectors are compared element by element.
    std::vector<fs::path> dropped;
  };
  // A group may hold more than two files: under RawOnly both the JPG and the HEIC go, under
  // JpegOnly both the CR2 and the DNG. Nothing is dropped unless both halves are present, so a
  // lone RAW survives JpegOnly. TIFF, PNG, video and sidecar files complete no pair and are kept.
  // In the A/B row, A.jpg is dropped although its RAW comes last, and B.jpg stays because it has
  // none.
  const Case cases[] = {
      {"raw-only drops the JPEG",
       {"d/IMG_0001.CR2", "d/IMG_0001.JPG"},
       P::RawOnly,
       {"d/IMG_0001.JPG"}},
      {"jpeg-only drops the RAW",
       {"d/IMG_0001.CR2", "d/IMG_0001.JPG"},
       P::JpegOnly,
       {"d/IMG_0001.CR2"}},
      {"both drops nothing", {"d/IMG_0001.CR2", "d/IMG_0001.JPG"}, P::Both, {}},
      {"JPEG and HEIC both dropped",
       {"d/IMG_0001.CR2", "d/IMG_0001.JPG", "d/IMG_0001.HEIC"},
       P::RawOnly,
       {"d/IMG_0001.JPG", "d/IMG_0001.HEIC"}},
      {"CR2 and DNG both dropped",
       {"d/IMG_0001.CR2", "d/IMG_0001.DNG", "d/IMG_0001.JPG"},
       P::JpegOnly,
       {"d/IMG_0001.CR2", "d/IMG_0001.DNG"}},
      {"DNG is a RAW half", {"d/IMG_0001.DNG", "d/IMG_0001.JPG"}, P::RawOnly, {"d/IMG_0001.JPG"}},
      {"different folders", {"d/IMG_0001.CR2", "e/IMG_0001.JPG"}, P::RawOnly, {}},
      {"case-blind stems", {"d/IMG_0001.CR2", "d/img_0001.jpg"}, P::RawOnly, {"d/img_0001.jpg"}},
      {"lone RAW", {"d/IMG_0001.CR2"}, P::JpegOnly, {}},
      {"lone JPEG", {"d/IMG_0001.JPG"}, P::RawOnly, {}},
      {"other kinds are no half",
       {"d/IMG_0001.CR2", "d/IMG_0001.TIF", "d/IMG_0001.PNG", "d/IMG_0001.MOV"},
       P::JpegOnly,
       {}},
      {"sidecar beside a pair stays",
       {"d/IMG_0001.xmp", "d/IMG_0001.CR2", "d/IMG_0001.JPG"},
       P::JpegOnly,
       {"d/IMG_0001.CR2"}},
      {"the JPEG half may come first", {"d/A.jpg", "d/B.jpg", "d/A.NEF"}, P::RawOnly, {"d/A.jpg"}},
      {"empty input", {}, P::RawOnly, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PairSplit split = apply_pair_policy(c.input, c.policy);
    EXPECT_EQ(split.dropped, c.dropped);
    std::vector<fs::path> kept;
    // The expected kept list is the input without the dropped paths, in the same order, so a row
    // needs to state only what is dropped. This works because no row lists a path twice.
    for (const fs::path& p : c.input)
      if (std::find(c.dropped.begin(), c.dropped.end(), p) == c.dropped.end()) kept.push_back(p);
    EXPECT_EQ(split.kept, kept);
  }
}

}  // namespace
}  // namespace sorvane
