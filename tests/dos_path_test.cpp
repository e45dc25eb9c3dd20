#include "runtime/dos_path.h"

#include <cerrno>
#include <climits>
#include <fstream>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/drive_table.h"
#include "test_world.h"

namespace {

namespace fs = std::filesystem;

class DosPath : public testing::Test {
 protected:
  void TearDown() override { fs::current_path("/"); }

  // The host path of a drive's relative path as the runtime spells it.
  std::string on(char letter, const std::string& relative = "") {
    std::string root = fs::canonical(w.drive(letter)).string();
    return relative.empty() ? root : root + "/" + relative;
  }

  test::world w;
};

TEST_F(DosPath, ToHostTakesEveryFormWithEitherSeparator) {
  w.drive('C');
  w.drive('D');
  fs::create_directories(w.host('C', "WORK/SUB"));
  w.use_drives(w.host('C', "WORK/SUB"));

  struct row {
    std::string dos;
    std::string host;
  } rows[] = {
      {"C:\\a\\b", on('C', "a/b")},
      {"C:/a/b", on('C', "a/b")},
      {"C:\\a/b", on('C', "a/b")},
      {"c:\\a", on('C', "a")},
      {"C:\\", on('C')},
      {"C:\\a\\\\b\\", on('C', "a/b")},
      // Drive-relative: the current directory on the current drive, the root elsewhere.
      {"C:a", on('C', "WORK/SUB/a")},
      {"C:", on('C', "WORK/SUB")},
      {"D:a\\b", on('D', "a/b")},
      {"D:", on('D')},
      {"d:/a", on('D', "a")},
      // Root of the current drive.
      {"\\a\\b", on('C', "a/b")},
      {"/a/b", on('C', "a/b")},
      // Relative to the current directory.
      {"a\\b", on('C', "WORK/SUB/a/b")},
      {"a/b", on('C', "WORK/SUB/a/b")},
      {".\\a\\.\\b", on('C', "WORK/SUB/a/b")},
      {"..\\x", on('C', "WORK/x")},
      // ".." stops at the drive's root.
      {"C:\\..\\..\\x", on('C', "x")},
      {"C:\\a\\..\\..\\..\\b", on('C', "b")},
      {"..\\..\\..\\..\\x", on('C', "x")},
      {"C:..\\..\\..\\..", on('C')},
      {"D:\\..\\..", on('D')},
      {"\\..\\.", on('C')},
      // The null device, in any case; a file of that name in a directory is a file.
      {"NUL", "/dev/null"},
      {"nul", "/dev/null"},
      {"D:NUL", "/dev/null"},
      {"C:\\dir\\Nul", on('C', "dir/Nul")},
      {"NULL", on('C', "WORK/SUB/NULL")},
      {"nul\\x", on('C', "WORK/SUB/nul/x")},
  };
  for (const auto& r : rows) EXPECT_EQ(dos::to_host(r.dos), r.host) << r.dos;
}

TEST_F(DosPath, ToHostFailsForAnUnknownDriveAndAnOverlongPath) {
  w.drive('C');
  w.use_drives();
  errno = 0;
  EXPECT_FALSE(dos::to_host("Z:\\a"));
  EXPECT_EQ(errno, ENOENT);

  std::string longest = "C:\\" + std::string(dos::max_path - 3, 'a');
  ASSERT_EQ(longest.size(), 511u);
  EXPECT_EQ(dos::to_host(longest), on('C', std::string(508, 'a')));
  errno = 0;
  EXPECT_FALSE(dos::to_host(longest + "b"));
  EXPECT_EQ(errno, ENAMETOOLONG);
  // The limit is on the DOS text, before "." and ".." are taken out.
  EXPECT_FALSE(dos::to_host("C:\\" + std::string(600, '.')));
}

TEST_F(DosPath, NoPathLeavesTheDriveRoots) {
  // A host file right next to C:'s root must stay out of reach.
  w.drive('C');
  w.file('C', "x", "inside");
  std::ofstream(w.root / "x") << "outside";
  w.use_drives();
  for (const char* p : {"C:\\..\\x", "C:\\..\\..\\x", "..\\x", "\\..\\..\\x", "C:..\\x", "C:/../x"}) {
    auto host = dos::to_host(p);
    ASSERT_TRUE(host) << p;
    EXPECT_EQ(*host, on('C', "x")) << p;
    EXPECT_EQ(test::read_file(*host), "inside") << p;
  }
}

TEST_F(DosPath, ResolveTriesTheExactSpellingFirstThenFoldsCase) {
  w.file('C', "Dir/File.TXT", "1");
  w.file('C', "multi/file", "lower");
  w.file('C', "multi/File", "mixed");
  w.file('C', "multi/FILE", "upper");
  w.file('C', "both/readme", "lower");
  w.file('C', "both/README", "upper");
  w.file('C', "\xC3\x84RGER", "umlaut");
  w.use_drives();

  struct row {
    std::string dos;
    std::optional<std::string> host;
  } rows[] = {
      {"C:\\Dir\\File.TXT", on('C', "Dir/File.TXT")},
      {"C:\\dir\\file.txt", on('C', "Dir/File.TXT")},
      {"c:/DIR/FILE.txt", on('C', "Dir/File.TXT")},
      {"C:\\DIR", on('C', "Dir")},
      // Several candidates: the first in byte order.
      {"C:\\multi\\fIlE", on('C', "multi/FILE")},
      {"C:\\MULTI\\FiLe", on('C', "multi/FILE")},
      // The exact spelling wins even when another one sorts first.
      {"C:\\both\\readme", on('C', "both/readme")},
      {"C:\\multi\\File", on('C', "multi/File")},
      // Only A-Z fold.
      {"C:\\\xC3\xA4rger", std::nullopt},
      {"C:\\dir\\missing.txt", std::nullopt},
      {"C:\\nodir\\File.TXT", std::nullopt},
  };
  for (const auto& r : rows) {
    errno = 0;
    auto host = dos::resolve(r.dos);
    EXPECT_EQ(host, r.host) << r.dos;
    if (!r.host) {
      EXPECT_EQ(errno, ENOENT) << r.dos;
    }
  }
}

TEST_F(DosPath, ANewNameKeepsTheSpellingGivenInAFoldedDirectory) {
  w.file('C', "Dir/File.TXT");
  w.use_drives();
  EXPECT_EQ(dos::resolve("C:\\DIR\\New.Txt", true), on('C', "Dir/New.Txt"));
  // An existing case variant is taken rather than a second file made.
  EXPECT_EQ(dos::resolve("C:\\dir\\file.txt", true), on('C', "Dir/File.TXT"));
  // Only the last name may be new.
  EXPECT_FALSE(dos::resolve("C:\\nodir\\New.Txt", true));
}

TEST_F(DosPath, FoldCaseLooksOnlyBelowTheDriveRoot) {
  w.file('C', "Sub/Name", "x");
  w.use_drives();
  const dos::drive* c = dos::find_drive('C');
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(dos::fold_case(on('C', "sub/name"), *c, false), on('C', "Sub/Name"));
  EXPECT_EQ(dos::fold_case(on('C'), *c, false), on('C'));
  EXPECT_FALSE(dos::fold_case(on('C', "sub/other"), *c, false));
  EXPECT_EQ(dos::fold_case(on('C', "sub/Other"), *c, true), on('C', "Sub/Other"));
}

TEST_F(DosPath, ToDosTakesTheDriveWithTheLongestRoot) {
  w.drive('C');
  fs::create_directories(w.host('C', "mnt/d"));
  std::string c = on('C');
  dos::set_drive_table({{'C', c, "hd"}, {'D', c + "/mnt/d", "hd"}});

  struct row {
    std::string host;
    std::optional<std::string> dos;
  } rows[] = {
      {c, "C:\\"},
      {c + "/", "C:\\"},
      {c + "/a/b", "C:\\a\\b"},
      {c + "/mnt", "C:\\mnt"},
      {c + "/mnt/d", "D:\\"},
      {c + "/mnt/d/x/y", "D:\\x\\y"},
      {c + "/mnt/dx", "C:\\mnt\\dx"},
      {c + "x", std::nullopt},
      {"/", std::nullopt},
      {w.root.string(), std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(dos::to_dos(r.host), r.dos) << r.host;
}

TEST_F(DosPath, HostRootAsADriveHoldsEveryAbsolutePath) {
  dos::set_drive_table({{'C', "/", "hd"}});
  EXPECT_EQ(dos::to_dos("/"), "C:\\");
  EXPECT_EQ(dos::to_dos("/usr/bin"), "C:\\usr\\bin");
  EXPECT_EQ(dos::to_host("C:\\usr\\..\\..\\bin"), "/bin");
  EXPECT_TRUE(dos::is_drive_root(*dos::identify(AT_FDCWD, "/", 0)));
  EXPECT_FALSE(dos::is_drive_root(*dos::identify(AT_FDCWD, "/usr", 0)));
}

TEST_F(DosPath, ProgramPathIsTheExecutableInDosForm) {
  fs::path exe = fs::read_symlink("/proc/self/exe");
  dos::set_drive_table({{'C', w.drive('C').string(), "hd"}});
  EXPECT_FALSE(dos::program_path());  // on no drive
  dos::set_drive_table({{'E', exe.parent_path().string(), "hd"}});
  EXPECT_EQ(dos::program_path(), "E:\\" + exe.filename().string());
}

TEST_F(DosPath, CurrentDriveFollowsTheHostsCurrentDirectory) {
  w.drive('A', "fd");
  w.drive('C');
  w.drive('D');
  fs::create_directories(w.host('D', "work"));

  w.use_drives(w.host('D', "work"));
  EXPECT_EQ(dos::getdisk(), 3);
  EXPECT_EQ(dos::to_host("x"), on('D', "work/x"));
  EXPECT_EQ(dos::to_host("C:x"), on('C', "x"));

  // Outside every drive: C: at its root.
  w.use_drives(w.root);
  EXPECT_EQ(dos::getdisk(), 2);
  EXPECT_EQ(dos::to_host("x"), on('C', "x"));

  // Without C:, the first drive that is not a floppy.
  fs::current_path(w.root);
  dos::set_drive_table({{'A', on('A'), "fd"}, {'D', on('D'), "hd"}});
  EXPECT_EQ(dos::getdisk(), 3);
  EXPECT_EQ(dos::to_host("\\x"), on('D', "x"));
}

}  // namespace
