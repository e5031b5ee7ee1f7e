// The helper inside the built app bundle with no VEK_EXIFTOOL: it finds the ExifTool copied
// into the bundle and writes ratings and keywords with it, read back by the system's ExifTool.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../sorvane-core/tests/photo_test_files.hpp"
#include "send_files_support.hpp"

namespace {

using namespace sendtest;
using nlohmann::json;

#ifdef KESTRUNE_APP_BUNDLE
const fs::path kBundle = KESTRUNE_APP_BUNDLE;
#endif

class BundledExifToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef KESTRUNE_APP_BUNDLE
    GTEST_SKIP() << "the app bundle is not built";
#else
    helper_ = kBundle / "Contents/Helpers/sorvane";
    exiftool_ = kBundle / "Contents/Resources/exiftool/exiftool";
    watched_ = sb_.root() / "Auto Import";
    fs::create_directories(watched_);
    standard_setup(sb_, watched_);
    sb_.env().erase("VEK_EXIFTOOL");
    sb_.write_file(sb_.fixtures_dir() / "tiny.jpg", phototest::tiny_jpeg());
#endif
  }

  testkit::Sandbox sb_;
  fs::path helper_, exiftool_, watched_;
};

TEST_F(BundledExifToolTest, StatusFindsIt) {
  const testkit::RunResult r = sb_.run_program(helper_.string(), {"--json", "status"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.doc()["exiftool"], true);
}

// The copy carries its own Perl library: with the system's ExifTool library taken off Perl's
// module path, the bundled script still runs, and loads its library from the bundle.
TEST_F(BundledExifToolTest, RunsOnItsOwnLibrary) {
  const std::string script =
      "@INC = grep { $_ ne '/usr/share/perl5' } @INC; $0 = shift;"
      "END { print qq(\\nloaded $INC{'Image/ExifTool.pm'}\\n) } do $0; die $@ if $@;";
  const testkit::RunResult r =
      sb_.run_program("/usr/bin/perl", {"-e", script, exiftool_.string(), "-ver"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("loaded " + (exiftool_.parent_path() / "lib/Image/ExifTool.pm").string()),
            std::string::npos)
      << r.out;
}

TEST_F(BundledExifToolTest, WritesRatingsAndKeywords) {
  json a = {{"id", "A/L0/001"}, {"filename", "IMG_1.HEIC"}, {"favorite", true}};
  a["keywords"] = {"Beach", "Zo\xC3\xAB"};
  json b = {{"id", "B/L0/001"}, {"filename", "IMG_2.CR2"}, {"keywords", {"Raw"}}};
  const json photos = {
      {"selection", {a, b}},
      {"library",
       {{"A/L0/001", {{"originals", {{{"name", "IMG_1.JPG"}, {"from", "tiny.jpg"}}}}}},
        {"B/L0/001", {{"originals", {{{"name", "IMG_2.CR2"}, {"text", "raw bytes"}}}}}}}}};
  sb_.write_file(sb_.fixtures_dir() / "photos.json", photos.dump(2));

  const testkit::RunResult r = sb_.run_program(helper_.string(), {"--json", "send-photos"});
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  EXPECT_EQ(r.doc()["metadata_failures"], json::array());

  const phototest::Xmp jpeg = phototest::read_xmp(sb_, watched_ / "IMG_1.JPG");
  EXPECT_EQ(jpeg.rating, 5);
  EXPECT_EQ(jpeg.subject, (std::vector<std::string>{"Photos Favorite", "Beach", "Zo\xC3\xAB"}));
  const phototest::Xmp sidecar = phototest::read_xmp(sb_, watched_ / "IMG_2.xmp");
  EXPECT_EQ(sidecar.subject, (std::vector<std::string>{"Raw"}));
}

}  // namespace
