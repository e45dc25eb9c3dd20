/*
 * Tests build_file_list, which fills the global nimb::file_list and returns it, or returns null
 * with an empty list. In listing mode (second argument 0) it holds ".", "..", and the visible
 * entries in byte order, with '/' after each directory name. In scan mode (1) it walks the tree
 * for regular files, sums their capped 32-bit sizes into scan_total_bytes, and records
 * subdirectories it cannot enter in scan_list_unreadable. The tests also cover file_size and
 * collect_scan_file, the per-entry step of the walk. Each build replaces the list made before it.
 */
#include "tui/file_lists.h"

#include <algorithm>
#include <fstream>
#include <cstdint>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/options.h"
#include "runtime/drive_table.h"
#include "runtime/files.h"
#include "runtime/walk.h"
#include "test_world.h"

namespace {

namespace fs = std::filesystem;

using list = std::vector<std::string>;

// SetUp turns check_all_files on, so tests see no extension filter unless they turn it off.
// TearDown frees the global list so nothing carries into the next test, and moves to "/" so the
// process does not stay inside this world's directories.
class FileLists : public testing::Test {
 protected:
  void SetUp() override { nimb::option_table[nimb::opt_check_all_files].value = 1; }
  void TearDown() override {
    dos::globfree(&nimb::file_list);
    fs::current_path("/");
  }

  // The slots of a built list.
  static list slots(const dos::glob_t* g) {
    // Only the first gl_pathc slots belong to the list.
    return list(g->gl_pathv.begin(), g->gl_pathv.begin() + g->gl_pathc);
  }
  // Scan lists come in walk order, so the tests sort them before comparing.
  static list sorted(list l) {
    std::sort(l.begin(), l.end());
    return l;
  }
  void hide(const char* dos_path) {
    // The returned attributes must include the hidden bit; if they do not, the host file system
    // cannot keep it and the test stops here.
    ASSERT_EQ(dos::_chmod(dos_path, 1, dos::attr_hidden) & dos::attr_hidden, dos::attr_hidden)
        << "the file system keeps no hidden attribute";
  }
  // A directory path of exactly `length` characters below C:\ ("C:\aaa\bbb..."),
  // made on the host; returns the DOS path.
  std::string long_dir(size_t length) {
    std::string dos = "C:";
    std::string rel;
    char letter = 'a';
    // Each component adds '\' plus n letters, at most 200. For length 508, "C:" grows to 203, then
    // 404, then to exactly 508 with 103 letters in the last step. A leftover of exactly 1 could
    // not hold '\' plus a letter, so n is cut by one: for 204, n becomes 199 and a last "\x"-sized
    // component fills the rest.
    while (dos.size() < length) {
      size_t n = std::min<size_t>(200, length - dos.size() - 1);
      if (length - dos.size() - 1 - n == 1) --n;  // leave room for one more "\x"
      dos += '\\';
      dos.append(n, letter);
      rel += std::string(n, letter) + "/";
      ++letter;
    }
    fs::create_directories(w.host('C', rel));
    return dos;
  }

  test::world w;
};

// "-/" in either mode lists the root of every drive in the table, whatever the drive's kind.
TEST_F(FileLists, DriveListPathInBothModesAndOnlyExactly) {
  w.drive('A', "fd");
  w.drive('C');
  w.drive('E', "net");
  w.drive('S', "subst");
  w.file('C', "-/x/F.TXT");
  w.use_drives();

  for (int for_scan : {0, 1}) {
    SCOPED_TRACE(for_scan);
    dos::glob_t* g = nimb::build_file_list("-/", for_scan);
    ASSERT_EQ(g, &nimb::file_list);
    EXPECT_EQ(slots(g), (list{"A:\\", "C:\\", "E:\\", "S:\\"}));
  }
  // Anything else is an ordinary path: here a directory "-" in the current one.
  ASSERT_TRUE(nimb::build_file_list("-/x", 0));
  EXPECT_EQ(slots(&nimb::file_list), (list{"-\\x\\.", "-\\x\\..", "-\\x\\F.TXT"}));
  ASSERT_TRUE(nimb::build_file_list("-/x", 1));
  EXPECT_EQ(slots(&nimb::file_list), (list{"-\\x\\F.TXT"}));
  ASSERT_TRUE(nimb::build_file_list("-", 0));
  EXPECT_EQ(slots(&nimb::file_list), (list{"-\\.", "-\\..", "-\\x/"}));

  // With no drives, "-/" fails and leaves the list empty.
  dos::set_drive_table({});
  EXPECT_EQ(nimb::build_file_list("-/", 0), nullptr);
  EXPECT_EQ(nimb::file_list.gl_pathc, 0u);
}

TEST_F(FileLists, ListingSlotsForEverySpellingOfADirectory) {
  w.file('C', "FILE.TXT");
  w.file('C', "DIR/SUB/A.COM");
  fs::create_directories(w.host('C', "DIR/SUB/Z"));
  w.file('C', "SORT/ABC.TXT");
  fs::create_directories(w.host('C', "SORT/ABC"));
  w.file('C', "SORT/abc");
  w.file('C', "SORT/Abd");
  // The current directory is C:\DIR, yet "C:" alone still lists the root.
  w.use_drives(w.host('C', "DIR"));  // "C:" lists the root all the same

  const list root = {"C:\\.", "C:\\..", "C:\\DIR/", "C:\\FILE.TXT", "C:\\SORT/"};
  const list sub = {"C:\\DIR\\SUB\\.", "C:\\DIR\\SUB\\..", "C:\\DIR\\SUB\\A.COM", "C:\\DIR\\SUB\\Z/"};
  struct row {
    const char* path;
    list expected;
  } rows[] = {
      {"C:\\", root},
      {"c:/", root},
      {"C:", root},
      {"c:", root},
      {"C:\\DIR\\SUB", sub},
      {"C:\\DIR\\SUB\\", sub},
      {"C:/DIR/SUB/", sub},
      {"c:\\DIR/SUB", sub},
      {"SUB", {"SUB\\.", "SUB\\..", "SUB\\A.COM", "SUB\\Z/"}},
      {"c:/dir/sub", {"C:\\dir\\sub\\.", "C:\\dir\\sub\\..", "C:\\dir\\sub\\A.COM", "C:\\dir\\sub\\Z/"}},
      // Byte order of the whole entry: "." before "/", upper case before lower.
      {"C:\\SORT", {"C:\\SORT\\.", "C:\\SORT\\..", "C:\\SORT\\ABC.TXT", "C:\\SORT\\ABC/",
                    "C:\\SORT\\Abd", "C:\\SORT\\abc"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    dos::glob_t* g = nimb::build_file_list(r.path, 0);
    ASSERT_EQ(g, &nimb::file_list);
    EXPECT_EQ(slots(g), r.expected);
    // Every listing checked here has gl_offs set to 2.
    EXPECT_EQ(g->gl_offs, 2u);
  }
  // A root holding one visible file and one visible directory.
  fs::remove_all(w.host('C', "SORT"));
  dos::glob_t* g = nimb::build_file_list("C:\\", 0);
  ASSERT_TRUE(g);
  // With SORT gone, the list is ".", "..", "DIR/" and "FILE.TXT", so slot 1 is "C:\..", five
  // characters.
  EXPECT_EQ(g->gl_pathc, 4u);
  EXPECT_EQ(g->gl_pathv[1].size(), 5u);
}

TEST_F(FileLists, NothingToListGivesNullAndHoldsNothing) {
  fs::create_directories(w.host('C', "EMPTY"));
  w.file('C', "HIDDEN/.dot");
  w.file('C', "HIDDEN/ATTR.EXE");
  w.file('C', "FILE.TXT");
  w.use_drives();
  hide("C:\\HIDDEN\\ATTR.EXE");
  // Each round first builds a non-empty list, so the null result is also seen to empty it. The
  // cases are an empty directory, one holding only hidden files, a missing path, a plain file in
  // listing mode, and a drive that does not exist.
  for (const char* path : {"C:\\EMPTY", "C:\\HIDDEN\\", "C:\\MISSING", "C:\\FILE.TXT", "Q:\\"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(nimb::build_file_list("C:\\", 0));
    EXPECT_EQ(nimb::build_file_list(path, 0), nullptr);
    EXPECT_EQ(nimb::file_list.gl_pathc, 0u);
  }
}

// A listing drops names starting with '.' and files with the hidden attribute; a scan keeps both.
TEST_F(FileLists, HiddenFilesAreScannedButNotListed) {
  w.file('C', "D/.dot.com");
  w.file('C', "D/ATTR.EXE");
  w.file('C', "D/SHOWN.EXE");
  w.use_drives();
  hide("C:\\D\\ATTR.EXE");
  ASSERT_TRUE(nimb::build_file_list("C:\\D", 0));
  EXPECT_EQ(slots(&nimb::file_list), (list{"C:\\D\\.", "C:\\D\\..", "C:\\D\\SHOWN.EXE"}));
  ASSERT_TRUE(nimb::build_file_list("C:\\D", 1));
  EXPECT_EQ(sorted(slots(&nimb::file_list)),
            (list{"C:\\D\\.dot.com", "C:\\D\\ATTR.EXE", "C:\\D\\SHOWN.EXE"}));
}

// A row shows the drive letter made upper case and '/' turned to '\', with the rest kept as typed.
// A missing target still passes the filter only by its extension. Setting the total to -1 first
// shows that each scan build sets it.
TEST_F(FileLists, ExtensionFilterWhileCheckAllFilesIsOff) {
  w.file('C', "DATA.XYZ", "0123456789");
  w.file('C', "PROG.EXE", "12345");
  w.file('C', "README", "123");
  w.file('C', "T/A.EXE", "1");
  w.file('C', "T/B.XYZ", "22");
  w.use_drives();
  struct row {
    char check_all;
    const char* path;
    list expected;
    int64_t total;
  } rows[] = {
      {0, "C:\\DATA.XYZ", {}, 0},
      {0, "c:/prog.exe", {"C:\\prog.exe"}, 5},
      {0, "C:\\README", {"C:\\README"}, 3},
      {0, "C:\\T", {"C:\\T\\A.EXE"}, 1},
      {0, "C:\\GONE.XYZ", {}, 0},
      // A target that names nothing is offered as a file of size 0.
      {0, "C:\\GONE.EXE", {"C:\\GONE.EXE"}, 0},
      {1, "C:\\DATA.XYZ", {"C:\\DATA.XYZ"}, 10},
      {1, "C:\\GONE.XYZ", {"C:\\GONE.XYZ"}, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.path) + (r.check_all ? " all files" : " filtered"));
    nimb::option_table[nimb::opt_check_all_files].value = r.check_all;
    nimb::scan_total_bytes = -1;
    dos::glob_t* g = nimb::build_file_list(r.path, 1);
    ASSERT_EQ(g, &nimb::file_list);
    EXPECT_EQ(sorted(slots(g)), r.expected);
    EXPECT_EQ(nimb::scan_total_bytes, r.total);
  }
}

// The scan walk recurses but leaves out links to files and directories, the FIFO and empty
// directories; the total is 1+2+3.
TEST_F(FileLists, DriveRootScanHoldsOnlyRegularFilesWithBackslashes) {
  w.file('C', "TOP.COM", "1");
  w.file('C', "A/IN.EXE", "22");
  w.file('C', "A/B/DEEP.EXE", "333");
  fs::create_directories(w.host('C', "EMPTY"));
  fs::create_symlink("TOP.COM", w.host('C', "LINK.COM"));
  fs::create_directory_symlink("A", w.host('C', "LINKDIR"));
  ::mkfifo(w.host('C', "A/PIPE").c_str(), 0600);
  w.use_drives();
  for (const char* path : {"C:\\", "c:/"}) {
    SCOPED_TRACE(path);
    dos::glob_t* g = nimb::build_file_list(path, 1);
    ASSERT_TRUE(g);
    EXPECT_EQ(sorted(slots(g)), (list{"C:\\A\\B\\DEEP.EXE", "C:\\A\\IN.EXE", "C:\\TOP.COM"}));
    EXPECT_EQ(nimb::scan_total_bytes, 6);
  }
}

TEST_F(FileLists, TooLongPathsFailOrArePassedOver) {
  // Listings take directories of up to 508 characters (without a trailing
  // '\'), scans paths of up to 511; a longer path in a tree is passed over
  // and kept for the scan window to tell.
  std::string d508 = long_dir(508);
  std::string d509 = long_dir(509);
  ASSERT_EQ(d508.size(), 508u);
  ASSERT_EQ(d509.size(), 509u);
  // Drops the leading "C:\" and turns '\' into '/' to get the host path below the drive.
  std::string host508 = d508.substr(3);
  std::replace(host508.begin(), host508.end(), '\\', '/');
  w.file('C', host508 + "/f", "12");
  w.file('C', host508 + "/ab", "1");  // 511 characters
  w.file('C', "SHORT.COM");
  w.use_drives();

  const list listed = {d508 + "\\.", d508 + "\\..", d508 + "\\ab", d508 + "\\f"};
  for (std::string path : {d508, d508 + "\\"}) {
    ASSERT_TRUE(nimb::build_file_list(path.c_str(), 0));
    EXPECT_EQ(slots(&nimb::file_list), listed);
  }
  EXPECT_EQ(nimb::build_file_list(d509.c_str(), 0), nullptr);

  ASSERT_TRUE(nimb::build_file_list((d508 + "\\ab").c_str(), 1));
  EXPECT_EQ(slots(&nimb::file_list), (list{d508 + "\\ab"}));
  ASSERT_TRUE(nimb::build_file_list(d508.c_str(), 1));
  // The two files are "f" and "ab".
  EXPECT_EQ(nimb::file_list.gl_pathc, 2u);
  // The 512-character target itself fails the scan build.
  EXPECT_EQ(nimb::build_file_list((d508 + "\\abc").c_str(), 1), nullptr);

  // A 512-character path deep in the tree.
  w.file('C', host508 + "/abc");
  ASSERT_TRUE(nimb::build_file_list("C:\\", 1));
  list scanned = slots(&nimb::file_list);
  EXPECT_NE(std::find(scanned.begin(), scanned.end(), d508 + "\\ab"), scanned.end());
  EXPECT_NE(std::find(scanned.begin(), scanned.end(), "C:\\SHORT.COM"), scanned.end());
  EXPECT_EQ(std::find(scanned.begin(), scanned.end(), d508 + "\\abc"), scanned.end());
  // The over-long path is recorded with its error instead of failing the whole walk.
  ASSERT_EQ(nimb::scan_list_unreadable.size(), 1u);
  EXPECT_EQ(nimb::scan_list_unreadable[0].path, d508 + "\\abc");
  EXPECT_EQ(nimb::scan_list_unreadable[0].error, ENAMETOOLONG);
}

// A directory that cannot be read is passed over and kept for the scan window
// to tell; the target itself unreadable fails the list.
TEST_F(FileLists, AnUnreadableSubdirectoryIsPassedOver) {
  w.file('C', "T/A.EXE");
  w.file('C', "T/LOCKED/B.EXE");
  fs::permissions(w.host('C', "T/LOCKED"), fs::perms::none);
  w.use_drives();
  // Root would read a directory with no permissions at all, so the builds run as user nobody, and
  // the lambda folds every check into its result.
  bool ok = test::as_nobody([] {
    bool rest = nimb::build_file_list("C:\\T", 1) && slots(&nimb::file_list) == list{"C:\\T\\A.EXE"} &&
                nimb::scan_list_unreadable.size() == 1 && nimb::scan_list_unreadable[0].path == "C:\\T\\LOCKED" &&
                nimb::scan_list_unreadable[0].error == EACCES;
    // When the unreadable directory is the target itself, nothing is recorded in
    // scan_list_unreadable; the build just fails.
    bool failed = nimb::build_file_list("C:\\T\\LOCKED", 1) == nullptr && nimb::file_list.gl_pathc == 0 &&
                  nimb::scan_list_unreadable.empty();
    return rest && failed;
  });
  // Gives the owner access again so the tree can be removed afterwards.
  fs::permissions(w.host('C', "T/LOCKED"), fs::perms::owner_all);
  EXPECT_TRUE(ok);
}

TEST_F(FileLists, EachBuildReplacesTheOneBefore) {
  w.file('C', "D/A.EXE", "1234");
  w.file('C', "D/B.EXE", "12");
  w.use_drives();
  ASSERT_TRUE(nimb::build_file_list("C:\\D", 1));
  EXPECT_EQ(nimb::scan_total_bytes, 6);
  ASSERT_TRUE(nimb::build_file_list("C:\\D", 0));
  EXPECT_EQ(slots(&nimb::file_list), (list{"C:\\D\\.", "C:\\D\\..", "C:\\D\\A.EXE", "C:\\D\\B.EXE"}));
  EXPECT_EQ(nimb::scan_total_bytes, 6);  // kept until the next scan build
  ASSERT_TRUE(nimb::build_file_list("C:\\D\\A.EXE", 1));
  EXPECT_EQ(slots(&nimb::file_list), (list{"C:\\D\\A.EXE"}));
  EXPECT_EQ(nimb::scan_total_bytes, 4);

  // A failed build empties the list, and failing again on an empty list still returns null.
  EXPECT_EQ(nimb::build_file_list("C:\\NONE", 0), nullptr);
  EXPECT_EQ(nimb::file_list.gl_pathc, 0u);
  EXPECT_EQ(nimb::build_file_list("C:\\NONE", 0), nullptr);
  ASSERT_TRUE(nimb::build_file_list("-/", 0));
  // C: is the only drive in this world.
  EXPECT_EQ(slots(&nimb::file_list), (list{"C:\\"}));
  ASSERT_TRUE(nimb::build_file_list("C:\\D", 1));
  EXPECT_EQ(sorted(slots(&nimb::file_list)), (list{"C:\\D\\A.EXE", "C:\\D\\B.EXE"}));
}

TEST_F(FileLists, SizesAndTheirTotal) {
  // Sizes are unsigned 32-bit: a file of 4 GiB or more counts as 0xFFFFFFFF,
  // never as its size modulo 4 GiB; the total is the sum of exactly those
  // values, so that the scan window's bar ends full.
  constexpr uintmax_t GiB = uintmax_t{1} << 30;
  w.file('C', "S/SMALL.EXE", "12345");
  w.file('C', "S/EMPTY.EXE", "");
  w.file('C', "S/THREE.EXE", "");
  fs::resize_file(w.host('C', "S/THREE.EXE"), 3 * GiB);  // sparse: no disk used
  w.file('C', "S/FOUR.EXE", "");
  fs::resize_file(w.host('C', "S/FOUR.EXE"), 4 * GiB);
  w.file('C', "S/FIVE.EXE", "");
  fs::resize_file(w.host('C', "S/FIVE.EXE"), 5 * GiB + 7);
  w.use_drives();

  struct row {
    const char* path;
    uint32_t size;
  } rows[] = {
      {"C:\\S\\SMALL.EXE", 5},       {"c:/s/small.exe", 5},
      {"C:\\S\\EMPTY.EXE", 0},       {"C:\\S\\THREE.EXE", 3u << 30},
      {"C:\\S\\FOUR.EXE", UINT32_MAX}, {"C:\\S\\FIVE.EXE", UINT32_MAX},
      {"C:\\S\\GONE.EXE", 0},
  };
  for (const row& r : rows) EXPECT_EQ(nimb::file_size(r.path), r.size) << r.path;

  ASSERT_TRUE(nimb::build_file_list("C:\\S", 1));
  EXPECT_EQ(nimb::file_list.gl_pathc, 5u);
  // The five files give 5 + 0 + 3<<30 + 0xFFFFFFFF + 0xFFFFFFFF, since FOUR and FIVE are capped.
  EXPECT_EQ(nimb::scan_total_bytes, int64_t{5} + (int64_t{3} << 30) + 2 * int64_t{UINT32_MAX});
  ASSERT_TRUE(nimb::build_file_list("C:\\S\\FIVE.EXE", 1));
  EXPECT_EQ(nimb::scan_total_bytes, int64_t{UINT32_MAX});
}

// Entries flagged as a directory, unstatable, FTW_VL or special return 0 and add nothing. Only
// FTW_F appends a copy of the path with '\' separators.
TEST_F(FileLists, CollectTakesRegularFilesOnly) {
  w.file('C', "D/A.EXE", "123");
  w.use_drives();
  dos::glob_t list_record;
  // collect_scan_file appends to whatever collecting_list points at, here a local record. The
  // total is zeroed so the sum covers only this test's calls.
  nimb::collecting_list = &list_record;
  nimb::scan_total_bytes = 0;
  char path[] = "C:/D/A.EXE";
  for (int flag : {dos::FTW_D, dos::FTW_NS, dos::FTW_VL, dos::FTW_SPECIAL})
    EXPECT_EQ(nimb::collect_scan_file(path, nullptr, flag), 0);
  EXPECT_EQ(list_record.gl_pathc, 0u);
  // Without a status record the size is measured; with one it is taken from it.
  EXPECT_EQ(nimb::collect_scan_file(path, nullptr, dos::FTW_F), 0);
  struct stat status {};
  status.st_size = 40;
  EXPECT_EQ(nimb::collect_scan_file(path, &status, dos::FTW_F), 0);
  EXPECT_EQ(slots(&list_record), (list{"C:\\D\\A.EXE", "C:\\D\\A.EXE"}));
  EXPECT_STREQ(path, "C:/D/A.EXE");  // the walk's path is left as it was
  // 3 bytes were measured from the file without a status record, plus 40 taken from the record.
  EXPECT_EQ(nimb::scan_total_bytes, 43);
}

}  // namespace
