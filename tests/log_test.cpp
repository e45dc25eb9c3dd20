/*
 * Checks the log line prefix, when `log_line` writes anything, and how whole runs fill, append to
 * or truncate nimb.log. The unit tests redirect descriptor 2 to a temporary file to see what
 * `log_line` sends to standard error. They set the global `nimb::switches` and reset it
 * afterwards. The run tests launch the installed program and read the log file it leaves behind.
 */
#include "core/log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/switches.h"
#include "test_world.h"

namespace {

namespace fs = std::filesystem;

// What `write` sends to the standard error stream.
std::string captured_stderr(const std::function<void()>& write) {
  // The flush keeps output buffered before the redirect from landing in the capture.
  std::fflush(stderr);
  char name[] = "/tmp/nimb-stderr-XXXXXX";
  int file = ::mkstemp(name);
  int saved = ::dup(2);
  ::dup2(file, 2);
  write();
  // The flush comes before fd 2 is restored, so text still buffered reaches the temporary file and
  // not the real stderr.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(file);
  std::string text = test::read_file(name);
  ::unlink(name);
  return text;
}

const std::regex prefix_form(R"(NIMB@\[\d\d/\d\d/\d\d\]:\[\d\d:\d\d:\d\d\]: )");

class LogUnit : public ::testing::Test {
 protected:
  // UTC makes the moments built by `test::utc` print as written.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  // The switches are a global, so they are cleared here to keep one test's switches out of the
  // next.
  void TearDown() override { nimb::switches = 0; }
};

TEST_F(LogUnit, PrefixHasTwoDigitFieldsAnd28Characters) {
  struct {
    std::time_t moment;
    const char* prefix;
  } cases[] = {
      {test::utc(2000, 1, 5, 9, 7, 3), "NIMB@[01/05/00]:[09:07:03]: "},
      {test::utc(2009, 6, 15, 14, 3, 7), "NIMB@[06/15/09]:[14:03:07]: "},
      {test::utc(1999, 12, 31, 23, 59, 59), "NIMB@[12/31/99]:[23:59:59]: "},
      {test::utc(2038, 2, 1, 0, 0, 0), "NIMB@[02/01/38]:[00:00:00]: "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nimb::log_prefix(c.moment), c.prefix);
    // The length adds up as 6 for "NIMB@[", 8 for the date, 3 for "]:[", 8 for the time and 3 for
    // "]: ", giving 28.
    EXPECT_EQ(nimb::log_prefix(c.moment).size(), 28u);
  }
  // Local time, not UTC.
  ::setenv("TZ", "EST5", 1);
  ::tzset();
  // EST5 is five hours behind UTC, so 09:07:03 prints as 04:07:03.
  EXPECT_EQ(nimb::log_prefix(test::utc(2000, 1, 5, 9, 7, 3)), "NIMB@[01/05/00]:[04:07:03]: ");
}

TEST_F(LogUnit, LineIsWrittenOnlyWithTheSwitch) {
  // Neither switch is SW_LOG, so nothing is written.
  nimb::switches = nimb::SW_P | nimb::SW_LOG_OVERWRITE;
  EXPECT_EQ(captured_stderr([] { nimb::log_line("Scanning \"%s\"\n", "C:\\A.EXE"); }), "");

  nimb::switches = nimb::SW_LOG;
  std::string text = captured_stderr([] {
    // The percent signs in the argument come out literally and are not read as format directives.
    nimb::log_line("Scanning \"%s\"\n", "C:\\100%s%n.EXE");
    nimb::log_line("no line end");
    nimb::log_line("%d\n", 7);
  });
  // Nothing is added between the lines: each is the prefix and the message.
  const std::string p = R"((NIMB@\[\d\d/\d\d/\d\d\]:\[\d\d:\d\d:\d\d\]: ))";
  EXPECT_TRUE(std::regex_match(text, std::regex(p + R"(Scanning "C:\\100%s%n\.EXE"\n)" + p + "no line end" + p +
                                                 "7\n")))
      << text;
}

// End to end: the log is the standard error stream of a run.
class LogRun : public ::testing::Test {
 protected:
  void SetUp() override {
    w.install();
    w.signatures(w.host('C', "lib"));
    w.file('C', "CLEAN.TXT");
  }
  fs::path log_file() { return w.host('C', "NIMB/nimb.log"); }
  test::world w;
};

// Searching from at+1 also counts matches that overlap.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(LogRun, LogAppendsAndNlogTruncates) {
  ASSERT_EQ(w.run({"/P", "/LOG", "C:\\CLEAN.TXT"}).status, 0);
  std::string first = test::read_file(log_file());
  // 28 prefix characters plus the 20 of "Loading database...\n".
  EXPECT_TRUE(std::regex_match(first.substr(0, 28 + 20), std::regex(R"(.{28}Loading database\.\.\.\n)")))
      << first;
  EXPECT_NE(first.find("]: Scanning \"C:\\CLEAN.TXT\"\n"), std::string::npos) << first;

  ASSERT_EQ(w.run({"/P", "/LOG", "C:\\CLEAN.TXT"}).status, 0);
  std::string second = test::read_file(log_file());
  EXPECT_EQ(second.substr(0, first.size()), first);
  EXPECT_EQ(count(second, "Loading database...\n"), 2u);

  // /NLOG starts the file anew, so only this run's lines remain, the same size as the first run's.
  ASSERT_EQ(w.run({"/P", "/NLOG", "C:\\CLEAN.TXT"}).status, 0);
  std::string third = test::read_file(log_file());
  EXPECT_EQ(count(third, "Loading database...\n"), 1u);
  EXPECT_EQ(third.size(), first.size());
}

TEST_F(LogRun, WithoutALogSwitchNoLogFileIsMadeOrChanged) {
  w.file('C', "EICAR.COM", test::eicar());
  auto r = w.run({"/P", "C:\\"});
  // Status 1 follows the EICAR test file being found. The log checks come after it.
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_FALSE(fs::exists(log_file()));
  std::ofstream(log_file()) << "old\n";
  w.run({"/P", "C:\\CLEAN.TXT"});
  EXPECT_EQ(test::read_file(log_file()), "old\n");
}

TEST_F(LogRun, LibraryLinesLandInTheLogWithoutPrefix) {
  // A malformed signature line makes the load fail with the library's errors.
  std::ofstream(w.host('C', "lib/bad.ndb")) << "Bad.Sig:0:*:zz\n";
  auto r = w.run({"/P", "/LOG", "C:\\CLEAN.TXT"});
  // Status 2 is what a failed database load gives.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "Nimbro Anti-Virus 0.2.1\nVirus database load error: Malformed database\n");
  std::string text = test::read_file(log_file());
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(^.{28}Loading database\.\.\.\n)"))) << text;
  EXPECT_NE(text.find("\nLibClamAV Error: "), std::string::npos) << text;
  // Every line is either one of ours, with the prefix, or the library's, without.
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);)
    EXPECT_TRUE(l.rfind("LibClamAV ", 0) == 0 || std::regex_search(l, prefix_form)) << l;
}

TEST_F(LogRun, FileNameWithPercentIsLoggedUnchanged) {
  w.file('C', "100%s%n%d.TXT");
  auto r = w.run({"/P", "/LOG", "C:\\100%s%n%d.TXT"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(test::read_file(log_file()).find("]: Scanning \"C:\\100%s%n%d.TXT\"\n"), std::string::npos)
      << test::read_file(log_file());
}

}  // namespace
