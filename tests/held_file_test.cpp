#include "runtime/held_file.h"

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_world.h"

namespace {

namespace fs = std::filesystem;

class HeldFile : public testing::Test {
 protected:
  HeldFile() {
    w.file('C', "T/FILE.TXT", "held\n");
    w.use_drives();
    dir = dos::unique_fd(::open(w.host('C', "T").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  ~HeldFile() override { fs::current_path("/"); }

  fs::path in_t(const std::string& name) { return w.host('C', "T/" + name); }

  test::world w;
  dos::unique_fd dir;
};

// Only a regular file is held: a link is refused, and a FIFO or a device is
// refused without waiting for anything at its other end.
TEST_F(HeldFile, OpensOnlyARegularFileAndNeverBlocks) {
  fs::create_symlink(in_t("FILE.TXT"), in_t("LINK"));
  ASSERT_EQ(::mkfifo(in_t("FIFO").c_str(), 0600), 0);
  dos::unique_fd devices(::open("/dev", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(devices);

  struct row {
    int dir;
    const char* name;
    int error;  // 0: held
  } rows[] = {
      {dir.get(), "FILE.TXT", 0},
      {dir.get(), "LINK", ELOOP},
      {dir.get(), "FIFO", EINVAL},
      {devices.get(), "null", EINVAL},
      {dir.get(), "MISSING", ENOENT},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    dos::held_file file;
    errno = 0;
    EXPECT_EQ(file.open_in(r.dir, r.name), r.error == 0);
    if (r.error == 0) {
      EXPECT_GE(file.fd(), 0);
      EXPECT_TRUE(S_ISREG(file.status().st_mode));
      EXPECT_EQ(file.status().st_size, 5);
    } else {
      EXPECT_EQ(errno, r.error);
      EXPECT_LT(file.fd(), 0);
    }
  }
}

// The removal reaches the file held through its name in the held directory,
// and only while that name still names it.
TEST_F(HeldFile, RemovesOnlyWhileTheNameStillNamesTheFileHeld) {
  using state = std::map<std::string, std::string>;
  struct row {
    const char* change;
    int error;     // 0: removed
    state left;    // what T holds afterwards
  } rows[] = {
      {"none", 0, {}},
      {"replaced", ESTALE, {{"FILE.TXT", "file 8 another\n"}, {"OLD.TXT", "file 5 held\n"}}},
      {"gone", ENOENT, {}},
      {"renamed", ENOENT, {{"OLD.TXT", "file 5 held\n"}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.change);
    fs::remove(in_t("OLD.TXT"));
    w.file('C', "T/FILE.TXT", "held\n");
    dos::held_file file;
    ASSERT_TRUE(file.open_in(dir.get(), "FILE.TXT"));
    std::string change = r.change;
    if (change == "replaced" || change == "renamed") fs::rename(in_t("FILE.TXT"), in_t("OLD.TXT"));
    if (change == "replaced") w.file('C', "T/FILE.TXT", "another\n");
    if (change == "gone") fs::remove(in_t("FILE.TXT"));
    errno = 0;
    EXPECT_EQ(file.remove(), r.error == 0);
    EXPECT_EQ(errno, r.error);
    EXPECT_EQ(test::tree_state(w.host('C', "T")), r.left);
  }
}

// A target is taken as named, links and all: what is held, and removed, is
// the file the link leads to; the link stays.
TEST_F(HeldFile, FollowsATargetLinkToTheFileItLeadsTo) {
  w.file('C', "REAL/VIRUS.COM", "virus\n");
  fs::create_symlink(w.host('C', "REAL/VIRUS.COM"), w.host('C', "LINK.COM"));
  fs::create_directory_symlink(w.host('C', "REAL"), w.host('C', "DIRLINK"));
  for (const char* target : {"C:\\LINK.COM", "C:\\DIRLINK\\VIRUS.COM"}) {
    SCOPED_TRACE(target);
    w.file('C', "REAL/VIRUS.COM", "virus\n");
    dos::held_file file;
    ASSERT_TRUE(file.open_target(target));
    struct stat real;
    ASSERT_EQ(::stat(w.host('C', "REAL/VIRUS.COM").c_str(), &real), 0);
    EXPECT_EQ(file.status().st_ino, real.st_ino);
    EXPECT_TRUE(file.remove());
    EXPECT_FALSE(fs::exists(w.host('C', "REAL/VIRUS.COM")));
    EXPECT_TRUE(fs::is_symlink(w.host('C', "LINK.COM")));
  }
}

}  // namespace
