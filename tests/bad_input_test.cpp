// The command-line scan over hostile trees and targets: special files, links,
// unreadable directories, odd names, over-long paths, huge files and a broken
// drive mapping. Every run has a time limit; a run that hangs fails its test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <pwd.h>
#include <unistd.h>

#include "test_world.h"

namespace {

namespace fs = std::filesystem;

const std::string banner = "Nimbro Anti-Virus 0.2.1\n";
const std::string clam_virus = "NIMB.Test.ClamExe.UNOFFICIAL";

std::string clam() { return test::read_file("/usr/share/clamav-testfiles/clam.exe"); }

// Standard output must be the banner followed by exactly these records, in any
// order (the walk follows the host's directory order).
void expect_records(const std::string& out, std::vector<std::string> records) {
  ASSERT_EQ(out.substr(0, banner.size()), banner) << out;
  std::string rest = out.substr(banner.size());
  for (const std::string& record : records) {
    size_t at = rest.find(record);
    EXPECT_NE(at, std::string::npos) << "missing: " << record << "\nin:\n" << out;
    if (at != std::string::npos) rest.erase(at, record.size());
  }
  EXPECT_EQ(rest, "") << "unexpected output in:\n" << out;
}

void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path; }

void make_socket(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  ::close(fd);  // the socket file stays
}

// A character device like the null device (1:3); needs root, as in CI.
void make_device(const fs::path& path) {
  ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0644, ::makedev(1, 3)), 0) << path << ": run as root";
}

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    w.install();
    w.signatures(w.drive('C') / "lib");
    w.time_limit = 30;
  }

  test::run_result scan(const std::vector<std::string>& args, const fs::path& cwd = {},
                        const std::vector<std::string>& env = {}, bool as_user = false) {
    test::run_result r = w.run(args, cwd, env, as_user);
    EXPECT_FALSE(r.timed_out) << "the run hung and was killed";
    return r;
  }

  std::map<std::string, std::string> state() {
    auto s = test::tree_state(w.root);
    s.erase(".stdout");
    s.erase(".stderr");
    // What every run may write: the options file, the quarantine directory, the log.
    for (auto it = s.begin(); it != s.end();)
      it = it->first.rfind("c/NIMB/nimb.", 0) == 0 ? s.erase(it) : std::next(it);
    return s;
  }

  test::world w;
};

TEST_F(BadInput, SpecialFilesAndLinksInTreeAreNeverOpenedNorFollowed) {
  fs::path t = w.drive('C') / "T";
  w.file('C', "T/a.txt");
  w.file('C', "T/sub/clam.exe", clam());
  make_fifo(t / "fifo");
  make_socket(t / "sock");
  make_device(t / "null");
  fs::create_directory_symlink(".", t / "loop");
  fs::create_directory_symlink("..", t / "sub/up");
  fs::create_symlink("loop2", t / "loop1");
  fs::create_symlink("loop1", t / "loop2");
  // Outside every drive: an infected file and a directory holding one.
  fs::create_directories(w.root / "outside");
  std::ofstream(w.root / "outside/virus.exe", std::ios::binary) << clam();
  fs::create_symlink(w.root / "outside/virus.exe", t / "out.exe");
  fs::create_directory_symlink(w.root / "outside", t / "outdir");
  fs::create_symlink("sub/clam.exe", t / "inner.exe");
  auto before = state();

  // /C proves that nothing reached through a link is treated as a file.
  test::run_result r = scan({"/P", "/C", "C:\\T"});
  EXPECT_EQ(r.status, 1);
  expect_records(r.out, {"Scanning C:\\T\\a.txt: Clean\n",
                         "Scanning C:\\T\\sub\\clam.exe: INFECTED with " + clam_virus + "\n" +
                             "Removed C:\\T\\sub\\clam.exe\n"});
  before.erase("c/T/sub/clam.exe");
  EXPECT_EQ(state(), before);
}

TEST_F(BadInput, SpecialFileGivenAsTargetIsAnErrorNotABlockingOpen) {
  w.time_limit = 10;
  fs::path t = w.drive('C') / "T";
  fs::create_directories(t);
  make_fifo(t / "fifo");
  make_socket(t / "sock");
  make_device(t / "null");
  w.file('C', "U/a.txt");
  auto before = state();
  for (const char* name : {"fifo", "sock", "null"}) {
    SCOPED_TRACE(name);
    std::string target = std::string("C:\\T\\") + name;
    test::run_result r = scan({"/P", target, "C:\\U"});
    // The error ends the run: the second target is not scanned.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, banner + "Scanning " + target + ": Virus scanning error: Can't open file or directory\n");
  }
  EXPECT_EQ(state(), before);
}

// A target the user named that cannot be read ends the run, as any scan error
// on a named target does, with the reason; a directory below a target is
// named and passed over (see the command-line tests).
TEST_F(BadInput, AnUnreadableTargetDirectoryIsNamedAndEndsTheRun) {
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // The unprivileged run must be able to keep its options and quarantine.
  fs::path nimb = w.drive('C') / "NIMB";
  ASSERT_EQ(::chown(nimb.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  fs::path locked = w.drive('C') / "T/locked";
  w.file('C', "T/locked/clam.exe", clam());
  w.file('C', "U/clam.exe", clam());
  fs::permissions(locked, fs::perms::none);
  auto before = state();

  test::run_result r = scan({"/P", "/R", "C:\\T\\locked", "C:\\U"}, {}, {}, /*as_user=*/true);
  EXPECT_EQ(r.status, 2);
  // No report for it, and the later target is not scanned.
  EXPECT_EQ(r.out, banner + "Scanning C:\\T\\locked: Virus scanning error: Permission denied (EACCES)\n");
  EXPECT_EQ(state(), before);
}

// Odd names are scanned and acted on; bytes that could forge a line of the
// program's own or drive the terminal (a line end, an escape, a C1 control)
// are shown as '?'.
TEST_F(BadInput, OddNamesAreScannedAndShownSafely) {
  struct row {
    std::string name, shown;
  };
  const row rows[] = {{"100%s%n%%.exe", "100%s%n%%.exe"},
                      {"-lead.exe", "-lead.exe"},
                      {" a  b .exe ", " a  b .exe "},
                      {"new\nline.exe", "new?line.exe"},
                      {"fake\nRemoved C:\\x.exe", "fake?Removed C:\\x.exe"},
                      {"esc\x1b[2J\x7f.exe", "esc?[2J?.exe"},
                      {"csi\x9b" "2J.exe", "csi?2J.exe"},
                      {"u8\xc2\x9b" "2J.exe", "u8?2J.exe"},
                      {"caf\xc3\xa9\xe9.exe", "caf\xc3\xa9\xe9.exe"},
                      {"bad\xff\xfe.exe", "bad\xff\xfe.exe"}};
  std::vector<std::string> records;
  for (const row& e : rows) {
    w.file('C', "T/" + e.name, clam());
    records.push_back("Scanning C:\\T\\" + e.shown + ": INFECTED with " + clam_virus + "\n");
    records.push_back("Removed C:\\T\\" + e.shown + "\n");
  }
  w.file('C', "T/clean%d.txt");
  records.push_back("Scanning C:\\T\\clean%d.txt: Clean\n");

  test::run_result r = scan({"/P", "/C", "/LOG", "C:\\T"});
  EXPECT_EQ(r.status, 1);
  expect_records(r.out, records);
  std::string log = test::read_file(w.drive('C') / "NIMB/nimb.log");
  EXPECT_NE(log.find("Scanning \"C:\\T\\100%s%n%%.exe\"\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Attempting to remove \"C:\\T\\new?line.exe\"\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("new\nline"), std::string::npos) << log;
  for (const row& e : rows) EXPECT_FALSE(fs::exists(w.drive('C') / "T" / e.name)) << e.shown;

  // The same names as targets of their own, relative to the current directory
  // (which must then hold the signatures); a leading '-' is no switch.
  for (const row& e : rows) w.file('C', "T/" + e.name, clam());
  w.signatures(w.drive('C') / "T/lib");
  auto before = state();
  r = scan({"/P", "-lead.exe", "100%s%n%%.exe", "new\nline.exe"}, w.drive('C') / "T");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner + "Scanning -lead.exe: INFECTED with " + clam_virus + "\n" +
                       "Scanning 100%s%n%%.exe: INFECTED with " + clam_virus + "\n" +
                       "Scanning new?line.exe: INFECTED with " + clam_virus + "\n");
  EXPECT_EQ(state(), before);
}

// A host name with a backslash has no DOS path of its own: the path shown for
// it would name another file, even one outside the tree. The walk still
// reaches that very file, and acts on it alone.
TEST_F(BadInput, NamesNoDosPathCanCarryAreScannedAndNeverReachAnotherFile) {
  w.file('C', "victim.exe", clam());   // outside the scanned tree
  w.file('C', "T/..\\victim.exe", clam());
  w.file('C', "T/a/b.txt");
  w.file('C', "T/a\\b.txt", clam());
  w.file('C', "T/dir\\x/clam.exe", clam());

  test::run_result r = scan({"/P", "/C", "C:\\T"});
  EXPECT_EQ(r.status, 1);
  const std::string infected = ": INFECTED with " + clam_virus + "\n";
  expect_records(r.out, {"Scanning C:\\T\\a\\b.txt: Clean\n",
                         "Scanning C:\\T\\..\\victim.exe" + infected, "Removed C:\\T\\..\\victim.exe\n",
                         "Scanning C:\\T\\a\\b.txt" + infected, "Removed C:\\T\\a\\b.txt\n",
                         "Scanning C:\\T\\dir\\x\\clam.exe" + infected, "Removed C:\\T\\dir\\x\\clam.exe\n"});
  EXPECT_EQ(test::read_file(w.drive('C') / "victim.exe"), clam());
  EXPECT_EQ(test::read_file(w.drive('C') / "T/a/b.txt"), "clean\n");
  EXPECT_FALSE(fs::exists(w.drive('C') / "T/..\\victim.exe"));
  EXPECT_FALSE(fs::exists(w.drive('C') / "T/a\\b.txt"));
  EXPECT_FALSE(fs::exists(w.drive('C') / "T/dir\\x/clam.exe"));

  // Emptying the quarantine walks it the same way.
  fs::path quarantine = w.drive('C') / "NIMB/nimb.000";
  std::ofstream(quarantine / "..\\victim.txt") << "x";
  w.file('C', "NIMB/victim.txt", "keep me\n");
  r = scan({"/QC"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(test::read_file(w.drive('C') / "NIMB/victim.txt"), "keep me\n");
  EXPECT_FALSE(fs::exists(quarantine / "..\\victim.txt"));
}

// Only "NUL" itself is the null device: a file of that name in a tree is
// scanned and removed like any other, never taken for the device.
TEST_F(BadInput, AFileNamedNulIsAFile) {
  w.file('C', "T/nul", clam());
  test::run_result r = scan({"/P", "/C", "C:\\T"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner + "Scanning C:\\T\\nul: INFECTED with " + clam_virus + "\n" +
                       "Removed C:\\T\\nul\n");
  EXPECT_FALSE(fs::exists(w.drive('C') / "T/nul"));
}

TEST_F(BadInput, PathOverTheLimitIsNamedAndPassedOver) {
  // "C:\A" + 4 * ("/" + 100 characters) is 408; the file's "/" + name adds the rest.
  std::string dirs;
  for (int i = 0; i < 4; ++i) dirs += "/" + std::string(100, 'd');
  w.file('C', "A" + dirs + "/" + std::string(102, 'f'));  // a DOS path of 511 characters
  w.file('C', "B" + dirs + "/" + std::string(103, 'f'));  // 512
  auto before = state();

  test::run_result r = scan({"/P", "C:\\A"});
  EXPECT_EQ(r.status, 0);
  std::string path = "C:\\A" + dirs + "\\" + std::string(102, 'f');
  std::replace(path.begin(), path.end(), '/', '\\');
  ASSERT_EQ(path.size(), 511u);
  EXPECT_EQ(r.out, banner + "Scanning " + path + ": Clean\n");

  // One character more is past every DOS path: named, and the run goes on.
  std::string over = "C:\\B" + dirs + "\\" + std::string(103, 'f');
  std::replace(over.begin(), over.end(), '/', '\\');
  r = scan({"/P", "C:\\B", "C:\\A"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, banner + "Scanning " + over + ": Virus scanning error: File name too long (ENAMETOOLONG)\n" +
                       "Scanning " + path + ": Clean\n");
  EXPECT_EQ(state(), before);
}

TEST_F(BadInput, SparseFileOverFourGigabytesFinishesQuickly) {
  fs::path big = w.file('C', "T/big.bin", "");
  std::error_code ec;
  fs::resize_file(big, 5ull << 30, ec);
  if (ec) GTEST_SKIP() << "no sparse 5 GiB file here: " << ec.message();
  auto before = state();

  // Beyond the engine's size limit nothing is read, and that is said.
  test::run_result r = scan({"/P", "C:\\T"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner + "Scanning C:\\T\\big.bin: NOT SCANNED WHOLE (file size limit)\n");
  EXPECT_EQ(state(), before);
}

TEST_F(BadInput, MalformedDriveMappingNamesTheEntry) {
  std::string c = w.drive('C').string();
  struct row {
    std::string spec;
    std::string named;  // what the message must quote
  };
  const row rows[] = {
      {"C=" + c + ";Q", "\"Q\""},
      {"C=" + c + ";D=/no/such/nimb/dir", "\"D=/no/such/nimb/dir\""},
      {"C=" + c + ";D=" + c + "/NIMB/NIMB.EXE", "\"D=" + c + "/NIMB/NIMB.EXE\""},
      {"", "no drive"},
  };
  auto before = state();
  for (const row& e : rows) {
    SCOPED_TRACE(e.spec);
    test::run_result r = scan({"/P", "C:\\"}, {}, {"NIMB_DRIVES=" + e.spec});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("nimb: NIMB_DRIVES: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(e.named), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_EQ(state(), before);
}

}  // namespace
