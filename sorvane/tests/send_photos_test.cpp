// End to end: sorvane send-photos in a sandbox, with Photos played by the test kit's
// osascript plugin, Lightroom, df and pgrep by the stand-ins, and the real ExifTool.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "../../sorvane-core/tests/photo_test_files.hpp"
#include "send_files_support.hpp"

namespace {

using namespace sendtest;
using nlohmann::json;
using nlohmann::ordered_json;

// Compared word for word with the error field, and also embedded in a logged line, so a change to
// the program's wording must be made here too.
const std::string kBlocked =
    "This Mac is blocking VEK Kestrune from controlling Photos. Open System Settings > "
    "Privacy & Security > Automation, find VEK Kestrune, and turn on Photos. Then try again.";
const std::string kICloud =
    "Photos couldn't export it. Usually this means the original is still in iCloud and hasn't "
    "downloaded to this Mac yet (Photos > Settings > iCloud > Download Originals to this Mac).";
const std::string kTimeoutText =
    "0:0: execution error: Photos got an error: AppleEvent timed out. (-1712)";

// The smallest selection entry the tests use. Tests that need a favorite mark, keywords, a name or
// a description add those members to the returned object, so an entry without them stands for a
// photo with nothing to carry over.
json item(const std::string& id, const std::string& filename) {
  return {{"id", id}, {"filename", filename}};
}
// "from" names a file in the sandbox's fixtures folder, so this relies on SetUp having written
// tiny.jpg there. text_file needs no such file, because its content travels inside the fixture.
json jpeg_file(const std::string& name) { return {{"name", name}, {"from", "tiny.jpg"}}; }
json text_file(const std::string& name, const std::string& text) {
  return {{"name", name}, {"text", text}};
}

// The defaulted comparison lets a test compare the whole progress sequence at once, so an extra,
// missing or reordered event fails as surely as a wrong count.
struct Event {
  std::string phase;
  uint64_t done, total;
  std::string message;
  bool operator==(const Event&) const = default;
};

// Picks the progress events out of stderr and passes over its other lines. A line counts only if
// "done" is its very first member, so reordering the members in the program would make events
// vanish here rather than fail to parse. A recognised line lacking one of the four members throws.
std::vector<Event> events(const std::string& err) {
  std::vector<Event> out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("{\"done\"")) continue;
    const json j = json::parse(line);
    out.push_back({j.at("phase"), j.at("done"), j.at("total"), j.at("message")});
  }
  return out;
}

// The ledger text with each "sent_at" value, once checked for its form, replaced by T.
std::string without_times(std::string text) {
  // The spacing must match the ledger's own formatting exactly. If it did not, nothing would be
  // found and the real times would stay in the text, which then fails the caller's comparison.
  const std::string key = "\"sent_at\": \"";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
    at += key.size();
    // A stamp such as 2024-01-01 09:00:00 has 19 characters. Near the end of the text substr
    // returns fewer, which the size check reports, and the loop below stays within what was
    // returned.
    const std::string stamp = text.substr(at, 19);
    EXPECT_EQ(stamp.size(), 19u);
    for (size_t i = 0; i < stamp.size(); ++i) {
      // Works out the character wanted at each position: dashes at 4 and 7, a space at 10, colons
      // at 13 and 16. '0' stands for "some digit" at the rest, so the form is checked but not
      // whether the date is a real one.
      const char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
      // The cast matters because isdigit is undefined for negative values, which a plain char can
      // hold when the text is not ASCII.
      EXPECT_TRUE(want == '0' ? std::isdigit(static_cast<unsigned char>(stamp[i])) != 0
                              : stamp[i] == want)
          << stamp;
    }
    // The text shrinks by 18 characters while the position stays on the T, which is already past
    // the key, so the next search cannot find the same entry again.
    text.replace(at, 19, 1, 'T');
  }
  return text;
}

// Each test gets its own object and thus its own sandbox and watched folder. The usual path is
// set_photos to describe what Photos holds, send to run the program, then checks on the reply, the
// watched folder, the ledger and the recorded calls. Tests that loop over cases share one sandbox
// and must clear what the previous case left.
class SendPhotosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    watched_ = sb_.root() / "Auto Import";
    fs::create_directories(watched_);
    standard_setup(sb_, watched_);
    sb_.use_real_exiftool();
    sb_.write_file(sb_.fixtures_dir() / "tiny.jpg", phototest::tiny_jpeg());
    sb_.write_file(sb_.fixtures_dir() / "tiny.png", phototest::tiny_png());
  }

  // Replaces the whole fixture, so a later call in the same test must again name each photo that
  // the next run should see.
  void set_photos(const json& fixture) const {
    sb_.write_file(sb_.fixtures_dir() / "photos.json", fixture.dump(2));
  }
  // Takes the arguments by value because it puts the global flag and the command name in front of
  // them. Another global flag, such as --progress, has to come before the command name, so a test
  // that needs one calls the sandbox directly.
  testkit::RunResult send(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--json", "send-photos"});
    return sb_.run(args);
  }
  fs::path ledger() const { return sb_.support_dir() / "ledgers" / "photos-sent.json"; }
  // An export passes its script inline with -e, and that is what tells it apart here. Reading the
  // selection is not counted, as the plan test shows: it gets three photos reported while this
  // list stays empty.
  std::vector<testkit::StandinCall> exports() const {
    std::vector<testkit::StandinCall> out;
    for (const auto& c : sb_.calls("osascript"))
      if (!c.args.empty() && c.args[0] == "-e") out.push_back(c);
    return out;
  }
  // The plain json type keeps its members sorted by key, so the ids come back in alphabetical
  // order whatever order the file has. Expected lists must be written in that order.
  std::vector<std::string> ledger_ids() const {
    std::vector<std::string> ids;
    const json doc = json::parse(read_all(ledger()));
    for (const auto& [id, entry] : doc.items()) ids.push_back(id);
    return ids;
  }

  testkit::Sandbox sb_;
  fs::path watched_;
};

// The estimate is 41943040 bytes (40 MiB) a photo: 2 x 41943040 = 83886080 with B left out, and 3
// x 41943040 = 125829120 with --resend. The message rounds in decimal megabytes, giving 83.9 and
// 125.8.
TEST_F(SendPhotosTest, PlanReportsWithoutExportingOrWriting) {
  set_photos(
      {{"selection", {item("A", "IMG_1.JPG"), item("B", "IMG_2.JPG"), item("C", "IMG_3.JPG")}},
       {"library", json::object()}});
  // Kept as exact text because the test later compares the file byte for byte, so even rewriting
  // the same entries in another layout would fail. The entry has no "catalog" member and must
  // still count as sent.
  const std::string before =
      "{\n  \"B\": {\n    \"sent_at\": \"2024-01-01 09:00:00\",\n    \"filename\": \"IMG_2.JPG\",\n"
      "    \"delivered\": [\n      \"IMG_2.JPG\"\n    ]\n  }\n}";
  sb_.write_file(ledger(), before);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    uint64_t skipped, estimate;
    std::string message;
  };
  const Case cases[] = {
      {"sent photos left out",
       {"--plan"},
       1,
       83886080,
       "Ready to send 2 photos (about 83.9 MB). Going into the Lightroom catalog: Travel"},
      {"resend counts them in",
       {"--plan", "--resend"},
       0,
       125829120,
       "Ready to send 3 photos (about 125.8 MB). Going into the Lightroom catalog: Travel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testkit::RunResult r = send(c.args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const ordered_json doc = r.doc();
    EXPECT_EQ(doc["dry_run"], true);
    EXPECT_EQ(doc["requested"], 3);
    EXPECT_EQ(doc["skipped_already_sent"], c.skipped);
    EXPECT_EQ(doc["estimate_bytes"], c.estimate);
    EXPECT_EQ(doc["message"], c.message);
    EXPECT_TRUE(exports().empty());
    EXPECT_TRUE(staging_subfolders(sb_).empty());
    EXPECT_TRUE(tree(watched_).empty());
    EXPECT_EQ(read_all(ledger()), before);
  }
  // A plan does not ask for the free space either. Checked after the loop, this covers both cases.
  EXPECT_TRUE(sb_.calls("df").empty());
}

TEST_F(SendPhotosTest, CarriesMetadataHonoursThePairPolicyAndKeepsTheLedger) {
  // Chosen to stress the way text reaches ExifTool: surrounding spaces, a non-ASCII letter, a
  // leading # and quotes. " Beach " and "Beach" are equal once trimmed, so three keywords should
  // remain of the four.
  const json keywords = {" Beach ", "Zo\xC3\xAB", "#1 \"best\"", "Beach"};
  json a = item("A/L0/001", "IMG_1.HEIC");
  a["favorite"] = true;
  a["keywords"] = keywords;
  a["name"] = "Sunset \"at\" # sea";
  a["description"] = "Line one\nLine two \\ \xE2\x80\x94 end";
  json b = item("B/L0/001", "IMG_2.CR2");
  b["keywords"] = {"Raw"};
  // A is a HEIC in the selection but its export is a JPG, so delivered names must come from the
  // exported file. B exports a raw and JPEG pair, of which raw-only keeps the CR2 and drops one
  // file. C has nothing to carry over.
  set_photos({{"selection", {a, b, item("C/L0/001", "Screen.png")}},
              {"library",
               {{"A/L0/001", {{"originals", {jpeg_file("IMG_1.JPG")}}}},
                {"B/L0/001",
                 {{"originals", {text_file("IMG_2.CR2", "raw bytes"), jpeg_file("IMG_2.JPG")}}}},
                {"C/L0/001", {{"originals", {{{"name", "Screen.png"}, {"from", "tiny.png"}}}}}}}}});

  testkit::RunResult r = sb_.run({"--json", "--progress", "send-photos", "--pair", "raw-only"});
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  ordered_json doc = r.doc();
  EXPECT_EQ(doc["requested"], 3);
  EXPECT_EQ(doc["sent"], 3);
  EXPECT_EQ(doc["files_delivered"], 3);
  EXPECT_EQ(doc["favorites_rated"], 1);
  EXPECT_EQ(doc["dropped_by_pair_policy"], 1);
  EXPECT_EQ(doc["metadata_failures"], ordered_json::array());
  EXPECT_EQ(texts(doc["delivered"]),
            (std::vector<std::string>{(watched_ / "IMG_1.JPG").string(),
                                      (watched_ / "IMG_2.CR2").string(),
                                      (watched_ / "Screen.png").string()}));
  // The total is 0 while the selection is still being read, since the number of photos is not
  // known yet. All three photos fit in one batch, hence a single copying event.
  EXPECT_EQ(events(r.err),
            (std::vector<Event>{{"select", 0, 0, "Reading the selection in Photos..."},
                                {"export", 0, 3, "Copying photos 1-3 of 3 out of Photos..."},
                                {"export", 3, 3, "3 of 3 sent"}}));

  // The folder and the ids reach the script as arguments, never inside its text.
  const auto calls = exports();
  ASSERT_EQ(calls.size(), 1u);
  // Four fixed arguments, namely -e, the script, the staging folder and the originals flag, are
  // followed by the three ids. Asserting the count first keeps the indexing below within range.
  ASSERT_EQ(calls[0].args.size(), 7u);
  EXPECT_EQ(calls[0].args[3], "1");
  EXPECT_EQ(std::vector<std::string>(calls[0].args.begin() + 4, calls[0].args.end()),
            (std::vector<std::string>{"A/L0/001", "B/L0/001", "C/L0/001"}));
  EXPECT_TRUE(calls[0].args[2].starts_with((sb_.support_dir() / "staging" / "photos-").string()));
  for (const char* outside : {"A/L0/001", "staging"})
    EXPECT_EQ(calls[0].args[1].find(outside), std::string::npos) << outside;

  const Files arrived = tree(watched_);
  // Four files arrive though files_delivered is 3: the sidecar made for the raw is counted neither
  // there nor in the "delivered" list.
  EXPECT_EQ(arrived.size(), 4u);  // IMG_1.JPG, IMG_2.CR2 with its new IMG_2.xmp, Screen.png
  // Metadata for a raw goes into the sidecar, so the raw's own bytes must stay untouched. The PNG
  // is unchanged too, because its photo had no fields to write.
  EXPECT_EQ(arrived.at("IMG_2.CR2"), "raw bytes");
  EXPECT_EQ(arrived.at("Screen.png"), phototest::tiny_png());
  const phototest::Xmp jpeg = phototest::read_xmp(sb_, watched_ / "IMG_1.JPG");
  EXPECT_EQ(jpeg.rating, 5);
  // The favorite mark becomes a keyword of its own, placed first, as well as the rating of 5. The
  // others keep their order with the repeat removed.
  EXPECT_EQ(jpeg.subject,
            (std::vector<std::string>{"Photos Favorite", "Beach", "Zo\xC3\xAB", "#1 \"best\""}));
  EXPECT_EQ(jpeg.title, "Sunset \"at\" # sea");
  EXPECT_EQ(jpeg.description, "Line one\nLine two \\ \xE2\x80\x94 end");
  const phototest::Xmp sidecar = phototest::read_xmp(sb_, watched_ / "IMG_2.xmp");
  // B has a keyword but is no favorite, so no rating may be written at all, not even 0.
  EXPECT_EQ(sidecar.rating, std::nullopt);
  EXPECT_EQ(sidecar.subject, (std::vector<std::string>{"Raw"}));
  EXPECT_TRUE(staging_subfolders(sb_).empty());

  // A second send: A is left out, the new photo's name is taken and it arrives as -1.
  set_photos({{"selection", {a, item("D/L0/001", "IMG_1.HEIC")}},
              {"library", {{"D/L0/001", {{"edited", {jpeg_file("IMG_1.JPG")}}}}}}});
  r = send({"--edited", "--no-metadata"});
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  doc = r.doc();
  EXPECT_EQ(doc["skipped_already_sent"], 1);
  EXPECT_EQ(doc["sent"], 1);
  EXPECT_EQ(doc["favorites_rated"], 0);
  EXPECT_EQ(exports().back().args[3], "0");
  // The file that took the name first is kept, and the newcomer gets the suffix.
  EXPECT_EQ(read_all(watched_ / "IMG_1-1.JPG"), phototest::tiny_jpeg());

  const std::string text = without_times(read_all(ledger()));
  // Fixes the layout of the whole file, including member order, indentation and the lack of a
  // final newline. "filename" holds the name from Photos while "delivered" holds the name on disk,
  // as for D with IMG_1.HEIC and IMG_1-1.JPG. B's sidecar is not listed.
  EXPECT_EQ(
      text,
      "{\n"
      "  \"A/L0/001\": {\n    \"sent_at\": \"T\",\n    \"filename\": \"IMG_1.HEIC\",\n"
      "    \"delivered\": [\n      \"IMG_1.JPG\"\n    ],\n    \"catalog\": \"Travel\"\n  },\n"
      "  \"B/L0/001\": {\n    \"sent_at\": \"T\",\n    \"filename\": \"IMG_2.CR2\",\n"
      "    \"delivered\": [\n      \"IMG_2.CR2\"\n    ],\n    \"catalog\": \"Travel\"\n  },\n"
      "  \"C/L0/001\": {\n    \"sent_at\": \"T\",\n    \"filename\": \"Screen.png\",\n"
      "    \"delivered\": [\n      \"Screen.png\"\n    ],\n    \"catalog\": \"Travel\"\n  },\n"
      "  \"D/L0/001\": {\n    \"sent_at\": \"T\",\n    \"filename\": \"IMG_1.HEIC\",\n"
      "    \"delivered\": [\n      \"IMG_1-1.JPG\"\n    ],\n    \"catalog\": \"Travel\"\n  }\n"
      "}");
}

// Both photos have fields that would normally be written, one into the JPEG and one into a new
// sidecar. Comparing names and bytes together proves that neither happened.
TEST_F(SendPhotosTest, NoMetadataLeavesTheCopiesAsExported) {
  json a = item("A", "IMG_1.JPG");
  a["favorite"] = true;
  a["name"] = "Title";
  json b = item("B", "IMG_2.CR2");
  b["keywords"] = {"k"};
  set_photos({{"selection", {a, b}},
              {"library",
               {{"A", {{"originals", {jpeg_file("IMG_1.JPG")}}}},
                {"B", {{"originals", {text_file("IMG_2.CR2", "raw")}}}}}}});
  const testkit::RunResult r = send({"--no-metadata"});
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  EXPECT_EQ(r.doc()["favorites_rated"], 0);
  EXPECT_EQ(tree(watched_), (Files{{"IMG_1.JPG", phototest::tiny_jpeg()}, {"IMG_2.CR2", "raw"}}));
}

TEST_F(SendPhotosTest, AnExportedSidecarGetsTheFieldsAndOnlyWrittenFavoritesCount) {
  // A sidecar as a raw converter leaves it, written by ExifTool itself.
  const fs::path own = sb_.fixtures_dir() / "own.xmp";
  // Written to the fixtures folder so that the library entries below can refer to it by name. The
  // title and creator must survive the send, while the rating of 1 must give way to 5.
  const testkit::RunResult made = sb_.run_program(
      phototest::kExiftool, {"-q", "-o", own.string(), "-XMP-dc:Title=Owl at dusk",
                             "-XMP-dc:Creator=Ana", "-XMP-xmp:Rating=1"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // Sets no name on purpose: with no title coming from Photos, the one already in the sidecar has
  // to stay.
  auto favorite = [](const std::string& id, const std::string& filename) {
    json photo = item(id, filename);
    photo["favorite"] = true;
    photo["keywords"] = {"Owl"};
    return photo;
  };
  // The sidecar's content is given by the caller as either "from" or "text", and its name is added
  // here, so one helper can describe both a usable sidecar and a broken one.
  auto raw_with = [](const std::string& raw, const std::string& sidecar, json sidecar_file) {
    sidecar_file["name"] = sidecar;
    return json{{"originals", {text_file(raw, "raw"), sidecar_file}}};
  };
  // A and B differ in the case of the sidecar's extension, and both must arrive as .xmp. C and D
  // are types that get no fields, E takes them inside the JPEG, and F has a sidecar ExifTool
  // cannot parse.
  set_photos(
      {{"selection",
        {favorite("A", "IMG_0201.CR2"), favorite("B", "IMG_0202.CR2"),
         favorite("C", "IMG_0203.MOV"), favorite("D", "IMG_0204.GIF"),
         favorite("E", "IMG_0205.JPG"), favorite("F", "IMG_0206.CR2")}},
       {"library",
        {{"A", raw_with("IMG_0201.CR2", "IMG_0201.xmp", {{"from", "own.xmp"}})},
         {"B", raw_with("IMG_0202.CR2", "IMG_0202.XMP", {{"from", "own.xmp"}})},
         {"C", {{"originals", {text_file("IMG_0203.MOV", "video")}}}},
         {"D", {{"originals", {text_file("IMG_0204.GIF", "gif")}}}},
         {"E", {{"originals", {jpeg_file("IMG_0205.JPG")}}}},
         {"F", raw_with("IMG_0206.CR2", "IMG_0206.xmp", {{"text", "not a sidecar at all"}})}}}});

  const testkit::RunResult r = send({});
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  const ordered_json doc = r.doc();
  EXPECT_EQ(doc["sent"], 6);
  // The video and the GIF carry nothing, and F's sidecar could not be written.
  EXPECT_EQ(doc["favorites_rated"], 3) << doc.dump(2);
  ASSERT_EQ(doc["metadata_failures"].size(), 1u) << doc.dump(2);
  const std::string failure = doc["metadata_failures"][0];
  EXPECT_TRUE(failure.starts_with("IMG_0206.CR2: Error: ")) << failure;
  // The message should name the photo, not the temporary folder where ExifTool worked on it.
  EXPECT_EQ(failure.find("staging"), std::string::npos) << failure;

  std::vector<std::string> arrived;
  for (const auto& [name, content] : tree(watched_)) arrived.push_back(name);
  EXPECT_EQ(arrived, (std::vector<std::string>{"IMG_0201.CR2", "IMG_0201.xmp", "IMG_0202.CR2",
                                               "IMG_0202.xmp", "IMG_0203.MOV", "IMG_0204.GIF",
                                               "IMG_0205.JPG", "IMG_0206.CR2", "IMG_0206.xmp"}));
  // After the failed write the sidecar is still delivered, with the content it was exported with.
  EXPECT_EQ(read_all(watched_ / "IMG_0206.xmp"), "not a sidecar at all");
  for (const char* sidecar : {"IMG_0201.xmp", "IMG_0202.xmp"}) {
    SCOPED_TRACE(sidecar);
    const fs::path path = watched_ / sidecar;
    const phototest::Xmp xmp = phototest::read_xmp(sb_, path);
    EXPECT_EQ(xmp.rating, 5);
    EXPECT_EQ(xmp.subject, (std::vector<std::string>{"Photos Favorite", "Owl"}));
    EXPECT_EQ(xmp.title, "Owl at dusk");
    // With -s3 ExifTool prints the bare value without a tag name, so the output is just the name
    // and a newline.
    const testkit::RunResult creator =
        sb_.run_program(phototest::kExiftool, {"-s3", "-XMP-dc:Creator", path.string()});
    EXPECT_EQ(creator.out, "Ana\n");
  }
  EXPECT_EQ(phototest::read_xmp(sb_, watched_ / "IMG_0205.JPG").rating, 5);
}

TEST_F(SendPhotosTest, ExportTroublesFailOnlyThePhotosConcerned) {
  struct Case {
    const char* name;
    json selection;
    json library;
    json failures;
    std::optional<json> df_sequence;
    std::vector<std::string> sent;                            // ledger ids afterwards
    std::vector<std::pair<std::string, std::string>> failed;  // id, reason
    size_t exports;
    std::vector<std::string> warnings;
    std::string message_start;
  };
  const json abc = {item("A", "IMG_1.JPG"), item("B", "IMG_2.JPG"), item("C", "IMG_3.JPG")};
  const json one = {{"originals", {jpeg_file("IMG_1.JPG")}}};
  const json two = {{"originals", {jpeg_file("IMG_2.JPG")}}};
  const json three = {{"originals", {jpeg_file("IMG_3.JPG")}}};
  const std::string plenty = df_output(kPlentyKb);
  // Export counts, case by case: the first makes one batch call and three single ones, 4 in all.
  // In the second the batch yields A alone, so B and C are retried, making 3. In the third A and B
  // share a name apart from case and extension, so B waits for a second batch; the fourth df
  // answer stops that batch before its export, leaving 1.
  const Case cases[] = {
      {"a batch that times out is retried one photo at a time",
       abc,
       {{"A", one}, {"B", two}, {"C", three}},
       {{{"when", "batch"}, {"error", -1712}}, {{"when", "alone"}, {"id", "C"}, {"error", -1712}}},
       std::nullopt,
       {"A", "B"},
       {{"C", "Photos took too long to answer (timed out)."}},
       4,
       {"export of 3 photos failed (Photos didn't answer: " + kTimeoutText +
        "); retrying 3 one at a time"},
       "Sent 2 photos (2 files)"},
      {"an export with fewer files than photos",
       abc,
       {{"A", one},
        {"B", {{"originals", {jpeg_file("IMG_2.JPG")}}, {"alone_only", true}}},
        {"C", json::object()}},
       json::array(),
       std::nullopt,
       {"A", "B"},
       {{"C", kICloud}},
       3,
       {"export of 3 photos was incomplete; retrying 2 one at a time"},
       "Sent 2 photos (2 files)"},
      {"the space runs short before the second batch",
       {item("A", "IMG_1.JPG"), item("B", "img_1.HEIC"), item("C", "IMG_3.JPG")},
       {{"A", one}, {"B", one}, {"C", three}},
       json::array(),
       json::array({{{"stdout", plenty}},
                    {{"stdout", plenty}},
                    {{"stdout", plenty}},
                    {{"stdout", df_output(1)}}}),
       {"A", "C"},
       {{"B", "not sent: the Mac ran low on space"}},
       1,
       {},
       "There isn't enough free space on the drive holding " + watched_.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one sandbox, so leftovers would leak into the next: an old ledger would have
    // photos skipped, old files would change the delivered names, and old logs would upset the
    // counts. The df counter must go as well, or the next sequence would start partway through.
    fs::remove_all(watched_);
    fs::create_directories(watched_);
    fs::remove(ledger());
    fs::remove(sb_.log_file());
    fs::remove(sb_.root() / "kit.log");
    fs::remove(sb_.fixtures_dir() / "df_sequence.json");
    fs::remove(sb_.fixtures_dir() / "df_sequence.count");
    if (c.df_sequence)
      sb_.write_file(sb_.fixtures_dir() / "df_sequence.json", c.df_sequence->dump());
    set_photos(
        {{"selection", c.selection}, {"library", c.library}, {"export_failures", c.failures}});
    const testkit::RunResult r = send({});
    // Exit code 2 means the run finished with some photos not sent. A run that is ended by an
    // error gives 1, as the tests below expect.
    ASSERT_EQ(r.exit_code, 2) << r.err << r.out;
    const ordered_json doc = r.doc();
    EXPECT_EQ(doc["ok"], false);
    EXPECT_TRUE(doc["message"].get<std::string>().starts_with(c.message_start)) << doc["message"];
    ASSERT_EQ(doc["failed"].size(), c.failed.size());
    for (size_t i = 0; i < c.failed.size(); ++i) {
      EXPECT_EQ(doc["failed"][i]["id"], c.failed[i].first);
      EXPECT_EQ(doc["failed"][i]["reason"], c.failed[i].second);
    }
    // Photos that failed must stay out of the ledger, otherwise the next send would skip them as
    // already sent.
    EXPECT_EQ(ledger_ids(), c.sent);
    EXPECT_EQ(exports().size(), c.exports);
    EXPECT_EQ(log_messages(sb_, "WARN"), c.warnings);
    EXPECT_TRUE(staging_subfolders(sb_).empty());
  }
}

TEST_F(SendPhotosTest, PermissionRefusedEndsTheRunAfterEarlierBatchesAreKept) {
  struct Case {
    const char* name;
    json fixture;
    std::vector<std::string> recorded;
    std::string logged;
  };
  // In the second case the two names differ just in case and extension, which puts B in a batch of
  // its own. A is therefore delivered and recorded before Photos refuses B.
  const Case cases[] = {
      {"reading the selection",
       {{"selection_failure", {{"error", -1743}}}},
       {},
       "reading Photos selection: 0:0: execution error: Not authorized to send Apple events to "
       "Photos. "
       "(-1743)"},
      {"exporting the second batch",
       {{"selection", {item("A", "IMG_1.JPG"), item("B", "img_1.HEIC")}},
        {"library",
         {{"A", {{"originals", {jpeg_file("IMG_1.JPG")}}}},
          {"B", {{"originals", {jpeg_file("img_1.JPG")}}}}}},
        {"export_failures", {{{"id", "B"}, {"error", -1743}}}}},
       {"A"},
       "batch failed: " + kBlocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case checks the ledger and log it produced itself, so both are removed first. Removing
    // a file that does not exist is not an error.
    fs::remove(ledger());
    fs::remove(sb_.log_file());
    set_photos(c.fixture);
    const testkit::RunResult r = send({});
    ASSERT_EQ(r.exit_code, 1) << r.err << r.out;
    EXPECT_EQ(r.doc()["error"], kBlocked);
    EXPECT_EQ(r.doc()["ok"], false);
    const std::vector<std::string> errors = log_messages(sb_, "ERROR");
    // Looks for the expected line among the logged errors without requiring it to be the only one.
    EXPECT_NE(std::find(errors.begin(), errors.end(), c.logged), errors.end());
    if (c.recorded.empty()) {
      EXPECT_FALSE(fs::exists(ledger()));
    } else {
      EXPECT_EQ(ledger_ids(), c.recorded);
      EXPECT_TRUE(fs::exists(watched_ / "IMG_1.JPG"));
    }
  }
}

TEST_F(SendPhotosTest, AnEmptySelectionOrADamagedLedgerEndsTheRun) {
  struct Case {
    const char* name;
    json fixture;
    std::optional<std::string> ledger_text;
    std::string error;
  };
  // The message ends in a colon and a space, followed by detail that the test leaves open, so the
  // comparison is by prefix.
  const std::string damaged_start = "The record of earlier sends is damaged (" + ledger().string() +
                                    "). Move it aside to start fresh.: ";
  // The empty list is raw output with spaces around it, which must still be read as nothing
  // selected. A ledger with nothing but white space counts as damaged and not as empty, since
  // treating it as empty would forget the earlier sends.
  const Case cases[] = {
      {"nothing selected",
       {{"selection_stdout", " [] \n"}},
       std::nullopt,
       "Nothing is selected in Photos. Click the photos you want (Command-A selects all), then "
       "try again."},
      {"a ledger of white space", {{"selection", {item("A", "a.jpg")}}}, " \n", damaged_start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(ledger());
    if (c.ledger_text) sb_.write_file(ledger(), *c.ledger_text);
    set_photos(c.fixture);
    // Even a plan has to refuse here, because its count of photos already sent depends on the
    // ledger.
    const testkit::RunResult r = send({"--plan"});
    ASSERT_EQ(r.exit_code, 1) << r.err << r.out;
    EXPECT_TRUE(r.doc()["error"].get<std::string>().starts_with(c.error)) << r.doc()["error"];
    EXPECT_TRUE(exports().empty());
  }
}

}  // namespace
