/*
 * Tests how the report writer formats its thirteen-line summary and appends it to NIMB.RPT at the
 * root of the target's drive. The ReportUnit tests call nimb::write_report directly, using three
 * fake drives and the shared counters that the fixture sets and clears. They check the returned
 * status, 0 or -1, and the exact file bytes. ReportRun runs the whole program against report files
 * it must refuse and checks that the run prints an error, exits 0 and leaves every other file
 * unchanged.
 */
#include "core/report.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "test_world.h"

namespace {

namespace fs = std::filesystem;

// Builds the text expected from one write_report call, so a file holding N appended reports equals
// N copies of this string concatenated.
std::string report(const std::string& date, const std::string& time, long checked, long found, long removed) {
  return "Nimbro Anti-Virus.\n"
         "Virus search report for date: " + date + ", Time " + time + ".\n"
         "\n"
         "\n"
         "Total boot sector viruses     FOUND:0\n"
         "Total boot sector viruses   REMOVED:0\n"
         "\n"
         "Total Files                 CHECKED:" + std::to_string(checked) + "\n"
         "Total File viruses            FOUND:" + std::to_string(found) + "\n"
         "Total File viruses          REMOVED:" + std::to_string(removed) + "\n"
         "\n"
         "END OF REPORT.\n"
         "\n";
}

class ReportUnit : public ::testing::Test {
 protected:
  // With TZ set to UTC, a moment from test::utc prints back its own fields: 2009-06-15 14:03:07
  // becomes "06/15/09" and "14:03:07".
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    w.file('C', "GAMES/RUN.EXE");
    w.file('C', "DOCS/LETTER.DOC");
    w.file('D', "DATA/X.ZIP");
    w.use_drives();
  }
  // The counters are globals shared by every test, so they are zeroed again after each one.
  void TearDown() override { nimb::files_checked = nimb::viruses_found = nimb::viruses_removed = 0; }

  void count(int32_t checked, int32_t found, int32_t removed) {
    nimb::files_checked = checked;
    nimb::viruses_found = found;
    nimb::viruses_removed = removed;
  }

  test::world w;
};

TEST_F(ReportUnit, ThirteenLinesWithTheMomentAndTheCounters) {
  const struct {
    std::time_t moment;
    int32_t checked, found, removed;
    std::string text;
  } cases[] = {
      {test::utc(2000, 1, 5, 9, 7, 3), 0, 0, 0, report("01/05/00", "09:07:03", 0, 0, 0)},
      {test::utc(2009, 6, 15, 14, 3, 7), 152, 2, 1, report("06/15/09", "14:03:07", 152, 2, 1)},
      {test::utc(1999, 12, 31, 23, 59, 59), -1, INT32_MIN, INT32_MAX,
       report("12/31/99", "23:59:59", -1, INT32_MIN, INT32_MAX)},
  };
  for (const auto& c : cases) {
    // Removing the file between cases keeps each comparison to a single report, because
    // write_report appends.
    fs::remove(w.host('C', "NIMB.RPT"));
    count(c.checked, c.found, c.removed);
    ASSERT_EQ(nimb::write_report("C:\\GAMES", c.moment), 0);
    EXPECT_EQ(test::read_file(w.host('C', "NIMB.RPT")), c.text);
  }
}

TEST_F(ReportUnit, AppendsToTheRootOfTheTargetsOwnDrive) {
  std::ofstream(w.host('C', "NIMB.RPT")) << "earlier\n";
  std::time_t moment = test::utc(2000, 1, 5, 9, 7, 3);
  count(3, 1, 0);
  // Every target on C: lands in c:\NIMB.RPT, in call order, after what was there.
  for (const char* target : {"C:\\GAMES", "C:\\DOCS\\LETTER.DOC", "games\\run.exe", "\\"})
    ASSERT_EQ(nimb::write_report(target, moment), 0) << target;
  count(7, 0, 0);
  ASSERT_EQ(nimb::write_report("D:\\DATA\\X.ZIP", moment), 0);

  std::string one = report("01/05/00", "09:07:03", 3, 1, 0);
  // The "earlier" line survives because writes append; the four targets each add one copy, in call
  // order.
  EXPECT_EQ(test::read_file(w.host('C', "NIMB.RPT")), "earlier\n" + one + one + one + one);
  EXPECT_EQ(test::read_file(w.host('D', "NIMB.RPT")), report("01/05/00", "09:07:03", 7, 0, 0));
  // No report is written beside the target itself.
  EXPECT_FALSE(fs::exists(w.host('C', "GAMES/NIMB.RPT")));
  EXPECT_FALSE(fs::exists(w.host('D', "DATA/NIMB.RPT")));
}

TEST_F(ReportUnit, ARelativeTargetReportsToTheCurrentDrive) {
  // This makes D:\DATA the current directory, so a target with no drive letter belongs to D:.
  w.use_drives(w.host('D', "DATA"));
  ASSERT_EQ(nimb::write_report("X.ZIP", test::utc(2000, 1, 5, 9, 7, 3)), 0);
  EXPECT_EQ(test::read_file(w.host('D', "NIMB.RPT")), report("01/05/00", "09:07:03", 0, 0, 0));
  EXPECT_FALSE(fs::exists(w.host('C', "NIMB.RPT")));
}

TEST_F(ReportUnit, ATargetThatIsGoneStillReportsToItsDrive) {
  std::time_t moment = test::utc(2000, 1, 5, 9, 7, 3);
  count(1, 1, 1);
  // Only the drive letter matters: a missing file or a path through missing directories still
  // reports to D:.
  for (const char* target : {"D:\\DATA\\GONE.COM", "D:\\NO\\SUCH\\..\\DIR"})
    ASSERT_EQ(nimb::write_report(target, moment), 0) << target;
  EXPECT_EQ(test::read_file(w.host('D', "NIMB.RPT")), report("01/05/00", "09:07:03", 1, 1, 1) +
                                                        report("01/05/00", "09:07:03", 1, 1, 1));
  EXPECT_FALSE(fs::exists(w.host('C', "NIMB.RPT")));
}

TEST_F(ReportUnit, FailuresWriteNothing) {
  // An empty target and a drive with no mapping both fail before any file is created.
  for (const char* target : {"", "Q:\\"}) {
    EXPECT_EQ(nimb::write_report(target), -1) << target;
    EXPECT_FALSE(fs::exists(w.host('C', "NIMB.RPT")));
  }
  // A report file that cannot be opened for appending.
  fs::create_directory(w.host('D', "NIMB.RPT"));
  EXPECT_EQ(nimb::write_report("D:\\DATA"), -1);
  // The directory standing in place of the report stays empty, so nothing is written inside it.
  EXPECT_TRUE(fs::is_empty(w.host('D', "NIMB.RPT")));
}

TEST_F(ReportUnit, AFullDiskIsAFailureAndKeepsTheEarlierReports) {
  std::string earlier(100, 'e');
  std::ofstream(w.host('C', "NIMB.RPT")) << earlier;
  // Room for part of a report only.
  rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, a write past the size limit fails with an error instead of killing the
  // test process.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // The 100 existing bytes fit under 200, but a full report does not, so the append can only
  // partly succeed.
  small.rlim_cur = 200;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  int result = nimb::write_report("C:\\GAMES");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(result, -1);
  // A partial append is not left behind: the file keeps exactly its earlier bytes.
  EXPECT_EQ(test::read_file(w.host('C', "NIMB.RPT")), earlier);
}

// A report that cannot be stored as it should, or only in a file that is not
// the running user's own, is an error of the run, which goes on; no file
// anywhere takes it, and the run never waits on the name.
TEST(ReportRun, ANameThatIsNotTheUsersOwnFileOrADiskThatIsFullGivesAnError) {
  struct row {
    const char* what;
    std::function<void(test::world&)> prepare;
  } rows[] = {
      {"a FIFO", [](test::world& w) { ASSERT_EQ(::mkfifo(w.host('C', "NIMB.RPT").c_str(), 0666), 0); }},
      {"a link to an outside file",
       [](test::world& w) {
         std::ofstream(w.root / "outside") << "outside\n";
         fs::create_symlink(w.root / "outside", w.host('C', "NIMB.RPT"));
       }},
      // The root is open to everyone; root runs the scan.
      {"a hard link to a file only root may read",
       [](test::world& w) {
         // A world-writable sticky root lets other owners' files and links sit beside the scan's
         // own files.
         fs::permissions(w.drive('C'), fs::perms::all | fs::perms::sticky_bit);
         std::ofstream(w.root / "shadow") << "root:secret\n";
         fs::permissions(w.root / "shadow", fs::perms::owner_read | fs::perms::owner_write);
         fs::create_hard_link(w.root / "shadow", w.host('C', "NIMB.RPT"));
       }},
      {"another user's file",
       [](test::world& w) {
         fs::permissions(w.drive('C'), fs::perms::all | fs::perms::sticky_bit);
         std::ofstream(w.host('C', "NIMB.RPT")) << "Total File viruses            FOUND:0\n";
         const passwd* nobody = ::getpwnam("nobody");
         ASSERT_NE(nobody, nullptr);
         ASSERT_EQ(::chown(w.host('C', "NIMB.RPT").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
         // Opening the file to everyone makes it writable, so refusing it depends only on who owns
         // it.
         fs::permissions(w.host('C', "NIMB.RPT"), fs::perms::all);
       }},
      {"a full disk",
       [](test::world& w) {
         std::ofstream(w.host('C', "NIMB.RPT")) << std::string(3000, 'e');
         // 3000 bytes fit under the 3100 limit, but appending a report goes past it.
         w.file_size_limit = 3100;  // room for part of a report only
       }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    test::world w;
    w.install();
    w.signatures(w.host('C', "lib"));
    w.file('C', "T/A.TXT");
    // Opening a FIFO for writing with no reader would block; the time limit ends such a run, and
    // timed_out reports that it happened.
    w.time_limit = 10;
    r.prepare(w);
    auto state = [&] {
      auto s = test::tree_state(w.root);
      // The run's own output captures and its ini and data files are dropped, so the comparison
      // covers only the files the run must not touch.
      for (const char* own : {".stdout", ".stderr", "c/NIMB/nimb.ini", "c/NIMB/nimb.000"}) s.erase(own);
      return s;
    };
    auto before = state();

    test::run_result result = w.run({"/P", "/R", "C:\\T"});
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.out, "Nimbro Anti-Virus 0.2.1\nScanning C:\\T\\A.TXT: Clean\n"
                          "Error creating report file for C:\\T.\n");
    // A refused report is still reported as an error, yet the exit status stays 0.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(state(), before);
  }
}

}  // namespace
