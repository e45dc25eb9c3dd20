#include "core/quarantine.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/startup.h"
#include "runtime/held_file.h"
#include "test_world.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> sorted_names(const fs::path& dir) {
  auto names = test::listing_order(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The file a DOS path names, held as a scan holds a target.
dos::held_file held(const std::string& dos_path) {
  dos::held_file file;
  EXPECT_TRUE(file.open_target(dos_path.c_str())) << dos_path;
  return file;
}

int quarantine(const std::string& dos_path) { return nimb::quarantine_file(held(dos_path)); }

// Bytes at offsets; the rest of a file holding them reads as zeros.
using pieces = std::vector<std::pair<off_t, std::string>>;

// A file of `size` bytes holding `data`, with holes everywhere else.
fs::path holey_file(const fs::path& path, off_t size, const pieces& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary);
  fs::resize_file(path, static_cast<std::uintmax_t>(size));
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  for (const auto& [at, bytes] : data) out.seekp(at) << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
  return path;
}

// Whether a host file holds `size` bytes, `data` and zeros elsewhere, and
// takes at most `room` bytes of disk.
::testing::AssertionResult holds(const fs::path& path, off_t size, const pieces& data, off_t room) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return ::testing::AssertionFailure() << path << " is missing";
  if (st.st_size != size) return ::testing::AssertionFailure() << "size " << st.st_size << ", not " << size;
  if (st.st_blocks * 512 > room) return ::testing::AssertionFailure() << "takes " << st.st_blocks * 512 << " bytes";
  std::ifstream in(path, std::ios::binary);
  std::string want(1 << 20, '\0'), have(1 << 20, '\0');
  for (off_t at = 0; at < size; at += static_cast<off_t>(want.size())) {
    size_t n = static_cast<size_t>(std::min<off_t>(size - at, static_cast<off_t>(want.size())));
    std::fill(want.begin(), want.end(), '\0');
    for (const auto& [from, bytes] : data)
      for (size_t i = 0; i < bytes.size(); ++i)
        if (from + static_cast<off_t>(i) >= at && from + static_cast<off_t>(i) < at + static_cast<off_t>(n))
          want[static_cast<size_t>(from - at) + i] = bytes[i];
    if (!in.read(have.data(), static_cast<std::streamsize>(n)) || have.compare(0, n, want, 0, n) != 0)
      return ::testing::AssertionFailure() << "differs in the MiB at " << at;
  }
  return ::testing::AssertionSuccess();
}

// quarantine_file called in this process on a world's drives.
class QuarantineUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    qdir = w.drive('C') / "NIMB" / "nimb.000";
    fs::create_directories(qdir);
    w.use_drives();
    nimb::quarantine_dir = "c:\\nimb\\nimb.000";
  }

  test::world w;
  fs::path qdir;
};

TEST_F(QuarantineUnit, CopiesTakeTheBaseNameThenTheFirstFreeNumber) {
  struct {
    const char* source;  // as the scan hands it over
    const char* host;    // the same file on drive C
    const char* content;
    const char* copy;
  } steps[] = {
      {"C:\\GAMES\\RUN.EXE", "GAMES/RUN.EXE", "first", "RUN.EXE"},
      {"C:\\OTHER\\RUN.EXE", "OTHER/RUN.EXE", "second", "RUN.EXE.000"},
      {"C:/GAMES/RUN.EXE", "GAMES/RUN.EXE", "third", "RUN.EXE.001"},
      // Names match regardless of case, so this one is taken three times over.
      {"C:\\GAMES\\run.exe", "GAMES/run.exe", "fourth", "run.exe.002"},
      {"C:NOEXT", "NOEXT", "fifth", "NOEXT"},
  };
  for (const auto& s : steps) {
    fs::path host = w.file('C', s.host, s.content);
    ASSERT_EQ(quarantine(s.source), 0) << s.source;
    EXPECT_EQ(test::read_file(qdir / s.copy), s.content) << s.copy;
    EXPECT_EQ(test::read_file(host), s.content) << "the source is left alone";
  }
  EXPECT_EQ(sorted_names(qdir), (std::vector<std::string>{"NOEXT", "RUN.EXE", "RUN.EXE.000", "RUN.EXE.001",
                                                          "run.exe.002"}));

  // A number freed in between is used again.
  fs::remove(qdir / "RUN.EXE.000");
  w.file('C', "GAMES/RUN.EXE", "again");
  ASSERT_EQ(quarantine("C:\\GAMES\\RUN.EXE"), 0);
  EXPECT_EQ(test::read_file(qdir / "RUN.EXE.000"), "again");
}

TEST_F(QuarantineUnit, TheLastNumberIs999AndThenNothingIsWritten) {
  std::ofstream(qdir / "RUN.EXE");
  char name[32];
  for (int i = 0; i <= 998; ++i) {
    std::snprintf(name, sizeof name, "RUN.EXE.%03d", i);
    std::ofstream(qdir / name);
  }
  w.file('C', "RUN.EXE", "infected");
  ASSERT_EQ(quarantine("C:\\RUN.EXE"), 0);
  EXPECT_EQ(test::read_file(qdir / "RUN.EXE.999"), "infected");

  auto before = sorted_names(qdir);
  EXPECT_EQ(before.size(), 1001u);
  EXPECT_EQ(quarantine("C:\\RUN.EXE"), -2);
  EXPECT_EQ(sorted_names(qdir), before);
  EXPECT_EQ(test::read_file(w.host('C', "RUN.EXE")), "infected");
}

TEST_F(QuarantineUnit, ADirectoryOfTheNameCountsAsTaken) {
  fs::create_directory(qdir / "RUN.EXE");
  w.file('C', "RUN.EXE", "x");
  ASSERT_EQ(quarantine("C:\\RUN.EXE"), 0);
  EXPECT_EQ(test::read_file(qdir / "RUN.EXE.000"), "x");
  EXPECT_TRUE(fs::is_empty(qdir / "RUN.EXE"));
}

TEST_F(QuarantineUnit, CopiesAreByteForByte) {
  std::string big;
  for (int i = 0; i < 3 * 4096 + 123; ++i) big += "\r\n\x1a\0Az\xff"[i % 7];
  ASSERT_EQ(big.size(), 3u * 4096 + 123);
  ASSERT_NE(big.find('\0'), std::string::npos);
  const struct {
    const char* name;
    std::string content;
  } cases[] = {{"EMPTY.COM", ""}, {"EXACT.BIN", big.substr(0, 4096)}, {"BIG.EXE", big}};
  for (const auto& c : cases) {
    w.file('C', c.name, c.content);
    ASSERT_EQ(quarantine(std::string("C:\\") + c.name), 0) << c.name;
    ASSERT_TRUE(fs::is_regular_file(qdir / c.name));
    EXPECT_EQ(test::read_file(qdir / c.name), c.content) << c.name;
  }
}

TEST_F(QuarantineUnit, FailuresCreateNoCopy) {
  EXPECT_EQ(nimb::quarantine_file(dos::held_file()), -1);
  EXPECT_TRUE(fs::is_empty(qdir));

  // The copy cannot be created: the quarantine directory is gone.
  w.file('C', "RUN.EXE", "x");
  fs::remove(qdir);
  EXPECT_EQ(quarantine("C:\\RUN.EXE"), -3);
  EXPECT_EQ(test::read_file(w.host('C', "RUN.EXE")), "x");
}

TEST_F(QuarantineUnit, ANameLongerThanAPathMayBeIsNotCutShort) {
  // A quarantine directory of 413 characters leaves room for a 97-character name.
  std::string d(200, 'D'), e(200, 'E');
  fs::path deep = w.drive('C') / d / e / "nimb.000";
  fs::create_directories(deep);
  nimb::quarantine_dir = "c:\\" + d + "\\" + e + "\\nimb.000";
  ASSERT_EQ(nimb::quarantine_dir.size(), 413u);

  std::string fits = std::string(93, 'F') + ".EXE", too_long = std::string(94, 'L') + ".EXE";
  w.file('C', fits, "f");
  w.file('C', too_long, "l");
  EXPECT_EQ(quarantine("C:\\" + fits), 0);
  EXPECT_EQ(test::read_file(deep / fits), "f");
  // The second copy would need four more characters.
  EXPECT_EQ(quarantine("C:\\" + fits), -3);
  EXPECT_EQ(quarantine("C:\\" + too_long), -3);
  EXPECT_EQ(test::listing_order(deep), std::vector<std::string>{fits});
}

TEST_F(QuarantineUnit, TheCopyStopsAtTheSizeTheFileHadWhenOpened) {
  std::string scanned(270 * 1024, 'v');
  fs::path host = w.file('C', "T/BAD.ZIP", scanned);
  dos::held_file file = held("C:\\T\\BAD.ZIP");
  // Its owner grows it, sparse, between the scan and the copy.
  ASSERT_EQ(::truncate(host.c_str(), off_t(64) << 20), 0);
  ASSERT_EQ(nimb::quarantine_file(file), 0);
  EXPECT_EQ(fs::file_size(qdir / "BAD.ZIP"), scanned.size());
  EXPECT_EQ(test::read_file(qdir / "BAD.ZIP"), scanned);
}

TEST_F(QuarantineUnit, CopiesKeepTheHolesOfTheFile) {
  constexpr off_t size = 16 << 20;
  const struct {
    const char* name;
    pieces data;
  } cases[] = {
      {"TAIL.COM", {{size - 4, "tail"}}},
      {"HEAD.COM", {{0, "head"}}},
      {"SPREAD.COM", {{0, "a"}, {5 << 20, std::string(70000, 'b')}, {(10 << 20) + 3, "c"}}},
      {"HOLE.COM", {}},
  };
  for (const auto& c : cases) {
    fs::path original = holey_file(w.host('C', std::string("T/") + c.name), size, c.data);
    ASSERT_EQ(quarantine(std::string("C:\\T\\") + c.name), 0) << c.name;
    EXPECT_TRUE(holds(qdir / c.name, size, c.data, 128 << 10)) << c.name;
    EXPECT_TRUE(holds(original, size, c.data, 128 << 10)) << c.name;
  }
}

TEST_F(QuarantineUnit, TheCopyOfAFileShrunkSinceItWasOpenedEndsWhereItEnds) {
  fs::path host = w.file('C', "T/BAD.ZIP", std::string(270 * 1024, 'v'));
  dos::held_file file = held("C:\\T\\BAD.ZIP");
  ASSERT_EQ(::truncate(host.c_str(), 100 * 1024), 0);
  ASSERT_EQ(nimb::quarantine_file(file), 0);
  EXPECT_EQ(test::read_file(qdir / "BAD.ZIP"), std::string(100 * 1024, 'v'));
}

TEST_F(QuarantineUnit, CopiesTakeTheHostNameOfTheFileHeld) {
  // Names a walk passes that the last part of a DOS path cannot carry.
  const struct {
    const char* name;
    const char* copy;
  } cases[] = {{"EVIL\\", "EVIL\\"}, {"A\\B", "A\\B"}, {"evil\\", "evil\\.000"}};
  dos::held_dir dir;
  for (const auto& c : cases) w.file('C', std::string("T/") + c.name, c.name);
  ASSERT_TRUE(dos::open_dir("C:\\T", dir));
  for (const auto& c : cases) {
    dos::held_file file;
    ASSERT_TRUE(file.open_in(dir.fd.get(), c.name)) << c.name;
    ASSERT_EQ(nimb::quarantine_file(file), 0) << c.name;
    EXPECT_EQ(test::read_file(qdir / c.copy), c.name) << c.copy;
  }
  EXPECT_EQ(sorted_names(qdir), (std::vector<std::string>{"A\\B", "EVIL\\", "evil\\.000"}));
}

// /QC through the real program.
class CleanQuarantineRun : public ::testing::Test {
 protected:
  void SetUp() override {
    w.install();
    qdir = w.host('C', "NIMB/nimb.000");
    fs::create_directories(qdir);
  }

  test::world w;
  fs::path qdir;
};

TEST_F(CleanQuarantineRun, EmptyQuarantinePrintsNothing) {
  auto r = w.run({"/QC"});
  EXPECT_EQ(r.out, "Nimbro Anti-Virus 0.2.1\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fs::is_directory(qdir));
}

TEST_F(CleanQuarantineRun, RemovesFilesInSubdirectoriesAndKeepsDirectories) {
  w.file('C', "NIMB/nimb.000/RUN.EXE", "a");
  w.file('C', "NIMB/nimb.000/RUN.EXE.000", "b");
  w.file('C', "NIMB/nimb.000/SUB/DEEP.COM", "c");
  fs::permissions(qdir / "RUN.EXE", fs::perms::owner_read);  // read-only goes too

  // The walk's order: the directory's own listing, depth first.
  std::string expected = "Nimbro Anti-Virus 0.2.1\n";
  for (const auto& name : test::listing_order(qdir)) {
    if (name == "SUB")
      expected += "Removed c:\\nimb\\nimb.000/SUB/DEEP.COM\n";
    else
      expected += "Removed c:\\nimb\\nimb.000/" + name + "\n";
  }
  auto r = w.run({"/QC"});
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fs::is_empty(qdir / "SUB"));
  EXPECT_EQ(test::listing_order(qdir), std::vector<std::string>{"SUB"});
}

TEST_F(CleanQuarantineRun, AFileThatCannotBeDeletedIsNamedAndFailsTheRun) {
  // Run as nobody, owning the quarantine directory but not its subdirectory,
  // which nobody can only read.
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody || ::geteuid() != 0) GTEST_SKIP() << "needs root and the user nobody";
  w.file('C', "NIMB/nimb.000/A.EXE", "a");
  w.file('C', "NIMB/nimb.000/LOCKED/B.EXE", "b");
  w.file('C', "NIMB/nimb.000/Z.EXE", "z");
  fs::permissions(qdir / "LOCKED", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  for (const char* name : {"", "A.EXE", "Z.EXE"})
    ASSERT_EQ(::chown((qdir / name).c_str(), nobody->pw_uid, nobody->pw_gid), 0);

  std::string expected = "Nimbro Anti-Virus 0.2.1\n";
  for (const auto& name : test::listing_order(qdir))
    expected += name == "LOCKED" ? "Could not remove c:\\nimb\\nimb.000/LOCKED/B.EXE: Permission denied (EACCES)\n"
                                 : "Removed c:\\nimb\\nimb.000/" + name + "\n";
  auto r = w.run({"/QC"}, {}, {}, true);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(test::read_file(qdir / "LOCKED/B.EXE"), "b");
  EXPECT_EQ(sorted_names(qdir), std::vector<std::string>{"LOCKED"});
}

// The rest of the quarantine is emptied all the same.
TEST_F(CleanQuarantineRun, ADirectoryThatCannotBeReadIsNamedAndFailsTheRun) {
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody || ::geteuid() != 0) GTEST_SKIP() << "needs root and the user nobody";
  w.file('C', "NIMB/nimb.000/SECRET/B.EXE", "b");
  w.file('C', "NIMB/nimb.000/Z.EXE", "z");
  fs::permissions(qdir / "SECRET", fs::perms::owner_all);
  ASSERT_EQ(::chown(qdir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);

  std::string expected = "Nimbro Anti-Virus 0.2.1\n";
  for (const auto& name : test::listing_order(qdir))
    expected += name == "SECRET" ? "Could not read c:\\nimb\\nimb.000/SECRET: Permission denied (EACCES)\n"
                                 : "Removed c:\\nimb\\nimb.000/Z.EXE\n";
  auto r = w.run({"/QC"}, {}, {}, true);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(test::read_file(qdir / "SECRET/B.EXE"), "b");
  EXPECT_EQ(test::listing_order(qdir), std::vector<std::string>{"SECRET"});
}

TEST_F(CleanQuarantineRun, RemovesLinksAndFifosNeverWhatTheyLeadTo) {
  fs::path outside = w.file('C', "OUT/KEEP.TXT", "kept\n");
  fs::create_symlink(outside, qdir / "LINK");
  fs::create_directory_symlink(outside.parent_path(), qdir / "DIRLINK");
  fs::create_directories(qdir / "SUB");
  ASSERT_EQ(::mkfifo((qdir / "PIPE").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((qdir / "SUB/PIPE").c_str(), 0600), 0);

  std::string expected = "Nimbro Anti-Virus 0.2.1\n";
  for (const auto& name : test::listing_order(qdir))
    expected += "Removed c:\\nimb\\nimb.000/" + (name == "SUB" ? std::string("SUB/PIPE") : name) + "\n";
  auto r = w.run({"/QC"});
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(test::listing_order(qdir), std::vector<std::string>{"SUB"});
  EXPECT_TRUE(fs::is_empty(qdir / "SUB"));
  EXPECT_EQ(test::read_file(outside), "kept\n");
}

// What is mounted inside the quarantine belongs to another file system: /QC
// neither enters nor empties it, and empties the quarantine as ever.
TEST_F(CleanQuarantineRun, LeavesADirectoryMountedInsideAlone) {
  if (!test::private_mounts()) GTEST_SKIP() << "cannot mount here";
  const fs::path bound = qdir / "BOUND", ram = qdir / "RAM";
  const fs::path kept = w.file('C', "DOCS/KEEP.TXT", "kept\n");
  fs::create_directories(bound);
  fs::create_directories(ram);
  ASSERT_EQ(::mount(kept.parent_path().c_str(), bound.c_str(), nullptr, MS_BIND, nullptr), 0);
  ASSERT_EQ(::mount("nimbtest", ram.c_str(), "tmpfs", 0, "size=1m"), 0);
  std::ofstream(ram / "DROP.COM") << "kept\n";
  w.file('C', "NIMB/nimb.000/RUN.EXE", "a");

  auto r = w.run({"/QC"});
  EXPECT_EQ(r.out, "Nimbro Anti-Virus 0.2.1\nRemoved c:\\nimb\\nimb.000/RUN.EXE\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(test::read_file(kept), "kept\n");
  EXPECT_EQ(test::read_file(ram / "DROP.COM"), "kept\n");
  ::umount2(ram.c_str(), MNT_DETACH);
  ::umount2(bound.c_str(), MNT_DETACH);
  EXPECT_EQ(sorted_names(qdir), (std::vector<std::string>{"BOUND", "RAM"}));
}

const std::string banner = "Nimbro Anti-Virus 0.2.1\n";
const std::string eicar_found = ": INFECTED with NIMB.Test.Eicar.UNOFFICIAL\n";

// Two runs quarantine files of one name at once: each copy takes a name of
// its own, none overwrites another, and each is private to the owner.
TEST(QuarantineRuns, AtOnceKeepEveryCopy) {
  test::world w;
  w.install();
  w.signatures(w.host('C', "lib"));
  const int files = 40;
  std::multiset<std::string> originals;
  for (const char* tree : {"A", "B"}) {
    for (int i = 0; i < files; ++i) {
      std::string content = test::eicar() + " " + tree + std::to_string(i);
      w.file('C', std::string(tree) + "/D" + std::to_string(i) + "/BAD.COM", content);
      originals.insert(content);
    }
  }

  auto a = w.start({"/P", "/Q", "C:\\A"});
  auto b = w.start({"/P", "/Q", "C:\\B"});
  std::string out = w.finish(a).out + w.finish(b).out;

  size_t removed = 0;
  for (size_t at = out.find("\nRemoved "); at != std::string::npos; at = out.find("\nRemoved ", at + 1)) ++removed;
  EXPECT_EQ(removed, originals.size()) << out;
  EXPECT_EQ(out.find("Could not"), std::string::npos) << out;
  for (const char* tree : {"A", "B"})
    for (int i = 0; i < files; ++i)
      EXPECT_FALSE(fs::exists(w.host('C', std::string(tree) + "/D" + std::to_string(i) + "/BAD.COM")));

  std::multiset<std::string> copies;
  fs::path qdir = w.host('C', "NIMB/nimb.000");
  for (const auto& name : test::listing_order(qdir)) {
    struct stat st;
    ASSERT_EQ(::lstat((qdir / name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    copies.insert(test::read_file(qdir / name));
  }
  EXPECT_TRUE(copies == originals) << copies.size() << " copies";
}

// Every name a walk passes can be copied, also one that a DOS path cannot
// carry: the copy takes the name of the file held.
TEST(QuarantineRuns, CopyEveryNameAWalkPasses) {
  test::world w;
  w.install();
  w.signatures(w.host('C', "lib"));
  w.file('C', "T/EVIL\\", test::eicar());
  w.file('C', "T/A\\B", test::eicar() + " ab");
  auto r = w.run({"/P", "/Q", "C:\\T"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out.find("Could not"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_empty(w.host('C', "T"))) << r.out;
  fs::path qdir = w.host('C', "NIMB/nimb.000");
  EXPECT_EQ(sorted_names(qdir), (std::vector<std::string>{"A\\B", "EVIL\\"}));
  EXPECT_EQ(test::read_file(qdir / "A\\B"), test::eicar() + " ab");
}

// The quarantine named as a target, directly, below it or through a link, is
// passed over with a line; the run goes on with the next target.
TEST(QuarantineRuns, AQuarantineTargetIsNeverScanned) {
  test::world w;
  w.install();
  w.signatures(w.host('C', "lib"));
  fs::path qdir = w.host('C', "NIMB/nimb.000");
  w.file('C', "NIMB/nimb.000/BAD.COM", test::eicar());
  w.file('C', "NIMB/nimb.000/SUB/BAD.COM", test::eicar());
  fs::create_directory_symlink(qdir, w.host('C', "QLINK"));
  w.file('C', "T/OK.TXT");
  auto before = test::tree_state(qdir);

  const std::vector<std::string> skipped = {"C:\\NIMB\\NIMB.000", "C:\\NIMB\\nimb.000\\SUB",
                                            "C:\\NIMB\\NIMB.000\\BAD.COM", "C:\\QLINK",
                                            "C:\\QLINK\\SUB\\BAD.COM"};
  std::vector<std::string> args = {"/P", "/C", "/R"};
  args.insert(args.end(), skipped.begin(), skipped.end());
  args.push_back("C:\\T");
  std::string expected = banner;
  for (const auto& target : skipped) expected += "Skipping " + target + ": the quarantine directory is never scanned\n";
  expected += "Scanning C:\\T\\OK.TXT: Clean\n";

  auto r = w.run(args);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(test::tree_state(qdir), before);
  std::string report = test::read_file(w.host('C', "NIMB.RPT"));
  EXPECT_TRUE(std::regex_match(report, std::regex(test::report_pattern(1, 0, 0)))) << report;
}

// A second copy of a file whose name uses the whole of the file system's limit
// takes the name cut short, on a whole character, before its number.
TEST(QuarantineRuns, ANumberedNameIsCutToFitTheNameLimit) {
  test::world w;
  w.install();
  w.signatures(w.host('C', "lib"));
  const std::string ascii(255, 'A'), utf8 = std::string(250, 'u') + "\xC3\xA9\xC3\xA9x";
  ASSERT_EQ(utf8.size(), 255u);
  for (const char* dir : {"T/1/", "T/2/"})
    for (const auto& name : {ascii, utf8}) w.file('C', dir + name, test::eicar() + " " + dir + name.substr(0, 1));

  auto r = w.run({"/P", "/Q", "C:\\T"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out.find("Could not"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_empty(w.host('C', "T/1")) && fs::is_empty(w.host('C', "T/2"))) << r.out;
  fs::path qdir = w.host('C', "NIMB/nimb.000");
  EXPECT_EQ(sorted_names(qdir), (std::vector<std::string>{ascii.substr(0, 251) + ".000", ascii,
                                                          std::string(250, 'u') + ".000", utf8}));
}

// A quarantine that others may enter is made private before a copy lands in
// it, and before /QC deletes there.
TEST(QuarantineDirectory, OneOthersMayEnterIsMadePrivateFirst) {
  test::world w;
  w.install();
  w.signatures(w.host('C', "lib"));
  w.file('C', "T/BAD.COM", test::eicar());
  fs::path qdir = w.host('C', "NIMB/nimb.000");
  fs::create_directories(qdir);
  auto mode = [&] {
    struct stat st;
    return ::stat(qdir.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  };
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/P", "/Q", "C:\\T"},
                                               std::vector<std::string>{"/QC"}}) {
    SCOPED_TRACE(args.front());
    ASSERT_EQ(::chmod(qdir.c_str(), 0777), 0);
    auto r = w.run(args);
    EXPECT_EQ(r.out.find("Could not"), std::string::npos) << r.out;
    EXPECT_EQ(mode(), 0700u);
  }
  EXPECT_FALSE(fs::exists(w.host('C', "T/BAD.COM")));
  EXPECT_TRUE(fs::is_empty(qdir));
}

// A quarantine directory that is a link, or that another user owns, is not
// used: nothing is copied into it, the infected file is kept, and /QC deletes
// nothing there.
TEST(QuarantineDirectory, ALinkOrAnotherUsersIsNotUsed) {
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody || ::geteuid() != 0) GTEST_SKIP() << "needs root and the user nobody";
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link" : "nobody's");
    test::world w;
    w.install();
    w.signatures(w.host('C', "lib"));
    w.file('C', "T/BAD.COM", test::eicar());
    fs::path qdir = w.host('C', "NIMB/nimb.000");
    fs::path held = link ? w.host('C', "ELSE") : qdir;
    w.file('C', (link ? "ELSE" : "NIMB/nimb.000") + std::string("/KEEP.COM"), "kept\n");
    if (link)
      fs::create_directory_symlink(held, qdir);
    else
      ASSERT_EQ(::chown(qdir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    auto before = test::tree_state(held);

    auto r = w.run({"/P", "/Q", "C:\\T"});
    EXPECT_EQ(r.out, banner + "Scanning C:\\T\\BAD.COM" + eicar_found + "Could not quarrantine C:\\T\\BAD.COM\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test::read_file(w.host('C', "T/BAD.COM")), test::eicar());
    EXPECT_EQ(test::tree_state(held), before);

    r = w.run({"/QC"});
    EXPECT_EQ(r.out, banner + "Could not use the quarantine directory c:\\nimb\\nimb.000: " +
                         (link ? "it is a link\n" : "it belongs to another user\n"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(test::tree_state(held), before);
  }
}

// Another user's file of holes, copied by root: the copy takes no more of the
// program's disk than the original takes of its own. Where even that cannot
// be written, nothing is copied and the file stays.
TEST(QuarantineCopy, AFileOfHolesTakesNoRoomInTheQuarantine) {
  test::world w;
  w.install();
  w.signatures(w.host('C', "lib"));
  constexpr off_t size = 300 << 20;
  const pieces data = {{0, "head"}, {(100 << 20) + 1, "middle"}, {size - 68, test::eicar()}};
  fs::path original = holey_file(w.host('C', "T/HOLES.COM"), size, data);
  fs::path quarantine = w.host('C', "NIMB/nimb.000");

  test::run_result r = w.run({"/P", "/Q", "C:\\T"});
  EXPECT_EQ(r.out, banner + "Scanning C:\\T\\HOLES.COM" + eicar_found +
                       "Removed C:\\T\\HOLES.COM\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(original));
  EXPECT_TRUE(holds(quarantine / "HOLES.COM", size, data, 4 << 20));

  // The copy's length is past what any file may hold.
  fs::remove(quarantine / "HOLES.COM");
  const pieces head = {{0, test::eicar()}};
  holey_file(original, 8 << 20, head);
  w.file_size_limit = 1 << 20;
  r = w.run({"/P", "/Q", "C:\\T"});
  EXPECT_EQ(r.out, banner + "Scanning C:\\T\\HOLES.COM" + eicar_found +
                       "Could not quarrantine C:\\T\\HOLES.COM\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(holds(original, 8 << 20, head, 1 << 20));
  EXPECT_TRUE(fs::is_empty(quarantine));
}

// A signal that ends the run while a copy is being written takes the copy
// with it: the quarantine never keeps half a file, and the original stays.
// Ctrl-\ and a signal of another program's choosing end it as Ctrl-C does.
TEST(QuarantineCopy, ASignalDuringTheCopyLeavesNoPartOfIt) {
  test::world w;
  w.install();
  w.signatures(w.host('C', "lib"));
  w.time_limit = 60;
  // Large enough that the copy takes a while, small enough that the library
  // still scans it.
  std::string infected = test::eicar() + std::string(90 << 20, 'x');
  w.file('C', "T/BIG.COM", infected);
  fs::path quarantine = w.host('C', "NIMB/nimb.000");
  const fs::path copy = fs::weakly_canonical(quarantine / "BIG.COM");

  for (int sig : {SIGTERM, SIGQUIT, SIGUSR1}) {
    auto run = w.start({"/P", "/Q", "C:\\T"});
    // Stopped while it holds the copy with some of it written: the copy is
    // under way, and the signal comes as it goes on.
    const std::string fds = "/proc/" + std::to_string(run.pid) + "/fd/";
    bool stopped = test::stop_when(run.pid, [&](const std::map<int, fs::path>& held) {
      struct stat st;
      for (const auto& [fd, path] : held)
        if (path == copy && ::stat((fds + std::to_string(fd)).c_str(), &st) == 0 && st.st_size > 0) return true;
      return false;
    });
    if (stopped) {
      ::kill(run.pid, sig);
      ::kill(run.pid, SIGCONT);
    }
    test::run_result r = w.finish(run);
    ASSERT_TRUE(stopped) << strsignal(sig) << r.out;
    EXPECT_EQ(r.status, -sig) << strsignal(sig) << r.out;
    EXPECT_TRUE(fs::is_empty(quarantine)) << strsignal(sig) << test::listing_order(quarantine).size();
    EXPECT_EQ(fs::file_size(w.host('C', "T/BIG.COM")), infected.size()) << strsignal(sig);
    fs::remove_all(quarantine);
  }
}

// The same the moment the copy has been created, before a byte of it is
// written: no empty copy stays either, whichever signal ends the run, a
// fault's included.
TEST(QuarantineCopy, ASignalAsTheCopyIsCreatedLeavesNoEmptyCopy) {
  test::world w;
  w.install();
  w.signatures(w.host('C', "lib"));
  w.time_limit = 60;
  w.file('C', "T/BAD.COM", test::eicar());
  w.traced = true;
  fs::path quarantine = w.host('C', "NIMB/nimb.000");
  for (int sig : {SIGTERM, SIGQUIT, SIGUSR2, SIGALRM, SIGXCPU, SIGRTMIN, SIGABRT}) {
    auto run = w.start({"/P", "/Q", "C:\\T"});
    // The scan opens the file first; the second open of its name makes the copy.
    bool stopped = test::stop_after_opening(run.pid, "BAD.COM", 2);
    if (stopped) ::kill(run.pid, sig);
    ::ptrace(PTRACE_DETACH, run.pid, nullptr, 0);
    test::run_result r = w.finish(run);
    if (!stopped && r.status == 125) GTEST_SKIP() << "tracing is not allowed here";
    ASSERT_TRUE(stopped) << strsignal(sig) << r.out;
    EXPECT_EQ(r.status, -sig) << strsignal(sig) << r.out;
    EXPECT_TRUE(fs::is_empty(quarantine)) << strsignal(sig) << test::listing_order(quarantine).size();
    EXPECT_EQ(test::read_file(w.host('C', "T/BAD.COM")), test::eicar()) << strsignal(sig);
    fs::remove_all(quarantine);
  }
}

}  // namespace
