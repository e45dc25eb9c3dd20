/*
 * Tests the DOS-style file layer against a test world of drives, where paths with a drive letter,
 * either slash and any letter case reach host files. Each test checks the return value and, on
 * failure, errno. The fixture gives drive C the file Dir/File.TXT holding "content" and gives an
 * empty drive D, then points the runtime at those drives. TearDown returns the working directory
 * to "/". The helper on() builds host paths so checks can look at the host side directly.
 */
#include "runtime/files.h"

#include <cerrno>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/drive_table.h"
#include "runtime/errors.h"
#include "test_world.h"

namespace {

namespace fs = std::filesystem;

class Files : public testing::Test {
 protected:
  void SetUp() override {
    w.file('C', "Dir/File.TXT", "content");
    w.drive('D');
    w.use_drives();
  }
  void TearDown() override { fs::current_path("/"); }

  // fs::canonical resolves links in the drive root and needs the root to exist; an empty relative
  // part returns the root with no trailing slash.
  std::string on(char letter, const std::string& relative = "") {
    std::string root = fs::canonical(w.drive(letter)).string();
    return relative.empty() ? root : root + "/" + relative;
  }

  // Whether the host file system of the world keeps user extended attributes.
  bool keeps_xattrs() {
    std::string probe = w.file('C', "xattr-probe").string();
    // A zero return means the attribute was stored; on any failure the probe file stays without
    // one and the caller skips.
    return ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  }

  test::world w;
};

// Each row gives a path, a mode and the expected result, with errno checked only when the call
// fails. ".." above a drive root stays at the root, so C:\..\.. is still a directory. An unknown
// drive Z gives ENOENT, and the device name NUL exists but is no directory.
TEST_F(Files, AccessTestsExistenceAndDirectories) {
  struct row {
    const char* path;
    int mode;
    int result;
    int error;
  } rows[] = {
      {"C:\\", dos::D_OK, 0, 0},
      {"C:/", dos::D_OK, 0, 0},
      {"D:\\", dos::D_OK, 0, 0},
      {"\\", dos::D_OK, 0, 0},
      {"C:\\..\\..", dos::D_OK, 0, 0},
      {"C:\\Dir", dos::D_OK, 0, 0},
      {"c:\\dir", dos::D_OK, 0, 0},
      {"C:\\Dir\\", dos::D_OK, 0, 0},
      {"C:\\Dir\\File.TXT", dos::D_OK, -1, ENOTDIR},
      {"C:\\Dir\\File.TXT", dos::F_EXISTS, 0, 0},
      {"C:\\DIR\\FILE.TXT", dos::F_EXISTS, 0, 0},
      {"C:\\", dos::F_EXISTS, 0, 0},
      {"C:\\Dir\\missing", dos::F_EXISTS, -1, ENOENT},
      {"C:\\Dir\\missing", dos::D_OK, -1, ENOENT},
      {"Z:\\", dos::D_OK, -1, ENOENT},
      {"NUL", dos::D_OK, -1, ENOTDIR},
  };
  for (const auto& r : rows) {
    // Cleared first, so a value left by an earlier row cannot satisfy the errno check.
    errno = 0;
    EXPECT_EQ(dos::access(r.path, r.mode), r.result) << r.path << " mode " << r.mode;
    if (r.result) {
      EXPECT_EQ(errno, r.error) << r.path;
    }
  }
}

// The requested mode 0200 is not what reaches the disk: the directory is made with 0700. The
// lower-case "dir" in the path finds the host's "Dir", and a second mkdir in another case finds
// the new directory and fails with EEXIST.
TEST_F(Files, MkdirMakesAPrivateDirectory) {
  ASSERT_EQ(dos::mkdir("C:\\dir\\Quar.000", 0200), 0);
  struct stat st;
  ASSERT_EQ(::stat(on('C', "Dir/Quar.000").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // 07777 keeps the permission and set-id bits and drops the file-type bits of st_mode.
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  errno = 0;
  EXPECT_EQ(dos::mkdir("C:\\DIR\\QUAR.000", 0200), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(dos::mkdir("C:\\Dir\\File.TXT", 0200), -1);  // a plain file holds the name
  // The parent "none" is missing, and no intermediate directory is made for it.
  EXPECT_EQ(dos::mkdir("C:\\none\\x", 0200), -1);
}

// _chmod with 1 as its second argument sets the given attributes and returns the new set. The
// hidden bit is read back on the host path, and a later set of attr_directory alone clears it
// again.
TEST_F(Files, HiddenAttributeIsKeptWhereTheFileSystemAllows) {
  if (!keeps_xattrs()) GTEST_SKIP() << "no user extended attributes here";
  ASSERT_EQ(dos::mkdir("C:\\q", 0200), 0);
  EXPECT_FALSE(dos::has_hidden_attribute(on('C', "q").c_str()));
  EXPECT_EQ(dos::_chmod("C:\\Q", 1, dos::attr_directory | dos::attr_hidden),
            dos::attr_directory | dos::attr_hidden);
  EXPECT_TRUE(dos::has_hidden_attribute(on('C', "q").c_str()));
  EXPECT_EQ(dos::_chmod("C:\\q", 1, dos::attr_directory), dos::attr_directory);
  EXPECT_FALSE(dos::has_hidden_attribute(on('C', "q").c_str()));
  EXPECT_EQ(dos::_chmod("C:\\missing", 1, dos::attr_hidden), -1);
}

// A read finds File.TXT through any case. A new file takes the exact spelling of its last name,
// while the existing directory part keeps the host spelling "Dir", so no second directory "DIR"
// appears.
TEST_F(Files, FopenFindsCaseVariantsAndCreatesTheSpellingGiven) {
  std::FILE* f = dos::fopen("c:\\dir\\file.txt", "r");
  ASSERT_NE(f, nullptr);
  char buffer[16] = {};
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer - 1, f), 7u);
  EXPECT_STREQ(buffer, "content");
  std::fclose(f);

  f = dos::fopen("C:\\DIR\\New.Log", "a");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(fs::exists(on('C', "Dir/New.Log")));
  EXPECT_FALSE(fs::exists(on('C', "DIR")));

  // Writing an existing name in another case writes that file, not a twin.
  f = dos::fopen("C:\\DIR\\FILE.TXT", "w");
  ASSERT_NE(f, nullptr);
  std::fputs("new", f);
  std::fclose(f);
  EXPECT_EQ(test::read_file(on('C', "Dir/File.TXT")), "new");
  // Two entries, File.TXT and New.Log, show the "w" open truncated the existing file and made no
  // twin beside it.
  EXPECT_EQ(test::listing_order(on('C', "Dir")).size(), 2u);

  errno = 0;
  EXPECT_EQ(dos::fopen("C:\\Dir\\missing", "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

// Every row fails in every mode: a FIFO, a link to it, a link to a device, and a directory
// (EISDIR). Then NUL and a regular file open in each mode with close-on-exec set and O_NONBLOCK
// clear.
TEST_F(Files, FopenOpensOnlyRegularFilesAndTheNullDevice) {
  ASSERT_EQ(::mkfifo(on('C', "fifo").c_str(), 0666), 0);
  // With both ends held, an open that does not refuse the FIFO succeeds at once
  // instead of waiting.
  int both_ends = ::open(on('C', "fifo").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(both_ends, 0);
  fs::create_symlink(on('C', "fifo"), on('C', "to-fifo"));
  fs::create_symlink("/dev/zero", on('C', "zero"));
  struct row {
    const char* path;
    int error;
  } rows[] = {
      {"C:\\fifo", EINVAL},
      {"C:\\to-fifo", EINVAL},
      {"C:\\zero", EINVAL},
      {"C:\\Dir", EISDIR},
  };
  for (const auto& r : rows) {
    for (const char* mode : {"r", "rb", "r+", "w", "a", "w+"}) {
      errno = 0;
      std::FILE* f = dos::fopen(r.path, mode);
      EXPECT_EQ(f, nullptr) << r.path << " " << mode;
      // Closes a stream the check did not expect, so it does not stay open into later rows.
      if (f) std::fclose(f);
      EXPECT_EQ(errno, r.error) << r.path << " " << mode;
    }
  }
  ::close(both_ends);

  for (const char* mode : {"r", "w", "a"}) {
    for (const char* path : {"NUL", "C:\\Dir\\File.TXT"}) {
      std::FILE* f = dos::fopen(path, mode);
      ASSERT_NE(f, nullptr) << path << " " << mode;
      EXPECT_EQ(::fcntl(::fileno(f), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "another program inherits it";
      EXPECT_EQ(::fcntl(::fileno(f), F_GETFL) & O_NONBLOCK, 0);
      std::fclose(f);
    }
  }
}

// With last_link::refuse, a link as the final name fails with ELOOP in every mode. File.TXT still
// reads "content", so "w" truncated nothing through the link.
TEST_F(Files, FopenCanRefuseALinkAtTheLastName) {
  fs::create_symlink(on('C', "Dir/File.TXT"), on('C', "link"));
  fs::create_directory_symlink(on('C', "Dir"), on('C', "dirlink"));
  for (const char* mode : {"a", "w", "r"}) {
    errno = 0;
    EXPECT_EQ(dos::fopen("C:\\link", mode, dos::last_link::refuse), nullptr) << mode;
    EXPECT_EQ(errno, ELOOP) << mode;
  }
  EXPECT_EQ(test::read_file(on('C', "Dir/File.TXT")), "content");
  // Links before the last name are still followed, and so is the last one by default.
  std::FILE* f = dos::fopen("C:\\dirlink\\File.TXT", "a", dos::last_link::refuse);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  f = dos::fopen("C:\\link", "r");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

// Only an existing regular file is rewritten in place: never through a link,
// never by waiting on a FIFO without a reader, never a new file.
TEST_F(Files, RewriteFileTakesOnlyARegularFileAsItStands) {
  w.file('C', "Dir/Other.TXT", "other");
  fs::create_symlink(on('C', "Dir/Other.TXT"), on('C', "link"));
  ASSERT_EQ(::mkfifo(on('C', "fifo").c_str(), 0666), 0);
  const struct {
    const char* path;
    int error;  // 0: rewritten
  } rows[] = {{"C:\\dir\\file.txt", 0}, {"C:\\link", ELOOP}, {"C:\\fifo", EINVAL},
              {"NUL", EINVAL},            {"C:\\missing", ENOENT}};
  for (const auto& r : rows) {
    errno = 0;
    // rewrite_file returns true only for the regular file reached through its lower-case spelling.
    EXPECT_EQ(dos::rewrite_file(r.path, "new"), r.error == 0) << r.path;
    if (r.error) {
      EXPECT_EQ(errno, r.error) << r.path;
    }
  }
  EXPECT_EQ(test::read_file(on('C', "Dir/File.TXT")), "new");
  EXPECT_EQ(test::read_file(on('C', "Dir/Other.TXT")), "other");
  // A missing name is not created by the attempt.
  EXPECT_FALSE(fs::exists(on('C', "missing")));
}

// After a refused FIFO the stream still writes to its temporary file. The successful freopen in
// "a" mode appends after "content", so the file ends as "content more"; "kept " stayed in the
// temporary file.
TEST_F(Files, FreopenKeepsTheStreamWhenTheFileCannotBeOpened) {
  ASSERT_EQ(::mkfifo(on('C', "fifo").c_str(), 0666), 0);
  // Holding both ends lets an open of the FIFO succeed at once instead of waiting.
  int both_ends = ::open(on('C', "fifo").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(both_ends, 0);
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  int number = ::fileno(stream);

  EXPECT_EQ(dos::freopen("C:\\fifo", "a", stream), nullptr);
  EXPECT_EQ(std::fputs("kept ", stream), 1);
  EXPECT_EQ(std::fflush(stream), 0);
  ASSERT_EQ(dos::freopen("C:\\Dir\\File.TXT", "a", stream), stream);
  // The same number shows the stream was reopened onto its own descriptor.
  EXPECT_EQ(::fileno(stream), number);
  std::fputs(" more", stream);
  std::fclose(stream);
  ::close(both_ends);
  EXPECT_EQ(test::read_file(on('C', "Dir/File.TXT")), "content more");
}

// Results use a lower-case drive and backslashes, with existing parts in the host's spelling.
// Relative paths such as "dir\" resolve against C:\. Trace of c:\nodir\x\..\..\..\y: the first
// ".." gives c:\nodir, the second gives c:\, the third stays at the root, giving c:\y. A link is
// followed only while its target stays on drive C.
TEST_F(Files, RealpathResolvesAsDosDoesWhetherOrNotTheNameExists) {
  fs::create_directories(w.host('D', "target"));
  fs::create_symlink(on('C', "Dir"), on('C', "in-c"));
  fs::create_symlink(on('D', "target"), on('C', "to-d"));
  // w.root lies above every drive root, so this link leads off the drive and is kept as its own
  // name.
  fs::create_symlink(w.root, on('C', "escape"));

  struct row {
    const char* path;
    std::string real;
  } rows[] = {
      // Existing names: the host's spelling, a lower-case drive.
      {"C:\\", "c:\\"},
      {"C:\\dir\\file.txt", "c:\\Dir\\File.TXT"},
      {"c:/Dir/../Dir/./File.TXT", "c:\\Dir\\File.TXT"},
      {"\\..\\DIR", "c:\\Dir"},
      {"dir\\", "c:\\Dir"},
      // Names that do not exist: made absolute, "." and ".." resolved as text,
      // the part that exists spelt as on the host.
      {"C:\\missing", "c:\\missing"},
      {"c:\\DIR\\New\\..\\Gone.TXT", "c:\\Dir\\Gone.TXT"},
      {"c:\\nodir\\x\\..\\..\\..\\y", "c:\\y"},
      {"dir\\sub\\.", "c:\\Dir\\sub"},
      {"D:NOPE.TXT", "d:\\NOPE.TXT"},
      // A link is followed while it stays on the drive, never off it.
      {"C:\\in-c\\file.txt", "c:\\Dir\\File.TXT"},
      {"C:\\in-c\\gone", "c:\\Dir\\gone"},
      {"C:\\to-d", "c:\\to-d"},
      {"C:\\TO-D\\x", "c:\\to-d\\x"},
      {"C:\\escape", "c:\\escape"},
  };
  for (const auto& r : rows) EXPECT_EQ(dos::realpath(r.path), r.real) << r.path;

  // A drive whose root lies inside another: the path stays on the drive it names.
  dos::set_drive_table({{'C', on('C'), "hd"}, {'E', on('C', "Dir"), "hd"}});
  EXPECT_EQ(dos::realpath("C:\\DIR\\FILE.TXT"), "c:\\Dir\\File.TXT");
  EXPECT_EQ(dos::realpath("E:\\FILE.TXT"), "e:\\File.TXT");

  // An empty path and a drive Q that is not in the table both fail with ENOENT.
  for (const char* path : {"", "Q:\\x"}) {
    errno = 0;
    EXPECT_FALSE(dos::realpath(path)) << path;
    EXPECT_EQ(errno, ENOENT) << path;
  }
}

TEST_F(Files, RealpathFailsOnAResultOverTheLimit) {
  // A short link to a deep directory: the input fits, the result does not.
  std::string deep;
  for (int i = 0; i < 6; ++i) deep += "/" + std::string(90, static_cast<char>('a' + i));
  fs::create_directories(on('C') + deep);
  fs::create_symlink(on('C') + deep, on('C', "deep"));
  errno = 0;
  EXPECT_FALSE(dos::realpath("C:\\deep"));
  EXPECT_EQ(errno, ENAMETOOLONG);
  // A name that does not exist, just as much.
  errno = 0;
  EXPECT_FALSE(dos::realpath(("C:\\deep\\" + std::string(30, 'n')).c_str()));
  EXPECT_EQ(errno, ENAMETOOLONG);
  std::string missing = "C:\\" + std::string(200, 'm') + "\\" + std::string(200, 'm') + "\\";
  // value_or("") turns a failure into size 0, so the check fails instead of throwing.
  EXPECT_EQ(dos::realpath((missing + std::string(106, 'x')).c_str()).value_or("").size(), 511u);
  EXPECT_FALSE(dos::realpath((missing + std::string(107, 'x')).c_str()));
}

TEST(PathText, DirnameBasenameStrlwr) {
  struct row {
    const char* path;
    const char* dir;
    const char* base;
  } rows[] = {
      {"c:\\nimb\\nimb.exe", "c:\\nimb", "nimb.exe"},
      {"c:/nimb/nimb.exe", "c:/nimb", "nimb.exe"},
      {"c:\\nimb.exe", "c:\\", "nimb.exe"},
      {"c:\\", "c:\\", ""},
      {"c:nimb.exe", "c:", "nimb.exe"},
      {"\\nimb.exe", "\\", "nimb.exe"},
      {"nimb.exe", ".", "nimb.exe"},
      {"", ".", ""},
      {"a\\b\\\\c", "a\\b", "c"},
      {"c:\\tools.exe\\nimb.exe", "c:\\tools.exe", "nimb.exe"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(dos::dirname(r.path), r.dir) << r.path;
    EXPECT_STREQ(dos::basename(r.path), r.base) << r.path;
  }
  EXPECT_EQ(dos::basename(nullptr), nullptr);

  // Only ASCII A to Z change: the bytes above 0x7f and the brackets and '@' around 'Z' stay.
  // strlwr returns its argument.
  char text[] = "C:\\NIMB\\Nimb.EXE \xC3\x84 [@Z]";
  EXPECT_EQ(dos::strlwr(text), text);
  EXPECT_STREQ(text, "c:\\nimb\\nimb.exe \xC3\x84 [@z]");
}

// The message gains the symbolic name in parentheses; an unknown number keeps the plain message.
// perror with a null or empty prefix prints the message alone, with no colon.
TEST(ErrorText, EndsWithTheSymbolicCode) {
  EXPECT_EQ(dos::strerror(EACCES), "Permission denied (EACCES)");
  EXPECT_EQ(dos::strerror(ENOENT), "No such file or directory (ENOENT)");
  EXPECT_EQ(dos::strerror(EROFS), "Read-only file system (EROFS)");
  EXPECT_EQ(dos::strerror(99999), "Unknown error 99999");

  testing::internal::CaptureStderr();
  errno = EACCES;
  dos::perror("Could not remove");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not remove: Permission denied (EACCES)\n");
  testing::internal::CaptureStderr();
  errno = ENOENT;
  dos::perror(nullptr);
  dos::perror("");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "No such file or directory (ENOENT)\nNo such file or directory (ENOENT)\n");
}

}  // namespace
