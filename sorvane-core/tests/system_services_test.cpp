#include "foundation/system_services.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <map>
#include <sstream>

#include "foundation/error.hpp"
#include "sandbox.hpp"

namespace sorvane {
namespace {

using nlohmann::json;

// HostSystem passes the helper's own environment to its children, so these tests point
// the stand-ins at the sandbox through the test process's environment.
class HostSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (const char* name : {"PATH", "KIT_LOG", "KIT_FIXTURES"}) {
      setenv(name, box_.env()[name]->c_str(), 1);
    }
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("KIT_LOG");
    unsetenv("KIT_FIXTURES");
  }

  testkit::Sandbox box_;
  HostSystem host_;
  std::string saved_path_;
};

const std::string kHeader = "Filesystem 1024-blocks Used Available Capacity Mounted on\n";

TEST_F(HostSystemTest, RunReportsExitOutputAndSignal) {
  box_.set_fixture("sw_vers", json::parse(R"([
    {"args": ["ok"], "stdout": "out\n", "stderr": "err\n"},
    {"args": ["fails"], "stdout": "half", "stderr": "bad thing\n", "exit": 1},
    {"args": ["status 255"], "exit": 255},
    {"args": ["killed"], "stdout": "before", "signal": 9},
    {"args": ["terminated"], "signal": 15},
    {"args": ["bytes"], "stdout_file": "bytes.bin"}
  ])"));
  box_.write_file(box_.fixtures_dir() / "bytes.bin", "a\xff" "b\xC3");

  struct Case {
    const char* name;
    std::string arg;
    int32_t code;
    std::string out;
    std::string err;
  } cases[] = {
      {"exit 0", "ok", 0, "out\n", "err\n"},
      {"exit 1 keeps output", "fails", 1, "half", "bad thing\n"},
      {"exit 255", "status 255", 255, "", ""},
      {"killed keeps output", "killed", -1, "before", ""},
      {"terminated", "terminated", -1, "", ""},
      {"invalid UTF-8 replaced", "bytes", 0, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandOutput r = host_.run("sw_vers", {c.arg});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.stdout_text, c.out);
    EXPECT_EQ(r.stderr_text, c.err);
  }
}

TEST_F(HostSystemTest, ArgumentsArriveUnchanged) {
  box_.set_fixture("open", json::parse(R"([{"exit": 0}])"));
  const std::vector<std::string> args = {"two words", "-R", "it's \"quoted\"", "*", "$HOME",
                                         "a\nb", ""};
  std::vector<std::string_view> borrowed(args.begin(), args.end());
  EXPECT_EQ(run_program(host_, "open", borrowed).code, 0);
  auto calls = box_.calls("open");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, args);
}

TEST_F(HostSystemTest, BothStreamsDrainedTogether) {
  // Each stream alone is far past a pipe's buffer: reading one stream to its end before
  // the other would leave the child blocked on the second.
  const std::string big_out(1 << 20, 'o');
  const std::string big_err(1 << 20, 'e');
  box_.write_file(box_.fixtures_dir() / "out.bin", big_out);
  box_.write_file(box_.fixtures_dir() / "err.bin", big_err);
  box_.set_fixture("ps", json::parse(R"([{"stdout_file": "out.bin", "stderr_file": "err.bin"}])"));
  CommandOutput r = host_.run("ps", {});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.stdout_text, big_out);
  EXPECT_EQ(r.stderr_text, big_err);
}

TEST_F(HostSystemTest, MissingProgramIsStartError) {
  for (const char* program : {"no-such-program-here", "/nonexistent/dir/prog"}) {
    SCOPED_TRACE(program);
    try {
      host_.run(program, {});
      ADD_FAILURE() << "started";
    } catch (const Error& e) {
      EXPECT_EQ(e.errno_value(), ENOENT);
      EXPECT_STREQ(e.what(), std::strerror(ENOENT));
    }
  }
}

// What the child sees of its set-up: on Linux read from the child's own /proc entries,
// elsewhere asked of a shell.
TEST(HostSystemChild, StartsWithNullInputDefaultSigpipeAndNoStrayDescriptors) {
  HostSystem host;
  auto old = std::signal(SIGPIPE, SIG_IGN);  // as the helper runs

#ifdef __linux__
  CommandOutput in = host.run("/usr/bin/readlink", {"/proc/self/fd/0"});
  EXPECT_EQ(in.stdout_text, "/dev/null\n");

  // SigIgn is a hexadecimal mask; SIGPIPE (13) is bit 12.
  CommandOutput status = host.run("/usr/bin/grep", {"^SigIgn:", "/proc/self/status"});
  ASSERT_EQ(status.code, 0);
  unsigned long long ignored = std::strtoull(status.stdout_text.substr(7).c_str(), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << status.stdout_text;

  // Our ends of the two pipes must not reach the child: each pipe then shows up once
  // there, as its standard output or error (a leaked write end would also keep us
  // waiting for end of file as long as anything the child started lives).
  CommandOutput fds =
      host.run("/usr/bin/find", {"/proc/self/fd", "-mindepth", "1", "-printf", "%f %l\n"});
  std::map<std::string, std::string> target;  // descriptor -> what it refers to
  std::map<std::string, int> uses;
  std::istringstream lines(fds.stdout_text);
  for (std::string fd, what; lines >> fd >> what;) {
    target[fd] = what;
    ++uses[what];
  }
  ASSERT_EQ(target["1"].rfind("pipe:", 0), 0u) << fds.stdout_text;
  EXPECT_EQ(uses[target["1"]], 1) << fds.stdout_text;
  EXPECT_EQ(uses[target["2"]], 1) << fds.stdout_text;
#else
  CommandOutput in = host.run("/bin/sh", {"-c", "[ /dev/stdin -ef /dev/null ] && echo null"});
  EXPECT_EQ(in.stdout_text, "null\n");

  // A shell that started with SIGPIPE ignored cannot die of it.
  CommandOutput pipe = host.run("/bin/sh", {"-c", "kill -PIPE $$; echo ignored"});
  EXPECT_EQ(pipe.code, -1) << pipe.stdout_text;

  // Our pipe ends would be the lowest free descriptors after 0, 1 and 2.
  CommandOutput fds = host.run(
      "/bin/sh", {"-c", "for fd in 3 4 5 6 7 8 9; do (: <&$fd) 2>/dev/null && echo $fd; done; :"});
  EXPECT_EQ(fds.stdout_text, "") << "open in the child";
#endif

  std::signal(SIGPIPE, old);
}

TEST(ParseDfOutput, AvailableColumnOfSecondLine) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<uint64_t> bytes;  // none: "could not read free space from df"
  } cases[] = {
      {"plain", kHeader + "/dev/disk3s1 976490576 500000000 400000000 56% /\n",
       400000000ULL * 1024},
      {"no final line feed", kHeader + "/dev/disk3s1 1 2 3 4% /", 3072},
      {"carriage returns", "h\r\nfs 1 2 7\r\n", 7168},
      {"tabs and runs of spaces", "h\nfs\t1   2 \t 5 1% /\n", 5120},
      {"unicode white space", "h\nfs\xC2\xA0" "1\xE2\x80\x83" "2\xE3\x80\x80" "6 x\n", 6144},
      {"plus sign", "h\nfs 1 2 +9 1% /\n", 9216},
      {"zero", "h\nfs 1 2 0 100% /\n", 0},
      {"largest that fits", "h\nfs 1 2 18014398509481983\n", 18446744073709550592ULL},
      {"multiplication overflows", "h\nfs 1 2 18014398509481984\n", std::nullopt},
      {"number overflows", "h\nfs 1 2 18446744073709551616\n", std::nullopt},
      {"header only", kHeader, std::nullopt},
      {"nothing", "", std::nullopt},
      {"three fields", "h\nfs 1 2\n", std::nullopt},
      {"not a number", "h\nfs 1 2 4G 1% /\n", std::nullopt},
      {"negative", "h\nfs 1 2 -4 1% /\n", std::nullopt},
      {"name with a space shifts columns", "h\nmy disk 10 20 30 1% /\n", 20480},
      {"third line ignored", "h\nfs 1 2 x\nfs 1 2 3\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bytes) {
      EXPECT_EQ(parse_df_output(c.text), *c.bytes);
    } else {
      try {
        parse_df_output(c.text);
        ADD_FAILURE() << "parsed";
      } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "could not read free space from df");
      }
    }
  }
}

TEST_F(HostSystemTest, FreeSpaceAsksDfAboutNearestExistingFolder) {
  fs::create_directories(box_.root() / "Volumes/Card");
  box_.set_fixture("df", json::array({{{"args", {"-Pk", "*"}},
                                       {"stdout", kHeader + "/dev/disk4 100 50 42 50% /x\n"},
                                       {"exit", 1}}}));
  struct Case {
    const char* name;
    fs::path asked;
    fs::path measured;
  } cases[] = {
      {"existing folder", box_.root() / "Volumes/Card", box_.root() / "Volumes/Card"},
      {"folder still to be made", box_.root() / "Volumes/Card/Auto Import/new",
       box_.root() / "Volumes/Card"},
      {"root", "/", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(box_.root() / "kit.log");
    EXPECT_EQ(host_.free_space(c.asked), 42u * 1024);  // df's exit status is not looked at
    auto calls = box_.calls("df");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-Pk", c.measured.string()}));
  }
}

TEST_F(HostSystemTest, FreeSpaceNeverPassesAPathAsAnOption) {
  box_.set_fixture("df", json::array({{{"stdout", kHeader + "fs 1 2 3 4% /\n"}}}));
  // A relative folder named like an option, in the working folder the tests run in.
  const std::string name = "-free-space-probe-" + std::to_string(::getpid());
  fs::create_directory(name);
  EXPECT_EQ(host_.free_space(fs::path(name) / "not yet"), 3072u);
  fs::remove(name);
  auto calls = box_.calls("df");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-Pk", "./" + name}));
}

TEST_F(HostSystemTest, FreeSpaceFailures) {
  box_.set_fixture("df", json::parse(R"([{"stdout": "Filesystem\n", "stderr": "df: oops\n"}])"));
  struct Case {
    const char* name;
    fs::path path;
    const char* message;
  } cases[] = {
      {"unreadable output", box_.root(), "could not read free space from df"},
      {"relative path without an existing part", "no-such-folder-here/x", "no existing parent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      host_.free_space(c.path);
      ADD_FAILURE() << "measured";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace sorvane
