// The walk over Linux trees: names holding ':' or '\', mounted file systems,
// and the file system types the mount table names.
#include "runtime/walk.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "runtime/drive_table.h"
#include "runtime/mount_types.h"
#include "test_world.h"

namespace {

namespace fs = std::filesystem;

const std::string banner = "Nimbro Anti-Virus 0.2.1\n";
const std::string eicar_name = "NIMB.Test.Eicar.UNOFFICIAL";

// The lines of standard output after the banner, sorted (the walk follows the
// host's directory order).
std::vector<std::string> sorted_lines(const std::string& out) {
  EXPECT_EQ(out.substr(0, banner.size()), banner) << out;
  std::vector<std::string> lines;
  size_t at = banner.size();
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

class Walk : public ::testing::Test {
 protected:
  void SetUp() override {
    w.install();
    w.signatures(w.host('C', "lib"));
  }

  test::world w;
};

// A ':' is a drive's only as a path's second character: later it is part of a
// name, and the walk still joins the next name with a separator.
TEST_F(Walk, NamesHoldingAColonAreNamesOfTheirOwn) {
  w.file('C', "T/x:V.COM", test::eicar());
  w.file('C', "T/X:V.COM");
  w.file('C', "T/x:/IN.COM", test::eicar());
  w.file('C', "T/x:/OK.TXT");
  w.file('C', "T/Z.TXT");
  const std::string infected = ": INFECTED with " + eicar_name;

  struct row {
    const char* switches;
    std::vector<std::string> lines;
    bool removed;
  };
  const row rows[] = {
      {"/F", {"C:\\T\\x:V.COM is INFECTED with " + eicar_name, "C:\\T\\x:\\IN.COM is INFECTED with " + eicar_name}, false},
      {"/C",
       {"Removed C:\\T\\x:V.COM", "Removed C:\\T\\x:\\IN.COM", "Scanning C:\\T\\X:V.COM: Clean",
        "Scanning C:\\T\\Z.TXT: Clean", "Scanning C:\\T\\x:V.COM" + infected, "Scanning C:\\T\\x:\\IN.COM" + infected,
        "Scanning C:\\T\\x:\\OK.TXT: Clean"},
       true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.switches);
    test::run_result run = w.run({"/P", r.switches, "C:\\T"});
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> expected = r.lines;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted_lines(run.out), expected) << run.out;
    EXPECT_EQ(fs::exists(w.host('C', "T/x:V.COM")), !r.removed);
    EXPECT_EQ(fs::exists(w.host('C', "T/x:/IN.COM")), !r.removed);
    EXPECT_EQ(test::read_file(w.host('C', "T/X:V.COM")), "clean\n");
    EXPECT_EQ(test::read_file(w.host('C', "T/x:/OK.TXT")), "clean\n");
  }
}

// A callback that throws (memory ran out) leaves no entry behind: a later
// caller must never act through a directory the walk has closed.
TEST_F(Walk, AnEntryIsReportedOnlyDuringItsCallback) {
  w.file('C', "T/A.TXT");
  w.use_drives();
  dos::held_dir dir;
  ASSERT_TRUE(dos::open_dir("C:\\T", dir));
  auto throwing = [](char*, const struct stat*, int flag) -> int {
    if (flag == dos::FTW_F) throw std::bad_alloc();
    return 0;
  };
  EXPECT_THROW(dos::ftw_at(dir, "C:\\T", throwing), std::bad_alloc);
  EXPECT_EQ(dos::ftw_entry(), nullptr);
  fs::current_path("/");
  dos::set_drive_table({});
}

// A place the walk cannot read is reported with its reason and passed over:
// the walk goes on unless the callback ends it there.
TEST_F(Walk, APlaceItCannotReadIsReportedAndPassedOver) {
  std::string deep = "T/D";
  for (char c : {'A', 'B', 'C'}) deep += "/" + std::string(200, c);
  w.file('C', deep + "/X.COM");
  w.file('C', "T/D/OK.TXT");
  w.use_drives();
  dos::held_dir dir;
  ASSERT_TRUE(dos::open_dir("C:\\T", dir));
  struct seen {
    int flag;
    size_t length;
    int error;
  };
  static std::vector<seen> met;
  static int answer;
  auto record = [](char* path, const struct stat*, int flag) -> int {
    const dos::ftw_entry_info* entry = dos::ftw_entry();
    met.push_back({flag, std::strlen(path), entry ? entry->error : 0});
    return flag == dos::FTW_DNR ? answer : 0;
  };
  for (int result : {0, 7}) {
    SCOPED_TRACE(result);
    met.clear();
    answer = result;
    EXPECT_EQ(dos::ftw_at(dir, "C:\\T", record), result);
    auto dnr = std::find_if(met.begin(), met.end(), [](const seen& s) { return s.flag == dos::FTW_DNR; });
    ASSERT_NE(dnr, met.end());
    EXPECT_EQ(dnr->length, 4 + 2 + 3 * 201u);
    EXPECT_EQ(dnr->error, ENAMETOOLONG);
    if (result == 0)
      EXPECT_TRUE(std::any_of(met.begin(), met.end(), [](const seen& s) { return s.flag == dos::FTW_F; }));
    else
      EXPECT_EQ(dnr + 1, met.end()) << "the walk ended at the place";
  }
  fs::current_path("/");
  dos::set_drive_table({});
}

// Mounted file systems inside a drive's tree hold files to scan (a tmpfs is
// where dropped files land); pseudo ones are never walked.
class WalkMounts : public Walk {
 protected:
  void SetUp() override {
    Walk::SetUp();
    if (!test::private_mounts()) GTEST_SKIP() << "cannot mount here";
    ram = w.host('C', "T/ram");
    proc = w.host('C', "T/proc");
    fs::create_directories(ram);
    fs::create_directories(proc);
    if (::mount("nimbtest", ram.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount here";
    mounted.push_back(ram);
    if (::mount("proc", proc.c_str(), "proc", 0, nullptr) == 0) mounted.push_back(proc);
  }

  void TearDown() override {
    for (auto it = mounted.rbegin(); it != mounted.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  }

  fs::path ram, proc;
  std::vector<fs::path> mounted;
};

TEST_F(WalkMounts, ATmpfsInsideIsScannedAProcIsNot) {
  std::ofstream(ram / "DROP.COM") << test::eicar();
  test::run_result r = w.run({"/P", "/F", "C:\\T"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner + "C:\\T\\ram\\DROP.COM is INFECTED with " + eicar_name + "\n");

  r = w.run({"/P", "C:\\T"});
  EXPECT_EQ(r.out.find("C:\\T\\proc\\"), std::string::npos) << r.out.substr(0, 400);
  EXPECT_EQ(r.status, 1);
}

// A drive whose root lies below a named target is scanned with it, also when
// the walk reaches it through a link; a drive that is a target of its own in
// the same run (named, or in the drive list of /A) is left to that target, so
// that each file is scanned once.
TEST_F(Walk, ADriveBelowATargetIsScannedOnce) {
  w.file('C', "T/D/IN.COM", test::eicar());
  w.file('C', "T/A.TXT");
  fs::create_directory_symlink("T", w.host('C', "L"));
  std::string spec = w.drives_spec() + ";D=" + w.host('C', "T/D").string();
  const struct {
    std::vector<std::string> args;
    std::string found;
  } cases[] = {
      {{"C:\\T"}, "C:\\T\\D\\IN.COM"},
      {{"C:\\L"}, "C:\\L\\D\\IN.COM"},
      {{"C:\\"}, "C:\\T\\D\\IN.COM"},
      {{"C:\\T", "D:\\"}, "D:\\IN.COM"},
      {{"D:", "C:\\L"}, "D:IN.COM"},
      {{"/A"}, "D:\\IN.COM"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"/P", "/F", "/R"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.back());
    fs::remove(w.host('C', "NIMB.RPT"));
    fs::remove(w.host('C', "T/D/NIMB.RPT"));
    test::run_result r = w.run(args, {}, {"NIMB_DRIVES=" + spec});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner + c.found + " is INFECTED with " + eicar_name + "\n");
    // The infection is counted in the report of the target that found it.
    std::string reports = test::read_file(w.host('C', "NIMB.RPT")) + test::read_file(w.host('C', "T/D/NIMB.RPT"));
    const std::string found_one = "Total File viruses            FOUND:1\n";
    size_t first = reports.find(found_one);
    EXPECT_NE(first, std::string::npos) << reports;
    EXPECT_EQ(reports.find(found_one, first + 1), std::string::npos) << reports;
  }
}

// /A and /L leave substituted and joined drives out of their list: their files
// are scanned where the walk of a listed drive meets them. A drive the user
// left out by its type (floppies, and network drives under /L) stays out, also
// below a listed drive.
TEST_F(Walk, ADriveListScansSubstitutedDrivesWhereTheyLie) {
  w.file('C', "T/D/IN.COM", test::eicar());
  const std::string found = banner + "C:\\T\\D\\IN.COM is INFECTED with " + eicar_name + "\n";
  const struct {
    const char* type;
    const char* list;
    std::string out;
    int status;
  } cases[] = {
      {"subst", "/A", found, 1}, {"subst", "/L", found, 1}, {"join", "/A", found, 1}, {"join", "/L", found, 1},
      {"fd", "/A", banner, 0},   {"fd", "/L", banner, 0},   {"net", "/L", banner, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.list);
    std::string spec = w.drives_spec() + ";D=" + w.host('C', "T/D").string() + "," + c.type;
    test::run_result r = w.run({"/P", "/F", c.list}, {}, {"NIMB_DRIVES=" + spec});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
  }
}

// On Linux a substituted drive is a bind mount: one directory shown in two
// places below C:. The walk of C: scans its files where it meets them first.
TEST_F(Walk, ABoundSubstitutedDriveIsScannedOnce) {
  if (!test::private_mounts()) GTEST_SKIP() << "cannot mount here";
  w.file('C', "T/SRC/IN.COM", test::eicar());
  const fs::path point = w.host('C', "T/M");
  fs::create_directories(point);
  ASSERT_EQ(::mount(w.host('C', "T/SRC").c_str(), point.c_str(), nullptr, MS_BIND, nullptr), 0);
  std::string spec = w.drives_spec() + ";D=" + point.string() + ",subst";
  test::run_result r = w.run({"/P", "/F", "/A"}, {}, {"NIMB_DRIVES=" + spec});
  ::umount2(point.c_str(), MNT_DETACH);
  EXPECT_EQ(r.status, 1);
  const std::string found = " is INFECTED with " + eicar_name + "\n";
  EXPECT_TRUE(r.out == banner + "C:\\T\\SRC\\IN.COM" + found || r.out == banner + "C:\\T\\M\\IN.COM" + found)
      << r.out;
}

// Without a drive map the host's mount table makes every mounted file system a
// drive of its own: one mounted below a named target is still scanned with it.
TEST(WalkHostMounts, AFileSystemMountedBelowATargetIsScanned) {
  if (!test::private_mounts()) GTEST_SKIP() << "cannot mount here";
  test::world w;
  w.install();
  w.signatures(w.host('C', "lib"));
  const fs::path ram = w.host('C', "T/ram");
  fs::create_directories(ram);
  ASSERT_EQ(::mount("nimbtest", ram.c_str(), "tmpfs", 0, "size=1m"), 0);
  std::ofstream(ram / "DROP.COM") << test::eicar();
  // C: is the host's "/": the target is the world's directory as C: sees it.
  std::string target = "C:" + fs::canonical(w.host('C', "T")).string();
  test::run_result r = w.run({"/P", "/F", target}, {}, {"NIMB_DRIVES"});
  ::umount2(ram.c_str(), MNT_DETACH);
  EXPECT_EQ(r.status, 1) << r.out;
  std::replace(target.begin(), target.end(), '/', '\\');
  EXPECT_EQ(r.out, banner + target + "\\ram\\DROP.COM is INFECTED with " + eicar_name + "\n");
}

// The log holds the names the scan wrote, and a name can be made to match a
// signature: no later walk scans it, with or without /LOG, so /C never
// deletes the record.
TEST_F(Walk, TheProgramsOwnLogIsPassedOver) {
  w.file('C', "T/" + test::eicar());
  ASSERT_EQ(w.run({"/P", "/LOG", "C:\\T"}).status, 0);
  const fs::path log = w.host('C', "NIMB/nimb.log");
  ASSERT_NE(test::read_file(log).find(test::eicar()), std::string::npos);
  for (const char* log_switch : {"/F", "/LOG"}) {
    SCOPED_TRACE(log_switch);
    test::run_result r = w.run({"/P", "/C", log_switch, "C:\\NIMB"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("nimb.log"), std::string::npos) << r.out;
    EXPECT_NE(test::read_file(log).find(test::eicar()), std::string::npos);
  }
}

// A tree bind-mounted into one of its own directories: each file once.
class WalkBindMount : public Walk {
 protected:
  void SetUp() override {
    Walk::SetUp();
    if (!test::private_mounts()) GTEST_SKIP() << "cannot mount here";
    w.file('C', "T/BAD.COM", test::eicar());
    point = w.host('C', "T/SUB/M");
    fs::create_directories(point);
    if (::mount(w.host('C', "T").c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0)
      GTEST_SKIP() << "cannot mount here";
    mounted = true;
  }
  void TearDown() override {
    if (mounted) ::umount2(point.c_str(), MNT_DETACH);
  }
  fs::path point;
  bool mounted = false;
};

TEST_F(WalkBindMount, EachFileIsScannedOnce) {
  test::run_result r = w.run({"/P", "/F", "/R", "C:\\T"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner + "C:\\T\\BAD.COM is INFECTED with " + eicar_name + "\n");
  EXPECT_TRUE(std::regex_search(test::read_file(w.host('C', "NIMB.RPT")), std::regex(test::report_pattern(1, 1, 0))));
}

TEST(MountTypes, TheTableNamesTheTypeOfEachDevice) {
  const std::string table =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
      "24 22 0:45 / /tmp rw shared:5 master:2 - tmpfs tmpfs rw,size=10m\n"
      "broken line\n";
  EXPECT_EQ(dos::file_system_type(table, makedev(8, 1)), "ext4");
  EXPECT_EQ(dos::file_system_type(table, makedev(0, 21)), "proc");
  EXPECT_EQ(dos::file_system_type(table, makedev(0, 45)), "tmpfs");
  EXPECT_EQ(dos::file_system_type(table, makedev(0, 46)), "");
}

}  // namespace
