// The command-line scan, end to end: the real program in a temporary DOS world
// with the test signatures in C:\lib and C:\ as the current directory.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_world.h"

namespace {

namespace fs = std::filesystem;

const std::string banner = "Nimbro Anti-Virus 0.2.1\n";
const std::string eicar_name = "NIMB.Test.Eicar.UNOFFICIAL";
const std::string clam_name = "NIMB.Test.ClamExe.UNOFFICIAL";
const std::string cant_open = "Virus scanning error: Can't open file or directory\n";
const std::string cant_make_temp = "Virus scanning error: Can't create temporary directory\n";


// The lines a clean tree gives, in the walk's order: each directory's own
// listing, depth first.
void clean_lines(const fs::path& host, const std::string& dos, std::string& out) {
  for (const auto& name : test::listing_order(host)) {
    if (fs::is_directory(host / name))
      clean_lines(host / name, dos + "\\" + name, out);
    else
      out += "Scanning " + dos + "\\" + name + ": Clean\n";
  }
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    w.install();
    w.signatures(w.host('C', "lib"));
  }

  std::string report_text(char drive = 'C') { return test::read_file(w.host(drive, "NIMB.RPT")); }

  // The options file with every default but the given key=value pairs.
  void options(const std::vector<std::pair<std::string, int>>& changed) { w.options_file(changed); }

  test::world w;
};

TEST_F(CommandLine, ACleanTreeGivesOneLinePerFileInWalkOrder) {
  for (const char* name : {"a.txt", "B.COM", "zz.exe", "SUB/c.doc", "SUB/DEEP/d", "SUB/e.zip", "m.bin"})
    w.file('C', std::string("TREE/") + name);
  std::string lines;
  clean_lines(w.host('C', "TREE"), "C:\\TREE", lines);

  auto r = w.run({"/P", "C:\\TREE"});
  EXPECT_EQ(r.out, banner + lines);
  EXPECT_EQ(r.status, 0);

  r = w.run({"/P", "/F", "C:\\TREE"});
  EXPECT_EQ(r.out, banner);
  EXPECT_EQ(r.status, 0);
}

TEST_F(CommandLine, TheReportCountsTheFilesOfItsTarget) {
  for (const char* name : {"ONE.TXT", "TWO.COM", "SUB/THREE"}) w.file('C', std::string("T/") + name);
  w.file('C', "T/SUB/BAD.COM", test::eicar());

  auto r = w.run({"/P", "/R", "C:\\T"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Scanning C:\\T\\SUB\\BAD.COM: INFECTED with " + eicar_name + "\n"), std::string::npos)
      << r.out;
  EXPECT_TRUE(std::regex_match(report_text(), std::regex(test::report_pattern(4, 1, 0)))) << report_text();
  EXPECT_EQ(test::read_file(w.host('C', "T/SUB/BAD.COM")), test::eicar());
}

TEST_F(CommandLine, EachTargetReportsItsOwnCounts) {
  w.file('C', "ONE/BAD.COM", test::eicar());
  w.file('C', "ONE/OK.TXT");
  w.file('D', "TWO/OK.TXT");
  w.file('D', "TWO/ALSO.TXT");

  const struct {
    const char* mode;
    int status;
  } cases[] = {{"/P", 1}, {"/N", 86}};
  for (const auto& c : cases) {
    fs::remove(w.host('C', "NIMB.RPT"));
    fs::remove(w.host('D', "NIMB.RPT"));
    // The infection is in the first target; the last one is clean.
    auto r = w.run({c.mode, "/R", "C:\\ONE", "D:\\TWO", "C:\\ONE\\OK.TXT"});
    EXPECT_EQ(r.status, c.status) << c.mode;
    EXPECT_TRUE(std::regex_match(report_text('C'), std::regex(test::report_pattern(2, 1, 0) + test::report_pattern(1, 0, 0))))
        << c.mode << "\n" << report_text('C');
    EXPECT_TRUE(std::regex_match(report_text('D'), std::regex(test::report_pattern(2, 0, 0)))) << c.mode;
  }
}

TEST_F(CommandLine, AMissingTargetEndsTheRun) {
  w.file('C', "ONE/BAD.COM", test::eicar());
  w.file('C', "THREE/OK.TXT");

  // An infection before the error does not change the status.
  auto r = w.run({"/P", "/R", "C:\\ONE", "C:\\NOPE", "C:\\THREE"});
  EXPECT_EQ(r.out, banner + "Scanning C:\\ONE\\BAD.COM: INFECTED with " + eicar_name + "\n" +
                       "Scanning C:\\NOPE: " + cant_open);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(std::regex_match(report_text(), std::regex(test::report_pattern(1, 1, 0)))) << report_text();
}

// Targets that name no regular file are scan errors: an empty word names
// nothing (not the current directory), and a FIFO is never opened for reading.
TEST_F(CommandLine, ATargetThatIsNoFileIsAScanError) {
  w.file('C', "CLEAN.TXT");
  ASSERT_EQ(::mkfifo(w.host('C', "PIPE").c_str(), 0600), 0);
  for (const std::string target : {"", "C:\\PIPE"}) {
    auto r = w.run({"/P", target});
    EXPECT_EQ(r.out, banner + "Scanning " + target + ": " + cant_open) << target;
    EXPECT_EQ(r.status, 2) << target;
  }
}

TEST_F(CommandLine, BriefOutputNamesOnlyInfectionsAndErrors) {
  w.file('C', "T/OK.TXT");
  w.file('C', "T/BAD.COM", test::eicar());
  w.file('C', "T/PACKED.ZIP", test::read_file("/usr/share/clamav-testfiles/clam.zip"));
  std::string infected;
  for (const auto& name : test::listing_order(w.host('C', "T"))) {
    if (name == "BAD.COM") infected += "C:\\T\\BAD.COM is INFECTED with " + eicar_name + "\n";
    if (name == "PACKED.ZIP") infected += "C:\\T\\PACKED.ZIP is INFECTED with " + clam_name + "\n";
  }

  auto r = w.run({"/P", "/F", "C:\\T", "C:\\NOPE"});
  EXPECT_EQ(r.out, banner + infected + cant_open);
  EXPECT_EQ(r.status, 2);
}

TEST_F(CommandLine, QuarantineAndRemoval) {
  const struct {
    std::vector<std::string> switches;
    bool copied;
  } cases[] = {{{"/Q"}, true}, {{"/Q", "/C"}, true}, {{"/C"}, false}};
  for (const auto& c : cases) {
    fs::remove_all(w.host('C', "NIMB/nimb.000"));
    fs::remove(w.host('C', "NIMB.RPT"));
    w.file('C', "T/BAD.COM", test::eicar());
    std::vector<std::string> args = {"/P", "/R", "C:\\T"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    std::string what = c.switches.size() == 1 ? c.switches[0] : "/Q /C";

    auto r = w.run(args);
    EXPECT_EQ(r.out, banner + "Scanning C:\\T\\BAD.COM: INFECTED with " + eicar_name + "\n" +
                         "Removed C:\\T\\BAD.COM\n")
        << what;
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_FALSE(fs::exists(w.host('C', "T/BAD.COM"))) << what;
    if (c.copied) {
      EXPECT_EQ(test::listing_order(w.host('C', "NIMB/nimb.000")), std::vector<std::string>{"BAD.COM"});
      EXPECT_EQ(test::read_file(w.host('C', "NIMB/nimb.000/BAD.COM")), test::eicar()) << what;
    } else {
      EXPECT_TRUE(fs::is_empty(w.host('C', "NIMB/nimb.000"))) << what;
    }
    EXPECT_TRUE(std::regex_match(report_text(), std::regex(test::report_pattern(1, 1, 1)))) << what;
  }
}

TEST_F(CommandLine, AFailedQuarantineKeepsTheFile) {
  // A disk that fills up during the copy: the file is bigger than what the
  // limit lets any file hold.
  std::string infected = test::eicar() + std::string(20000, 'x');
  w.file_size_limit = 8192;
  for (const auto& extra : std::vector<std::string>{"/Q", "/C"}) {
    fs::remove_all(w.host('C', "NIMB/nimb.000"));
    fs::create_directories(w.host('C', "NIMB/nimb.000"));
    w.file('C', "T/BIG.EXE", infected);

    auto r = w.run({"/P", "/Q", extra, "C:\\T"});
    EXPECT_EQ(r.out, banner + "Scanning C:\\T\\BIG.EXE: INFECTED with " + eicar_name + "\n" +
                         "Could not quarrantine C:\\T\\BIG.EXE\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test::read_file(w.host('C', "T/BIG.EXE")), infected);
    // No partial copy stays behind.
    EXPECT_TRUE(fs::is_empty(w.host('C', "NIMB/nimb.000")));
  }
}

TEST_F(CommandLine, AFailedRemovalReachesOnlyTheLog) {
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody || ::geteuid() != 0) GTEST_SKIP() << "needs root and the user nobody";
  // nobody can read the file but not change the directory that holds it.
  w.file('C', "LOCKED/BAD.COM", test::eicar());
  fs::permissions(w.host('C', "LOCKED"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(w.host('C', "NIMB/nimb.000"));
  std::ofstream(w.host('C', "NIMB/nimb.log"));
  ASSERT_EQ(::chown(w.host('C', "NIMB/nimb.log").c_str(), nobody->pw_uid, nobody->pw_gid), 0);

  auto r = w.run({"/P", "/C", "/R", "/LOG", "C:\\LOCKED"}, {}, {}, true);
  EXPECT_EQ(r.out, banner + "Scanning C:\\LOCKED\\BAD.COM: INFECTED with " + eicar_name + "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(test::read_file(w.host('C', "LOCKED/BAD.COM")), test::eicar());
  std::string log = test::read_file(w.host('C', "NIMB/nimb.log"));
  EXPECT_NE(log.find("\nCould not remove: Permission denied (EACCES)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Attempting to remove \"C:\\LOCKED\\BAD.COM\"\n"), std::string::npos) << log;
  EXPECT_TRUE(std::regex_match(report_text(), std::regex(test::report_pattern(1, 1, 0)))) << report_text();
}

// A place the walk cannot read, planted where a scan meets it (a path longer
// than any DOS path; a directory another user keeps closed), is named with its
// reason, also under /F, and in the log; the rest of the target and the later
// targets are scanned, each with its report, and the run ends with 2.
TEST(CommandLinePlaces, APlaceTheWalkCannotReadIsNamedAndTheRunGoesOn) {
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody || ::geteuid() != 0) GTEST_SKIP() << "needs root and the user nobody";
  std::string deep = "T";
  for (char c : {'A', 'B', 'C'}) deep += "/" + std::string(200, c);
  std::string deep_place = "C:\\" + deep;
  std::replace(deep_place.begin(), deep_place.end(), '/', '\\');
  const struct {
    std::string planted, place, reason;
    bool as_nobody;
  } rows[] = {
      {deep, deep_place, "File name too long (ENAMETOOLONG)", false},
      {"T/LOCKED", "C:\\T\\LOCKED", "Permission denied (EACCES)", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.place.substr(0, 20));
    test::world w;
    w.install();
    w.signatures(w.host('C', "lib"));
    w.file('C', row.planted + "/X.COM", test::eicar());
    w.file('C', "T/OK.TXT");
    w.file('C', "U/BAD.COM", test::eicar());
    if (row.as_nobody) {
      fs::permissions(w.host('C', row.planted), fs::perms::none);
      ASSERT_EQ(::chown(w.host('C', "NIMB").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    const std::string named = "Scanning " + row.place + ": Virus scanning error: " + row.reason + "\n";

    auto r = w.run({"/P", "/F", "C:\\T", "C:\\U"}, {}, {}, row.as_nobody);
    EXPECT_EQ(r.out, banner + named + "C:\\U\\BAD.COM is INFECTED with " + eicar_name + "\n");
    EXPECT_EQ(r.status, 2);

    r = w.run({"/P", "/R", "/LOG", "C:\\T", "C:\\U"}, {}, {}, row.as_nobody);
    EXPECT_NE(r.out.find(named), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Scanning C:\\T\\OK.TXT: Clean\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Scanning C:\\U\\BAD.COM: INFECTED with " + eicar_name + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 2);
    std::string report = test::read_file(w.host('C', "NIMB.RPT"));
    EXPECT_TRUE(std::regex_match(report, std::regex(test::report_pattern(1, 0, 0) + test::report_pattern(1, 1, 0))))
        << report;
    std::string log = test::read_file(w.host('C', "NIMB/nimb.log"));
    EXPECT_NE(log.find("Could not read \"" + row.place + "\": " + row.reason + "\n"), std::string::npos) << log;
  }
}

// A drive of a drive list comes from the mount table, not from the user: one
// that cannot be read is named and passed over, and the drives after it are
// scanned.
TEST(CommandLinePlaces, ADriveOfADriveListThatCannotBeReadIsNamedAndTheRunGoesOn) {
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody || ::geteuid() != 0) GTEST_SKIP() << "needs root and the user nobody";
  test::world w;
  w.install();
  w.signatures(w.host('C', "lib"));
  w.file('D', "X.COM", test::eicar());
  w.file('E', "BAD.COM", test::eicar());
  fs::permissions(w.drive('D'), fs::perms::none);
  ASSERT_EQ(::chown(w.host('C', "NIMB").c_str(), nobody->pw_uid, nobody->pw_gid), 0);

  auto r = w.run({"/P", "/F", "/A"}, {}, {}, true);
  EXPECT_EQ(r.out, banner + "Scanning D:\\: Virus scanning error: Permission denied (EACCES)\n" +
                       "E:\\BAD.COM is INFECTED with " + eicar_name + "\n");
  EXPECT_EQ(r.status, 2);
}

// Any user may take a write lease on a file of their own; the scan's open,
// which never waits, then fails at once. The file is a scan error and the run
// goes on to the next target.
TEST_F(CommandLine, AFileUnderAnotherUsersLeaseIsAScanErrorAndTheRunGoesOn) {
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody || ::geteuid() != 0) GTEST_SKIP() << "needs root and the user nobody";
  const fs::path held = w.file('C', "T/HELD.COM", test::eicar());
  w.file('C', "U/BAD.COM", test::eicar());
  ASSERT_EQ(::chown(held.c_str(), nobody->pw_uid, nobody->pw_gid), 0);

  // The holder keeps the lease until the test closes its end of the pipe.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    ::signal(SIGIO, SIG_IGN);  // the lease is not given up when broken
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(1);
    int fd = ::open(held.c_str(), O_RDONLY);
    char ok = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    char byte;
    while (::read(release[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char ok = 'n';
  EXPECT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);

  auto r = ok == 'y' ? w.run({"/P", "/R", "C:\\T", "C:\\U"}) : test::run_result{};
  ::close(release[1]);
  ::waitpid(holder, nullptr, 0);
  ASSERT_EQ(ok, 'y') << "no lease taken";
  EXPECT_EQ(r.out, banner + "Scanning C:\\T\\HELD.COM: " + cant_open + "Scanning C:\\U\\BAD.COM: INFECTED with " +
                       eicar_name + "\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(std::regex_match(report_text(), std::regex(test::report_pattern(0, 0, 0) + test::report_pattern(1, 1, 0))))
      << report_text();
}

// The scanning library makes a directory of its own under TMPDIR for every
// file it scans, and when it cannot, it answers "clean" without reading the
// file. Such a file is a scan error, never Clean, and the status is 2. An
// empty file and one of five bytes, which the library never reads, stay
// clean. The error on a target ends the run, as every one does.
TEST_F(CommandLine, AFileTheEngineCouldNotReadIsAScanError) {
  w.file('C', "EMPTY.TXT", "");
  w.file('C', "FIVE.TXT", "12345");
  w.file('C', "BAD.COM", test::eicar());
  w.file('C', "OK.TXT");
  const passwd* nobody = ::getpwnam("nobody");
  const bool root = ::geteuid() == 0;
  const fs::path full = w.root / "full";
  const struct {
    const char* why;
    std::string tmpdir;
    bool as_user;
    std::function<bool()> prepare;  // false: cannot be made here
  } rows[] = {
      {"missing", (w.root / "gone").string(), false, [] { return true; }},
      {"not writable", (w.root / "locked").string(), true,
       [&] {
         // Root writes everywhere: the scan runs as nobody.
         fs::create_directories(w.root / "locked");
         return root && nobody;
       }},
      {"no free inodes", full.string(), false,
       [&] {
         fs::create_directories(full);
         if (!test::private_mounts() || ::mount("nimbtest", full.c_str(), "tmpfs", 0, "nr_inodes=16") != 0)
           return false;
         for (int i = 0; std::ofstream(full / std::to_string(i)).good(); ++i) {
         }
         return true;
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    if (!row.prepare()) {
      std::printf("skipped: TMPDIR %s (needs root, the user nobody and mounts)\n", row.why);
      continue;
    }
    auto r = w.run({"/P", "C:\\EMPTY.TXT", "C:\\FIVE.TXT", "C:\\BAD.COM", "C:\\OK.TXT"}, {},
                   {"TMPDIR=" + row.tmpdir}, row.as_user);
    EXPECT_EQ(r.out, banner + "Scanning C:\\EMPTY.TXT: Clean\nScanning C:\\FIVE.TXT: Clean\n" +
                         "Scanning C:\\BAD.COM: " + cant_make_temp);
    EXPECT_EQ(r.status, 2);
  }
  ::umount2(full.c_str(), MNT_DETACH);
}

TEST_F(CommandLine, TheTextFileIsShownAsStoredBeforeTheScan) {
  w.file('C', "T/OK.TXT");
  std::string text = "100% sure: %s %d %n\n" + std::string(700, 'L') + "\n\r\nzero " + std::string(1, '\0') +
                     " byte\nno line end";
  w.file('C', "NIMB/nimb.txt", text);
  const std::string scan = "Scanning C:\\T\\OK.TXT: Clean\n";

  auto r = w.run({"/N", "C:\\T"});
  EXPECT_EQ(r.out, banner + text + scan);
  EXPECT_EQ(r.status, 0);

  // Not shown when the database does not load.
  fs::remove_all(w.host('C', "lib"));
  r = w.run({"/N", "C:\\T"});
  EXPECT_EQ(r.out, banner + "Virus database load error: Can't get file status\n");
  EXPECT_EQ(r.status, 2);

  // A missing text file is passed over without a word.
  w.signatures(w.host('C', "lib"));
  fs::remove(w.host('C', "NIMB/nimb.txt"));
  r = w.run({"/N", "C:\\T"});
  EXPECT_EQ(r.out, banner + scan);
  EXPECT_EQ(r.status, 0);
}

TEST_F(CommandLine, DatabaseLoadErrorsScanNothing) {
  w.file('C', "T/BAD.COM", test::eicar());
  fs::remove_all(w.host('C', "lib"));
  auto r = w.run({"/P", "/R", "C:\\T"});
  EXPECT_EQ(r.out, banner + "Virus database load error: Can't get file status\n");
  EXPECT_EQ(r.status, 2);

  fs::create_directories(w.host('C', "lib"));
  r = w.run({"/P", "/R", "C:\\T"});
  EXPECT_EQ(r.out, banner + "Virus database load error: Can't open file or directory\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(fs::exists(w.host('C', "NIMB.RPT")));
}

TEST_F(CommandLine, WithCheckAllFilesOffUnlistedExtensionsArePassedOver) {
  options({{"check_all_files", 0}});
  w.file('C', "T/README.TXT", test::eicar());
  w.file('C', "T/NOEXT");
  w.file('C', "T/RUN.COM");
  std::string lines;
  for (const auto& name : test::listing_order(w.host('C', "T")))
    if (name != "README.TXT") lines += "Scanning C:\\T\\" + name + ": Clean\n";

  // A target passed over by the filter still gets its report.
  auto r = w.run({"/P", "/R", "/LOG", "C:\\T", "C:\\T\\README.TXT"});
  EXPECT_EQ(r.out, banner + lines);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::regex_match(report_text(), std::regex(test::report_pattern(2, 0, 0) + test::report_pattern(0, 0, 0))))
      << report_text();
  EXPECT_EQ(test::read_file(w.host('C', "NIMB/nimb.log")).find("README"), std::string::npos);
}

TEST_F(CommandLine, AReportThatCannotBeWrittenDoesNotStopTheRun) {
  w.file('C', "T/OK.TXT");
  w.file('D', "U/OK.TXT");
  fs::create_directory(w.host('C', "NIMB.RPT"));
  auto r = w.run({"/P", "/R", "C:\\T", "D:\\U"});
  EXPECT_EQ(r.out, banner + "Scanning C:\\T\\OK.TXT: Clean\nError creating report file for C:\\T.\n" +
                       "Scanning D:\\U\\OK.TXT: Clean\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::regex_match(report_text('D'), std::regex(test::report_pattern(1, 0, 0))));

  // A full disk: the report is not half written, and the run says so.
  std::string earlier(3000, 'e');
  std::ofstream(w.host('D', "NIMB.RPT")) << earlier;
  w.file_size_limit = 3100;
  r = w.run({"/P", "/R", "D:\\U"});
  EXPECT_EQ(r.out, banner + "Scanning D:\\U\\OK.TXT: Clean\nError creating report file for D:\\U.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(report_text('D'), earlier);
}

// A report names its target's drive whether or not the target is still there:
// one the filter passed over, one the scan has just removed.
TEST_F(CommandLine, ATargetThatIsGoneStillGetsItsReport) {
  options({{"check_all_files", 0}});
  w.file('C', "T/OK.COM");
  auto r = w.run({"/P", "/R", "C:\\NOPE.TXT", "C:\\T"});
  EXPECT_EQ(r.out, banner + "Scanning C:\\T\\OK.COM: Clean\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::regex_match(report_text(), std::regex(test::report_pattern(0, 0, 0) + test::report_pattern(1, 0, 0))))
      << report_text();

  fs::remove(w.host('C', "NIMB.RPT"));
  w.file('C', "T/V.COM", test::eicar());
  r = w.run({"/P", "/C", "/R", "C:\\T\\V.COM"});
  EXPECT_EQ(r.out, banner + "Scanning C:\\T\\V.COM: INFECTED with " + eicar_name + "\nRemoved C:\\T\\V.COM\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(w.host('C', "T/V.COM")));
  EXPECT_TRUE(std::regex_match(report_text(), std::regex(test::report_pattern(1, 1, 1)))) << report_text();
}

// Above 100 MB the library's own defaults read nothing of a file; the test
// string lies in the last bytes.
TEST_F(CommandLine, AFileAbove100MBIsScannedToItsEnd) {
  test::sparse_file(w.host('C', "T/BIG.COM"), 150LL << 20, test::eicar());
  auto r = w.run({"/P", "C:\\T"});
  EXPECT_EQ(r.out, banner + "Scanning C:\\T\\BIG.COM: INFECTED with " + eicar_name + "\n");
  EXPECT_EQ(r.status, 1);
}

// A zip nested deeper than the engine goes.
std::string deep_zip() {
  std::string data = test::zip({{"LAST.TXT", "clean\n"}});
  for (int depth = 0; depth < 20; ++depth) data = test::zip({{"IN.ZIP", data}});
  return data;
}

// What the engine cannot read whole is never "Clean": it is named, not
// counted, nothing is done to it, and the status is what the rest gives. A
// signature in what the engine did read wins over the limit.
TEST_F(CommandLine, WhatTheEngineCannotReadWholeIsNamedAndLeftAlone) {
  test::sparse_file(w.host('C', "T/HUGE.COM"), (2LL << 30) + 4096, test::eicar());
  w.file('C', "T/DEEP.ZIP", deep_zip());
  w.file('C', "T/BOTH.ZIP", test::zip({{"DEEP.ZIP", deep_zip()}, {"V.COM", test::eicar()}}));
  w.file('C', "T/OK.TXT");
  std::string lines, brief;
  for (const auto& name : test::listing_order(w.host('C', "T"))) {
    std::string verdict = name == "OK.TXT"     ? "Clean"
                          : name == "HUGE.COM" ? "NOT SCANNED WHOLE (file size limit)"
                          : name == "DEEP.ZIP" ? "NOT SCANNED WHOLE (archive limits)"
                                               : "INFECTED with " + eicar_name;
    std::string removed = name == "BOTH.ZIP" ? "Removed C:\\T\\BOTH.ZIP\n" : "";
    lines += "Scanning C:\\T\\" + name + ": " + verdict + "\n" + removed;
    if (name != "OK.TXT") brief += "C:\\T\\" + name + " is " + verdict + "\n";
  }

  auto r = w.run({"/P", "/F", "C:\\T"});
  EXPECT_EQ(r.out, banner + brief);
  EXPECT_EQ(r.status, 1);

  r = w.run({"/P", "/Q", "/C", "/R", "/LOG", "C:\\T"});
  EXPECT_EQ(r.out, banner + lines);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(fs::file_size(w.host('C', "T/HUGE.COM")), (2ULL << 30) + 4096);
  EXPECT_TRUE(fs::exists(w.host('C', "T/DEEP.ZIP")));
  EXPECT_EQ(test::listing_order(w.host('C', "NIMB/nimb.000")), std::vector<std::string>{"BOTH.ZIP"});
  EXPECT_TRUE(std::regex_match(report_text(), std::regex(test::report_pattern(2, 1, 1)))) << report_text();
  std::string log = test::read_file(w.host('C', "NIMB/nimb.log"));
  EXPECT_NE(log.find("Could not scan \"C:\\T\\HUGE.COM\" whole (file size limit)\n"), std::string::npos) << log;

  // Alone, it leaves the status at 0.
  r = w.run({"/P", "C:\\T\\DEEP.ZIP"});
  EXPECT_EQ(r.out, banner + "Scanning C:\\T\\DEEP.ZIP: NOT SCANNED WHOLE (archive limits)\n");
  EXPECT_EQ(r.status, 0);
}

// The scan acts on the file it scanned, whatever its name leads to by the time
// of the copy or the removal: the program runs in the background, is stopped
// while it scans C:\T\SUB\V.ZIP, and the test swaps the directory, or the
// file, for another before it goes on.
class ScannedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    w.install();
    w.signatures(w.host('C', "lib"));
    w.time_limit = 30;
    fs::create_directories(scratch);
  }

  // Runs `args` and calls `swap` while the program is stopped in the scan of V.ZIP.
  test::run_result run_with_swap(const std::vector<std::string>& args, const std::function<void()>& swap) {
    auto started = w.start(args, {}, {"TMPDIR=" + scratch.string()});
    bool stopped = test::stop_while_scanning(started.pid, w.host('C', "T/SUB/V.ZIP"), scratch);
    if (stopped) {
      swap();
      ::kill(started.pid, SIGCONT);
    }
    auto r = w.finish(started);
    EXPECT_TRUE(stopped) << r.out;
    EXPECT_FALSE(r.timed_out) << r.out;
    return r;
  }

  std::string report_text() { return test::read_file(w.host('C', "NIMB.RPT")); }

  test::world w;
  const fs::path scratch = w.root / "tmp";
};

const std::string found_v_zip = banner + "Scanning C:\\T\\SUB\\V.ZIP: INFECTED with " + eicar_name + "\n";

// The directory is renamed and a link to an outside directory put in its
// place: the copy and the removal go through the directory held since the
// walk, so the infected file is removed where it now lies, and the clean file
// that the path now leads to is never touched.
TEST_F(ScannedFile, IsRemovedWhereItLiesWhenItsDirectoryIsSwappedForALink) {
  const std::string infected = test::slow_zip(test::eicar());
  const fs::path outside = w.root / "outside";
  for (const std::string mode : {"/C", "/Q"}) {
    SCOPED_TRACE(mode);
    fs::remove_all(w.host('C', "T"));
    fs::remove_all(w.host('C', "MOVED"));
    fs::remove_all(w.host('C', "NIMB/nimb.000"));
    fs::remove_all(outside);
    w.file('C', "T/SUB/V.ZIP", infected);
    fs::create_directories(outside);
    std::ofstream(outside / "V.ZIP") << "clean\n";

    auto r = run_with_swap({"/P", "/R", mode, "C:\\T"}, [&] {
      fs::rename(w.host('C', "T/SUB"), w.host('C', "MOVED"));
      fs::create_directory_symlink(outside, w.host('C', "T/SUB"));
    });
    EXPECT_EQ(r.out, found_v_zip + "Removed C:\\T\\SUB\\V.ZIP\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test::read_file(outside / "V.ZIP"), "clean\n");
    EXPECT_EQ(test::listing_order(outside), std::vector<std::string>{"V.ZIP"});
    EXPECT_TRUE(fs::is_empty(w.host('C', "MOVED")));
    EXPECT_TRUE(std::regex_match(report_text(), std::regex(test::report_pattern(1, 1, 1)))) << report_text();
    if (mode == "/Q") {
      EXPECT_EQ(test::listing_order(w.host('C', "NIMB/nimb.000")), std::vector<std::string>{"V.ZIP"});
      EXPECT_TRUE(test::read_file(w.host('C', "NIMB/nimb.000/V.ZIP")) == infected);
    }
    fs::remove(w.host('C', "NIMB.RPT"));
  }
}

// Its owner grows the file (sparse) while it is scanned: the quarantine copy
// holds what was scanned and cannot be made to fill the disk.
TEST_F(ScannedFile, AFileGrownDuringTheScanIsCopiedAsScanned) {
  const std::string infected = test::slow_zip(test::eicar());
  w.file('C', "T/SUB/V.ZIP", infected);
  auto r = run_with_swap({"/P", "/Q", "C:\\T"}, [&] {
    ASSERT_EQ(::truncate(w.host('C', "T/SUB/V.ZIP").c_str(), off_t(1) << 30), 0);
  });
  EXPECT_EQ(r.out, found_v_zip + "Removed C:\\T\\SUB\\V.ZIP\n");
  EXPECT_EQ(r.status, 1);
  fs::path copy = w.host('C', "NIMB/nimb.000/V.ZIP");
  EXPECT_EQ(fs::file_size(copy), infected.size());
  EXPECT_TRUE(test::read_file(copy) == infected);
}

// The file is renamed and another put at its name: the removal finds that the
// name no longer names the scanned file and fails as any removal does; the
// copy is of the scanned file, never of what took its name, and a FIFO there
// is never opened.
TEST_F(ScannedFile, AFileThatTakesItsNameIsNeitherCopiedNorRemoved) {
  const std::string infected = test::slow_zip(test::eicar());
  const struct {
    const char* mode;
    bool fifo;
  } rows[] = {{"/C", false}, {"/Q", false}, {"/Q", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.mode) + (row.fifo ? " fifo" : " file"));
    fs::remove_all(w.host('C', "T"));
    fs::remove_all(w.host('C', "NIMB/nimb.000"));
    fs::remove(w.host('C', "NIMB/nimb.log"));
    fs::remove(w.host('C', "NIMB.RPT"));
    w.file('C', "T/SUB/V.ZIP", infected);
    const fs::path name = w.host('C', "T/SUB/V.ZIP");

    auto r = run_with_swap({"/P", "/R", "/LOG", row.mode, "C:\\T"}, [&] {
      fs::rename(name, w.host('C', "T/SUB/V.OLD"));
      if (row.fifo)
        ::mkfifo(name.c_str(), 0600);
      else
        std::ofstream(name) << "replacement\n";
    });
    EXPECT_EQ(r.out, found_v_zip);
    EXPECT_EQ(r.status, 1);
    std::string log = test::read_file(w.host('C', "NIMB/nimb.log"));
    EXPECT_NE(log.find("\nCould not remove: Stale file handle (ESTALE)\n"), std::string::npos) << log;
    EXPECT_TRUE(test::read_file(w.host('C', "T/SUB/V.OLD")) == infected);
    if (row.fifo) {
      EXPECT_TRUE(fs::is_fifo(name));
    } else {
      EXPECT_EQ(test::read_file(name), "replacement\n");
    }
    EXPECT_TRUE(std::regex_match(report_text(), std::regex(test::report_pattern(1, 1, 0)))) << report_text();
    if (std::string(row.mode) == "/Q") {
      EXPECT_EQ(test::listing_order(w.host('C', "NIMB/nimb.000")), std::vector<std::string>{"V.ZIP"});
      EXPECT_TRUE(test::read_file(w.host('C', "NIMB/nimb.000/V.ZIP")) == infected);
    }
  }
}

// TMPDIR goes away during the run (a cleaner empties /tmp): the program is
// stopped while the library scans a large file, with its directory for that
// file made under TMPDIR, and TMPDIR is renamed before it goes on. That file
// was read; the next target cannot be, and is a scan error, never Clean.
TEST_F(ScannedFile, AFileScannedAfterTmpdirWentAwayIsAScanError) {
  test::sparse_file(w.host('C', "BIG.DAT"), 16LL << 20, "clean\n");
  w.file('C', "BAD.COM", test::eicar());
  const fs::path big = fs::canonical(w.host('C', "BIG.DAT"));
  auto started = w.start({"/P", "C:\\BIG.DAT", "C:\\BAD.COM"}, {}, {"TMPDIR=" + scratch.string()});
  bool stopped = test::stop_when(started.pid, [&](const auto& held) {
    std::error_code error;
    return std::any_of(held.begin(), held.end(), [&](const auto& fd) { return fd.second == big; }) &&
           !fs::is_empty(scratch, error);
  });
  if (stopped) {
    fs::rename(scratch, w.root / "emptied");
    ::kill(started.pid, SIGCONT);
  }
  auto r = w.finish(started);
  ASSERT_TRUE(stopped) << r.out;
  EXPECT_EQ(r.out, banner + "Scanning C:\\BIG.DAT: Clean\nScanning C:\\BAD.COM: " + cant_make_temp);
  EXPECT_EQ(r.status, 2);
}

// A link given as the target leads to the file that is scanned, and that
// file is what /C or /Q removes; the user reads the name given.
TEST_F(ScannedFile, ALinkGivenAsTargetRemovesTheFileItLeadsTo) {
  for (const std::string mode : {"/C", "/Q"}) {
    SCOPED_TRACE(mode);
    fs::remove_all(w.host('C', "NIMB/nimb.000"));
    fs::remove(w.host('C', "LINK.COM"));
    fs::remove(w.host('C', "NIMB.RPT"));
    w.file('C', "REAL/BAD.COM", test::eicar());
    fs::create_symlink("REAL/BAD.COM", w.host('C', "LINK.COM"));

    auto r = w.run({"/P", mode, "/R", "C:\\LINK.COM"});
    EXPECT_EQ(r.out, banner + "Scanning C:\\LINK.COM: INFECTED with " + eicar_name + "\nRemoved C:\\LINK.COM\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(w.host('C', "REAL/BAD.COM")));
    std::string report = test::read_file(w.host('C', "NIMB.RPT"));
    EXPECT_TRUE(std::regex_match(report, std::regex(test::report_pattern(1, 1, 1)))) << report;
    // The copy takes the name of the file held.
    if (mode == "/Q") {
      EXPECT_EQ(test::listing_order(w.host('C', "NIMB/nimb.000")), std::vector<std::string>{"BAD.COM"});
      EXPECT_EQ(test::read_file(w.host('C', "NIMB/nimb.000/BAD.COM")), test::eicar());
    }
  }
}

// Files come and go on a live system: one that the walk listed and that is
// gone, or no longer a regular file, when its turn comes is passed over
// without a word and not counted, and the run goes on to the next target. It
// goes while the program is stopped in the scan of a file listed before it.
TEST_F(ScannedFile, AListedFileThatIsGoneIsPassedOverWithoutAWord) {
  const fs::path outside = w.file('C', "OUT/V.COM", test::eicar());
  const struct {
    const char* what;
    std::function<void(const fs::path&)> change;
  } rows[] = {
      {"deleted", [](const fs::path& p) { fs::remove(p); }},
      {"a link", [&](const fs::path& p) { fs::remove(p), fs::create_symlink(outside, p); }},
      {"a directory", [](const fs::path& p) { fs::remove(p), fs::create_directory(p); }},
  };
  w.file('C', "U/BAD.COM", test::eicar());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(w.host('C', "T"));
    fs::remove(w.host('C', "NIMB.RPT"));
    w.file('C', "T/SUB/V.ZIP", test::slow_zip("clean\n"));
    std::string gone = test::file_listed_after(w.host('C', "T/SUB"), "V.ZIP", test::eicar());
    ASSERT_FALSE(gone.empty());

    auto r = run_with_swap({"/P", "/R", "C:\\T", "C:\\U"}, [&] { row.change(w.host('C', "T/SUB/" + gone)); });
    EXPECT_EQ(r.out, banner + "Scanning C:\\T\\SUB\\V.ZIP: Clean\nScanning C:\\U\\BAD.COM: INFECTED with " + eicar_name +
                         "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_match(report_text(), std::regex(test::report_pattern(1, 0, 0) + test::report_pattern(1, 1, 0))))
        << report_text();
  }
}

// Quarantined copies are kept, not scanned: a drive scan under /C passes the
// quarantine directory by.
TEST(DriveScan, NeverEntersTheQuarantine) {
  test::world w;
  w.install();
  w.signatures(w.host('C', "lib"));
  w.file('C', "T/BAD.COM", test::eicar());
  auto r = w.run({"/P", "/Q", "C:\\T"});
  ASSERT_EQ(r.out, banner + "Scanning C:\\T\\BAD.COM: INFECTED with " + eicar_name + "\nRemoved C:\\T\\BAD.COM\n");

  r = w.run({"/P", "/C", "C:\\"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Scanning C:\\NIMB\\NIMB.EXE: Clean\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("nimb.000"), std::string::npos) << r.out;
  EXPECT_EQ(test::read_file(w.host('C', "NIMB/nimb.000/BAD.COM")), test::eicar());
}

}  // namespace
