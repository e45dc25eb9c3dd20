/*
 * Tests the DOS-pattern glob over a test world. Each result keeps the pattern's own directory
 * text, names come in byte order, and GLOB_MARK adds '/' to directories. The fixture's glob_t is
 * reused by every call in a test and freed in TearDown. The tests check that a later glob refills
 * it and a failed one empties it. Hidden names, names no DOS path reaches and names too long for a
 * DOS path are left out.
 */
#include "runtime/glob.h"

#include <algorithm>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/files.h"
#include "test_world.h"

namespace {

namespace fs = std::filesystem;

using list = std::vector<std::string>;

class Glob : public testing::Test {
 protected:
  void TearDown() override {
    dos::globfree(&g);
    fs::current_path("/");
  }

  // The slots of the last listing.
  list slots() const { return list(g.gl_pathv.begin(), g.gl_pathv.begin() + g.gl_pathc); }

  test::world w;
  dos::glob_t g;
};

// GLOB_DOOFFS makes glob honour gl_offs, so these flags are used where reserved slots matter.
constexpr int listing_flags = dos::GLOB_DOOFFS | dos::GLOB_NOESCAPE | dos::GLOB_MARK;

// Byte order, not case-folded: uppercase letters (0x41 to 0x5a) come before '_' (0x5f), which
// comes before lowercase, and bytes above 0x7f come last.
TEST_F(Glob, FullPathsInByteOrderWithDirectoriesMarked) {
  w.file('C', "D/ABC.TXT");
  fs::create_directories(w.host('C', "D/ABC"));
  w.file('C', "D/abc.txt");
  w.file('C', "D/B");
  w.file('C', "D/_x");
  w.file('C', "D/ABC-1");
  w.file('C', "D/\xc3\xa9t\xc3\xa9");  // bytes above 0x7f sort last
  fs::create_directories(w.host('C', "D/Sub Dir"));
  w.use_drives();

  ASSERT_EQ(dos::glob("C:\\D\\*", dos::GLOB_NOESCAPE | dos::GLOB_MARK, nullptr, &g), 0);
  // '-' (0x2d) < '.' (0x2e) < '/' (0x2f): ABC.TXT comes before the directory ABC.
  EXPECT_EQ(slots(), (list{"C:\\D\\ABC-1", "C:\\D\\ABC.TXT", "C:\\D\\ABC/", "C:\\D\\B",
                           "C:\\D\\Sub Dir/", "C:\\D\\_x", "C:\\D\\abc.txt",
                           "C:\\D\\\xc3\xa9t\xc3\xa9"}));
}

// Given C:\Dir, use_drives makes it the current directory, as the "*" and "C:*" rows show. Only
// names match regardless of case; the directory part is echoed as typed, doubled separator
// included.
TEST_F(Glob, PatternFormsKeepTheirDirectoryPart) {
  w.file('C', "Dir/File.TXT");
  w.file('D', "X.COM");
  w.use_drives(w.host('C', "Dir"));
  struct row {
    const char* pattern;
    list expected;
  } rows[] = {
      {"C:\\Dir\\*", {"C:\\Dir\\File.TXT"}},
      {"C:/Dir/*", {"C:/Dir/File.TXT"}},
      {"c:\\dir\\*", {"c:\\dir\\File.TXT"}},  // the directory part matches regardless of case
      {"C:\\Dir\\\\*", {"C:\\Dir\\\\File.TXT"}},
      {"C:\\*", {"C:\\Dir/"}},
      {"D:\\*", {"D:\\X.COM"}},
      {"*", {"File.TXT"}},            // the current directory
      {"C:*", {"C:File.TXT"}},        // the drive's current directory
      {"C:\\Dir\\*.txt", {"C:\\Dir\\File.TXT"}},  // names match regardless of case
      {"C:\\Dir\\F?le.*", {"C:\\Dir\\File.TXT"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.pattern);
    ASSERT_EQ(dos::glob(r.pattern, dos::GLOB_NOESCAPE | dos::GLOB_MARK, nullptr, &g), 0);
    EXPECT_EQ(slots(), r.expected);
  }
}

// With gl_offs 2 and GLOB_DOOFFS, two empty strings lead and gl_pathc counts them: 2 + 2 = 4.
// globfree empties the count and the vector but leaves gl_offs as it was.
TEST_F(Glob, ReservedSlotsLeadAndCount) {
  w.file('C', "D/A");
  w.file('C', "D/B");
  w.use_drives();
  g.gl_offs = 2;
  ASSERT_EQ(dos::glob("C:\\D\\*", listing_flags, nullptr, &g), 0);
  EXPECT_EQ(g.gl_pathc, 4u);
  EXPECT_EQ(slots(), (list{"", "", "C:\\D\\A", "C:\\D\\B"}));

  // Without GLOB_DOOFFS nothing is reserved, and the record is filled afresh.
  ASSERT_EQ(dos::glob("C:\\D\\*", dos::GLOB_NOESCAPE, nullptr, &g), 0);
  EXPECT_EQ(slots(), (list{"C:\\D\\A", "C:\\D\\B"}));

  dos::globfree(&g);
  EXPECT_EQ(g.gl_pathc, 0u);
  EXPECT_TRUE(g.gl_pathv.empty());
  EXPECT_EQ(g.gl_offs, 2u);
}

// Left out are dot names, a file given the hidden attribute, and a host name holding a backslash.
// The ASSERT fails the test, rather than skipping it, where the hidden attribute cannot be stored.
TEST_F(Glob, HiddenAndUnaddressableNamesAreLeftOut) {
  w.file('C', "D/.profile");
  fs::create_directories(w.host('C', "D/.git"));
  w.file('C', "D/SECRET.TXT");
  w.file('C', "D/a\\b");  // a host name with a backslash: no DOS path reaches it
  w.file('C', "D/SHOWN.TXT");
  w.use_drives();
  ASSERT_EQ(dos::_chmod("C:\\D\\SECRET.TXT", 1, dos::attr_hidden) & dos::attr_hidden,
            dos::attr_hidden)
      << "the file system keeps no hidden attribute";

  ASSERT_EQ(dos::glob("C:\\D\\*", dos::GLOB_NOESCAPE | dos::GLOB_MARK, nullptr, &g), 0);
  EXPECT_EQ(slots(), (list{"C:\\D\\SHOWN.TXT"}));
}

// A dangling link and a FIFO are listed as plain names, and a link to a directory is marked '/'
// like the directory itself.
TEST_F(Glob, LinksAndSystemEntries) {
  fs::create_directories(w.host('C', "D/REAL"));
  fs::create_directory_symlink("REAL", w.host('C', "D/LINKDIR"));
  fs::create_symlink("REAL/none", w.host('C', "D/DANGLING"));
  ::mkfifo(w.host('C', "D/PIPE").c_str(), 0600);
  w.use_drives();
  ASSERT_EQ(dos::glob("C:\\D\\*", dos::GLOB_NOESCAPE | dos::GLOB_MARK, nullptr, &g), 0);
  EXPECT_EQ(slots(), (list{"C:\\D\\DANGLING", "C:\\D\\LINKDIR/", "C:\\D\\PIPE", "C:\\D\\REAL/"}));
}

// Each pattern fails with GLOB_NOMATCH: an empty directory, one with only hidden names, a missing
// directory, a file used as a directory, an unknown drive, and a pattern matching nothing. The
// stale entry is cleared, and the two reserved slots are not kept either.
TEST_F(Glob, NothingToListFailsWithNoSlots) {
  fs::create_directories(w.host('C', "EMPTY"));
  w.file('C', "HIDDEN/.a");
  w.file('C', "HIDDEN/B");
  w.file('C', "FILE");
  w.use_drives();
  ASSERT_EQ(dos::_chmod("C:\\HIDDEN\\B", 1, dos::attr_hidden) & dos::attr_hidden, dos::attr_hidden);
  for (const char* pattern : {"C:\\EMPTY\\*", "C:\\HIDDEN\\*", "C:\\MISSING\\*", "C:\\FILE\\*",
                              "Q:\\*", "C:\\EMPTY\\X*"}) {
    SCOPED_TRACE(pattern);
    g.gl_offs = 2;
    g.gl_pathv = {"stale"};
    g.gl_pathc = 1;
    EXPECT_EQ(dos::glob(pattern, listing_flags, nullptr, &g), dos::GLOB_NOMATCH);
    EXPECT_EQ(g.gl_pathc, 0u);
    EXPECT_TRUE(g.gl_pathv.empty());
  }
}

TEST_F(Glob, EntriesLongerThanADosPathAreLeftOut) {
  // A directory whose path takes 400 characters: names of 111 characters fit
  // (511 in all), files and directories alike; the '/' that marks a directory
  // is no part of its path.
  std::string rel = std::string(130, 'a') + "/" + std::string(130, 'b') + "/" + std::string(134, 'c') + "/";
  std::string dir = "C:\\" + rel;
  std::replace(dir.begin(), dir.end(), '/', '\\');
  ASSERT_EQ(dir.size(), 400u);
  w.file('C', rel + std::string(111, 'f'));
  w.file('C', rel + std::string(112, 'g'));
  fs::create_directories(w.host('C', rel + std::string(111, 'h')));
  fs::create_directories(w.host('C', rel + std::string(112, 'i')));
  w.use_drives();
  ASSERT_EQ(dos::glob((dir + "*").c_str(), dos::GLOB_NOESCAPE | dos::GLOB_MARK, nullptr, &g), 0);
  EXPECT_EQ(slots(), (list{dir + std::string(111, 'f'), dir + std::string(111, 'h') + "/"}));
}

// The error callback's nonzero return makes glob stop with GLOB_ABORTED and leave no slots. The
// lambda's result comes back through test::as_nobody and is checked after permissions are
// restored.
TEST_F(Glob, UnreadableDirectoryIsAborted) {
  fs::create_directories(w.host('C', "LOCKED"));
  w.file('C', "LOCKED/A");
  fs::permissions(w.host('C', "LOCKED"), fs::perms::none);
  w.use_drives();
  bool ok = test::as_nobody([] {
    // Static, so the callback can set it without a capture and still convert to a plain function
    // pointer.
    static int told = 0;
    dos::glob_t result;
    int r = dos::glob("C:\\LOCKED\\*", listing_flags, [](const char*, int) { return told = 1; }, &result);
    return r == dos::GLOB_ABORTED && told && result.gl_pathc == 0;
  });
  // Restored before the check, so the tree is readable again whatever the outcome.
  fs::permissions(w.host('C', "LOCKED"), fs::perms::owner_all);
  EXPECT_TRUE(ok);
}

}  // namespace
