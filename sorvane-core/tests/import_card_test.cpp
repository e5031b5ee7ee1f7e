// The verification step of a card backup, driven directly so a test can change a copy
// between the copy and its check.

#include "cards/import_card.hpp"

#include <gtest/gtest.h>

#include "send_test_support.hpp"

namespace sorvane {
namespace {

TEST(ImportVerify, ACopyChangedBeforeItsCheckIsAProblemNotAVerifiedCopy) {
  for (VerifyMethod method : {VerifyMethod::Sha256, VerifyMethod::Bytes}) {
    SCOPED_TRACE(spelling(method));
    testkit::Sandbox sb;
    auto system = std::make_shared<testkit::ScriptedSystem>();
    RunContext ctx = testing::fake_context(sb, system);
    fs::path card = sb.make_card("CARD");
    sb.write_file(card / "DCIM" / "IMG_0001.CR3", "original bytes");
    sb.write_file(card / "DCIM" / "IMG_0002.CR3", "untouched");

    ImportOptions options;
    options.backup_folder = sb.root() / "Backup";
    options.send = false;
    options.verify = method;
    options.before_verify = [](const fs::path& copy, const fs::path& written) {
      if (copy.filename() != "IMG_0001.CR3") return;
      std::FILE* f = std::fopen(written.c_str(), "r+b");
      ASSERT_NE(f, nullptr);
      std::fputc('X', f);  // one changed byte, same size
      std::fclose(f);
    };
    ImportReport report = import_card(ctx, options, false);

    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.backed_up, 1u);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].file, "IMG_0001.CR3");
    EXPECT_NE(report.problems[0].reason.find("did not verify; keep this card and try again"),
              std::string::npos)
        << report.problems[0].reason;
    EXPECT_EQ(report.verified_copies, 1u);
    EXPECT_FALSE(report.safe_to_format);
    // The copy that failed never got a name, and left nothing behind.
    std::vector<std::string> copies;
    for (auto& e : fs::recursive_directory_iterator(*options.backup_folder))
      if (e.is_regular_file()) copies.push_back(e.path().filename());
    EXPECT_EQ(copies, std::vector<std::string>{"IMG_0002.CR3"});
  }
}

}  // namespace
}  // namespace sorvane
