/*
 * Tests that `parse_mountinfo` turns a mountinfo table into one record per usable line, and that
 * `visible_mounts` keeps only the mounts reachable from the root. Each table is a string fed
 * straight to the parser, so the tests touch no real system. The second test chains both calls and
 * compares the surviving ids in order, so the filter's output order counts as well as its
 * contents.
 */
#include "runtime/host_mounts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

namespace {

TEST(HostMounts, LinesAreReadFieldByField) {
  // The five lines from "broken line" through the empty one each lack something: too few fields, a
  // non-numeric id, a device without a colon, or no source and options after the type. The last
  // line has no newline and must still count.
  const std::string table =
      "28 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
      // Optional fields, escaped names, an empty source, no options of its own.
      "35 28 0:45 /my\\040dir /mnt/a\\011b\\134c rw shared:5 master:2 propagate_from:3 - tmpfs  rw\n"
      "36 28 0:46 / /mnt/c rw - fuse.sshfs me@host:/home\n"
      "broken line\n"
      "x 28 8:1 / /bad rw - ext4 /dev/sda1 rw\n"
      "37 28 8 / /bad rw - ext4 /dev/sda1 rw\n"
      "38 28 8:1 / /bad rw - ext4\n"
      "\n"
      "39 28 8:2 / /last rw - ext4 /dev/sda2 rw";
  auto mounts = dos::parse_mountinfo(table);
  // Only mounts 28, 35, 36 and 39 survive, so index 3 is the line without a trailing newline.
  ASSERT_EQ(mounts.size(), 4u);
  const dos::host_mount& root = mounts[0];
  EXPECT_EQ(root.id, 28u);
  EXPECT_EQ(root.parent, 1u);
  // The "8:1" field is read as major 8, minor 1 and compared as one device number.
  EXPECT_EQ(root.dev, makedev(8, 1));
  EXPECT_EQ(root.root, "/");
  EXPECT_EQ(root.point, "/");
  EXPECT_EQ(root.type, "ext4");
  EXPECT_EQ(root.source, "/dev/sda1");
  EXPECT_EQ(root.options, "rw,errors=remount-ro");
  // Octal escapes are decoded: \040 is a space, \011 a tab and \134 a backslash.
  EXPECT_EQ(mounts[1].root, "/my dir");
  EXPECT_EQ(mounts[1].point, "/mnt/a\tb\\c");
  EXPECT_EQ(mounts[1].type, "tmpfs");
  // Two spaces after "tmpfs" leave an empty source between them, and "rw" is still read as the
  // options.
  EXPECT_EQ(mounts[1].source, "");
  EXPECT_EQ(mounts[1].options, "rw");
  EXPECT_EQ(mounts[2].type, "fuse.sshfs");
  EXPECT_EQ(mounts[2].source, "me@host:/home");
  // Mount 36 stops after its source, so its options come out empty rather than the line being
  // dropped.
  EXPECT_EQ(mounts[2].options, "");
  EXPECT_EQ(mounts[3].point, "/last");
}

// Which mounts a table shows, by number, for tables built as the kernel
// builds them.
TEST(HostMounts, OnlyTheMountsAPathLeadsToAreSeen) {
  const struct {
    const char* name;
    std::string table;
    std::vector<unsigned long> seen;
  } cases[] = {
      {"mounts side by side and on each other's directories",
       "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
       "29 28 8:2 / /home rw - ext4 /dev/sda2 rw\n"
       "30 29 0:40 / /home/me/ram rw - tmpfs tmpfs rw\n"
       "31 28 0:41 / /tmp rw - tmpfs tmpfs rw\n",
       {28, 29, 30, 31}},
      {"a tmpfs on a floppy, and a floppy on a tmpfs",
       "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
       "40 28 2:0 / /a rw - vfat /dev/fd0 rw\n"
       "41 40 0:41 / /a rw - tmpfs tmpfs rw\n"
       "42 28 0:42 / /b rw - tmpfs tmpfs rw\n"
       "43 42 2:1 / /b rw - vfat /dev/fd1 rw\n"
       "44 43 0:44 / /b rw - tmpfs tmpfs rw\n",
       {28, 41, 44}},
      {"a mount over a directory above others hides them and what lies on them",
       "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
       "50 28 0:50 / /m/d rw - tmpfs tmpfs rw\n"
       "51 50 0:51 / /m/d/e rw - tmpfs tmpfs rw\n"
       "52 50 0:52 / /m/d rw - tmpfs tmpfs rw\n"
       "53 28 0:53 / /m rw - tmpfs tmpfs rw\n"
       "54 53 0:54 / /m/d rw - tmpfs tmpfs rw\n"
       "55 28 0:55 / /mx rw - tmpfs tmpfs rw\n",
       {28, 53, 54, 55}},
      {"a mount over the root hides the root's other mounts",
       "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
       "29 28 8:2 / /home rw - ext4 /dev/sda2 rw\n"
       "60 28 0:60 / / rw - tmpfs tmpfs rw\n"
       "61 60 8:2 / /home rw - ext4 /dev/sda2 rw\n",
       {60, 61}},
      // A chroot: the table lacks the mount that the root lies on.
      {"a root of its own on a mount",
       "70 25 0:70 / / rw - tmpfs jail rw\n"
       "71 70 0:71 / /m rw - tmpfs tmpfs rw\n"
       "72 70 0:72 / /m/n rw - tmpfs tmpfs rw\n",
       {70, 71}},
      {"a root of its own in a directory",
       "72 25 0:72 / /x rw - tmpfs tmpfs rw\n"
       "73 25 0:73 / /x/y rw - tmpfs tmpfs rw\n"
       "74 25 0:74 / /z rw - tmpfs tmpfs rw\n",
       {72, 74}},
      {"the later of two twins lies on top",
       "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
       "80 28 0:80 / /t rw - tmpfs tmpfs rw\n"
       "81 28 0:81 / /t rw - tmpfs tmpfs rw\n",
       {28, 81}},
      // Propagation can put a mount below one listed before it.
      {"a mount listed before the one it lies on",
       "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
       "91 90 0:91 / /p rw - tmpfs tmpfs rw\n"
       "90 28 0:90 / /p rw - tmpfs tmpfs rw\n",
       {28, 91}},
      {"mounts lying on each other in a ring",
       "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
       "95 96 0:95 / /r rw - tmpfs tmpfs rw\n"
       "96 95 0:96 / /r/s rw - tmpfs tmpfs rw\n"
       "97 97 0:97 / /self rw - tmpfs tmpfs rw\n",
       {28, 97}},
  };
  // Each table is parsed, filtered, and reduced to ids. In the ring case, 95 and 96 lie only on
  // each other and are never reached. 97 names itself as parent at its own path and is still kept.
  for (const auto& c : cases) {
    std::vector<unsigned long> seen;
    for (const auto& m : dos::visible_mounts(dos::parse_mountinfo(c.table))) seen.push_back(m.id);
    EXPECT_EQ(seen, c.seen) << c.name;
  }
}

}  // namespace
