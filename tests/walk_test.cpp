// The walk over Linux trees: names holding ':' or '\', mounted file systems,
// and the file system types the mount table names.
#include "runtime/walk.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

// Mounted file systems inside a drive's tree hold files to scan (a tmpfs is
// where dropped files land); pseudo ones are never walked.
class WalkMounts : public Walk {
 protected:
  void SetUp() override {
    Walk::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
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

// Another drive's root inside the tree is that drive's, scanned as itself.
TEST_F(Walk, AnotherDrivesRootIsNotEntered) {
  w.file('C', "T/D/IN.COM", test::eicar());
  w.file('C', "T/A.TXT");
  std::string spec = w.drives_spec() + ";D=" + w.host('C', "T/D").string();
  test::run_result r = w.run({"/P", "C:\\T"}, {}, {"NIMB_DRIVES=" + spec});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner + "Scanning C:\\T\\A.TXT: Clean\n");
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
