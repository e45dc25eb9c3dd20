#include "runtime/drive_table.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "runtime/mount_table.h"
#include "test_world.h"

namespace {

namespace fs = std::filesystem;

struct letter_root_type {
  char letter;
  std::string root;
  std::string type;
  bool operator==(const letter_root_type&) const = default;
};

std::vector<letter_root_type> flat(const std::vector<dos::drive>& drives) {
  std::vector<letter_root_type> out;
  for (const auto& d : drives) out.push_back({d.letter, d.root, d.type});
  return out;
}

void PrintTo(const letter_root_type& d, std::ostream* os) {
  *os << d.letter << "=" << d.root << "," << d.type;
}

TEST(DriveSpec, GoodEntriesMakeOneTableInLetterOrder) {
  test::world w;
  std::string c = fs::canonical(w.drive('C')).string();
  std::string a = fs::canonical(w.drive('A')).string();
  std::string e = fs::canonical(w.drive('E')).string();
  fs::create_symlink(c, w.root / "link-to-c");

  struct row {
    std::string spec;
    std::vector<letter_root_type> drives;
  } rows[] = {
      {"C=" + c, {{'C', c, "hd"}}},
      // Letters and types in any case; a trailing '/' and empty entries are harmless.
      {"c=" + c + "/,HD", {{'C', c, "hd"}}},
      {";;C=" + c + ";", {{'C', c, "hd"}}},
      {"E=" + e + ",net;C=" + c + ";A=" + a + ",fd", {{'A', a, "fd"}, {'C', c, "hd"}, {'E', e, "net"}}},
      // A root reached through a link is stored as the directory itself.
      {"D=" + (w.root / "link-to-c").string() + ",subst", {{'D', c, "subst"}}},
      {"R=" + a + ",ram;S=" + e + ",???", {{'R', a, "ram"}, {'S', e, "???"}}},
  };
  for (const auto& r : rows) {
    std::string error;
    auto drives = dos::parse_drive_spec(r.spec, error);
    ASSERT_TRUE(drives) << r.spec << ": " << error;
    EXPECT_EQ(flat(*drives), r.drives) << r.spec;
  }
}

TEST(DriveSpec, EachBadEntryFailsWithAMessageNamingIt) {
  test::world w;
  std::string c = w.drive('C').string();
  std::string d = w.drive('D').string();
  std::string file = w.file('C', "plain.txt").string();

  struct row {
    std::string spec;
    std::string bad_entry;  // "" where the message cannot name one
  } rows[] = {
      {"C:" + c, "C:" + c},
      {"C" + c, "C" + c},
      {"1=" + c, "1=" + c},
      {"CD=" + c, "CD=" + c},
      {"C=", "C="},
      {"C=relative/dir", "C=relative/dir"},
      {"C=" + c + "/missing", "C=" + c + "/missing"},
      {"C=" + file, "C=" + file},
      {"C=" + c + ",bogus", "C=" + c + ",bogus"},
      {"C=" + c + ",", "C=" + c + ","},
      // One bad entry spoils the table, wherever it stands.
      {"C=" + c + ";D=" + d + ",flop", "D=" + d + ",flop"},
      {"C=" + c + ";c=" + d, "c=" + d},
      {"", ""},
      {";;", ""},
  };
  for (const auto& r : rows) {
    std::string error;
    EXPECT_FALSE(dos::parse_drive_spec(r.spec, error)) << r.spec;
    EXPECT_NE(error.find("NIMB_DRIVES"), std::string::npos) << error;
    if (!r.bad_entry.empty()) {
      EXPECT_NE(error.find("\"" + r.bad_entry + "\""), std::string::npos) << r.spec << " -> " << error;
    }
  }
}

// A mount table as a Linux host shows it: virtual file systems, a root disk,
// a second disk, floppies, network shares, an optical disc, a bind mount of a
// subdirectory, a name with a blank, a container's bind of a single file.
const char* const sample_mountinfo =
    "22 28 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "23 28 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:2 - sysfs sysfs rw\n"
    "24 28 0:5 / /dev rw,nosuid,relatime shared:8 - devtmpfs udev rw,size=8k,mode=755\n"
    "25 24 0:23 / /dev/pts rw,nosuid,noexec,relatime shared:9 - devpts devpts rw,mode=600\n"
    "26 28 0:24 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw,mode=755\n"
    "27 23 0:25 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw\n"
    "28 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
    "29 28 8:2 / /home rw,relatime shared:30 - ext4 /dev/sda2 rw\n"
    "30 28 2:0 / /media/floppy rw,nosuid,nodev - vfat /dev/fd0 rw\n"
    "31 28 0:40 / /mnt/share rw,relatime shared:40 - nfs4 server:/export rw,vers=4.2\n"
    "32 28 11:0 / /media/cdrom ro,nosuid,nodev - iso9660 /dev/sr0 ro\n"
    "33 28 8:1 /srv/data /mnt/data rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "34 28 0:41 / /mnt/smb rw,relatime - cifs //host/share rw\n"
    "35 28 8:3 / /mnt/my\\040disk rw,relatime - ext4 /dev/sda3 rw\n"
    "36 28 8:1 /var/lib/docker/containers/x/hosts /etc/hosts rw,relatime - ext4 /dev/sda1 rw\n"
    "37 26 0:50 / /run/user/1000 rw,nosuid,nodev,relatime - tmpfs tmpfs rw\n"
    "38 22 0:51 / /proc/sys/fs/binfmt_misc rw,relatime - binfmt_misc binfmt_misc rw\n"
    "39 28 2:1 / /media/floppy2 rw,nosuid,nodev - vfat /dev/fd1 rw\n"
    "40 28 0:52 / /mnt/remote rw - fuse.sshfs user@host:/home rw\n"
    "41 28 0:53 / /tmp rw - tmpfs tmpfs rw\n"
    "42 28 0:54 / /tank rw - zfs tank/data rw\n";

TEST(MountTable, SampleIsClassifiedIntoDrives) {
  std::set<std::string> asked;
  auto is_directory = [&](const std::string& path) {
    asked.insert(path);
    return path != "/etc/hosts";
  };
  std::vector<letter_root_type> expected = {
      {'A', "/media/floppy", "fd"},  {'B', "/media/floppy2", "fd"}, {'C', "/", "hd"},
      {'D', "/run", "ram"},          {'E', "/home", "hd"},          {'F', "/mnt/share", "net"},
      {'G', "/media/cdrom", "cdrom"}, {'H', "/mnt/data", "subst"},  {'I', "/mnt/smb", "net"},
      {'J', "/mnt/my disk", "hd"},   {'K', "/run/user/1000", "ram"}, {'L', "/mnt/remote", "net"},
      {'M', "/tmp", "ram"},          {'N', "/tank", "hd"},
  };
  EXPECT_EQ(flat(dos::drives_from_mountinfo(sample_mountinfo, is_directory)), expected);
  // Only the local binds were looked at on the host; never a network mount.
  EXPECT_EQ(asked, (std::set<std::string>{"/mnt/data", "/etc/hosts"}));
}

TEST(MountTable, RamDisksAreDrivesExceptInTheKernelsOwnTrees) {
  auto yes = [](const std::string&) { return true; };
  const char* table =
      "22 28 0:21 / /proc rw - proc proc rw\n"
      "23 28 0:22 / /sys rw - sysfs sysfs rw\n"
      "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "24 28 0:5 / /dev rw - devtmpfs udev rw\n"
      "41 28 0:53 / /tmp rw - tmpfs tmpfs rw\n"
      "29 28 8:2 / /home rw - ext4 /dev/sda2 rw\n"
      "43 24 0:55 / /dev/shm rw - tmpfs tmpfs rw\n"
      "44 23 0:56 / /sys/fs/cgroup ro - tmpfs tmpfs ro,mode=755\n"
      "45 22 0:57 / /proc/driver/ram rw - ramfs ramfs rw\n"
      "46 28 0:58 / /sys rw - tmpfs tmpfs rw\n"
      "47 28 0:59 / /mnt/ram rw - ramfs ramfs rw\n"
      "48 28 0:60 / /dev/mqueue rw - mqueue mqueue rw\n"
      "49 28 0:61 / /system rw - tmpfs tmpfs rw\n";
  EXPECT_EQ(flat(dos::drives_from_mountinfo(table, yes)),
            (std::vector<letter_root_type>{{'C', "/", "hd"},
                                           {'D', "/tmp", "ram"},
                                           {'E', "/home", "hd"},
                                           {'F', "/dev/shm", "ram"},
                                           {'G', "/mnt/ram", "ram"},
                                           {'H', "/system", "ram"}}));
}

TEST(MountTable, RootIsCEvenWhenTheTableLacksIt) {
  auto yes = [](const std::string&) { return true; };
  EXPECT_EQ(flat(dos::drives_from_mountinfo("", yes)), (std::vector<letter_root_type>{{'C', "/", "hd"}}));
  EXPECT_EQ(flat(dos::drives_from_mountinfo("29 28 8:2 / /home rw - ext4 /dev/sda2 rw\n", yes)),
            (std::vector<letter_root_type>{{'C', "/", "hd"}, {'D', "/home", "hd"}}));
  // A root that is itself a bind of a subdirectory (a container) is still C:, a disk.
  EXPECT_EQ(flat(dos::drives_from_mountinfo("28 1 8:1 /containers/x / rw - ext4 /dev/sda1 rw\n", yes)),
            (std::vector<letter_root_type>{{'C', "/", "hd"}}));
}

TEST(MountTable, BtrfsSubvolumesAreDisksAndOnlyBindsBelowThemSubstitutes) {
  auto yes = [](const std::string&) { return true; };
  const char* table =
      "28 1 0:30 /@ / rw - btrfs /dev/sda2 rw,subvol=/@\n"
      "29 28 0:30 /@home /home rw - btrfs /dev/sda2 rw,subvolid=257,subvol=/@home\n"
      "30 28 0:30 /@home/me/src /mnt/src rw - btrfs /dev/sda2 rw,subvolid=257,subvol=/@home\n";
  EXPECT_EQ(flat(dos::drives_from_mountinfo(table, yes)),
            (std::vector<letter_root_type>{{'C', "/", "hd"}, {'D', "/home", "hd"}, {'E', "/mnt/src", "subst"}}));
}

// Network storage mounted through FUSE, or through a kernel client, is a
// network drive, and is never looked at on the host. A FUSE file system of
// another kind (an encrypted folder) holds no disk of its own.
TEST(MountTable, NetworkFileSystemsAreNetworkDrives) {
  const char* const network[] = {"fuse.sshfs",   "fuse.rclone",     "fuse.s3fs", "fuse.glusterfs",
                                 "fuse.ceph-fuse", "fuse.gvfsd-fuse", "davfs",     "lustre",
                                 "nfs4",         "cifs"};
  for (const char* type : network) {
    std::vector<std::string> asked;
    auto is_directory = [&](const std::string& path) {
      asked.push_back(path);
      return true;
    };
    std::string table = "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                        "40 28 0:40 / /mnt/remote rw - " + std::string(type) + " host:/share rw\n"
                        "41 28 0:41 /sub /mnt/part rw - " + type + " host:/share rw\n";
    EXPECT_EQ(flat(dos::drives_from_mountinfo(table, is_directory)),
              (std::vector<letter_root_type>{
                  {'C', "/", "hd"}, {'D', "/mnt/remote", "net"}, {'E', "/mnt/part", "net"}}))
        << type;
    EXPECT_TRUE(asked.empty()) << type;
  }
  auto yes = [](const std::string&) { return true; };
  EXPECT_EQ(flat(dos::drives_from_mountinfo("28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                            "40 28 0:40 / /secret rw - fuse.gocryptfs /home/me/.secret rw\n"
                                            "41 28 8:17 / /mnt/usb rw - fuseblk /dev/sdb1 rw\n",
                                            yes)),
            (std::vector<letter_root_type>{{'C', "/", "hd"}, {'D', "/mnt/usb", "hd"}}));
}

// A FUSE mount lets in only the user who made it, root included, unless it
// was made allow_other: for any other user it is no drive.
TEST(MountTable, AFuseMountClosedToTheUserIsNoDrive) {
  auto yes = [](const std::string&) { return true; };
  const std::string me = std::to_string(::geteuid()), other = std::to_string(::geteuid() + 1000);
  const struct {
    std::string options;
    bool drive;
  } rows[] = {
      {"rw,user_id=" + other + ",group_id=" + other, false},
      {"rw,user_id=" + other + ",group_id=" + other + ",allow_other", true},
      {"rw,user_id=" + me + ",group_id=" + me, true},
  };
  for (const auto& row : rows) {
    std::string table = "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                        "40 28 0:40 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse " + row.options + "\n";
    std::vector<letter_root_type> expected{{'C', "/", "hd"}};
    if (row.drive) expected.push_back({'D', "/run/user/1000/gvfs", "net"});
    EXPECT_EQ(flat(dos::drives_from_mountinfo(table, yes)), expected) << row.options;
  }
}

// A mount hidden by a later one (on its point, or on a directory above it)
// is no drive, and takes no letter; a point has the type of the mount seen
// there.
TEST(MountTable, OnlyMountsThatCanBeSeenAreDrives) {
  auto yes = [](const std::string&) { return true; };
  const char* table =
      "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "40 28 2:0 / /media/a rw - vfat /dev/fd0 rw\n"
      "41 40 0:41 / /media/a rw - tmpfs tmpfs rw\n"
      "42 28 0:42 / /media/b rw - tmpfs tmpfs rw\n"
      "43 42 2:1 / /media/b rw - vfat /dev/fd1 rw\n"
      "44 28 8:2 / /m/d rw - ext4 /dev/sda2 rw\n"
      "45 28 0:45 / /m rw - tmpfs tmpfs rw\n"
      "46 28 0:46 / /mnt/share rw - nfs4 server:/a rw\n"
      "47 46 8:3 / /mnt/share rw - ext4 /dev/sda3 rw\n";
  EXPECT_EQ(flat(dos::drives_from_mountinfo(table, yes)),
            (std::vector<letter_root_type>{{'A', "/media/b", "fd"},
                                           {'C', "/", "hd"},
                                           {'D', "/media/a", "ram"},
                                           {'E', "/m", "ram"},
                                           {'F', "/mnt/share", "hd"}}));
}

// A file system mounted whole at two points (bound, or the same disk mounted
// twice) shows one directory twice: the later point is a view of the earlier
// drive, as a substituted drive is, and keeps its letter. C: comes first,
// wherever the table lists the root.
TEST(MountTable, ADirectoryShownAgainIsASubstitutedDrive) {
  auto yes = [](const std::string&) { return true; };
  const char* table =
      "50 28 8:1 / /mnt/all rw - ext4 /dev/sda1 rw\n"
      "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "29 28 8:2 / /home rw - ext4 /dev/sda2 rw\n"
      "30 28 8:2 / /mnt/home rw - ext4 /dev/sda2 rw\n"
      "31 28 0:31 / /tmp rw - tmpfs tmpfs rw\n"
      "32 28 0:31 / /var/tmp rw - tmpfs tmpfs rw\n"
      "33 28 2:0 / /media/a rw - vfat /dev/fd0 rw\n"
      "34 28 2:0 / /media/b rw - vfat /dev/fd0 rw\n"
      "35 28 8:2 /me /mnt/me rw - ext4 /dev/sda2 rw\n"
      "36 28 8:2 /me /mnt/me2 rw - ext4 /dev/sda2 rw\n"
      "37 28 2:1 / /media/c rw - vfat /dev/fd1 rw\n";
  EXPECT_EQ(flat(dos::drives_from_mountinfo(table, yes)),
            (std::vector<letter_root_type>{{'A', "/media/a", "fd"},
                                           {'B', "/media/c", "fd"},
                                           {'C', "/", "hd"},
                                           {'D', "/mnt/all", "subst"},
                                           {'E', "/home", "hd"},
                                           {'F', "/mnt/home", "subst"},
                                           {'G', "/tmp", "ram"},
                                           {'H', "/var/tmp", "subst"},
                                           {'I', "/media/b", "subst"},
                                           {'J', "/mnt/me", "subst"},
                                           {'K', "/mnt/me2", "subst"}}));
}

TEST(MountTable, EnumerationGivesLowerCaseRootsAndTypesInLetterOrder) {
  test::world w;
  dos::set_drive_table({{'E', w.drive('E').string(), "net"},
                        {'A', w.drive('A').string(), "fd"},
                        {'C', w.drive('C').string(), "hd"}});
  std::vector<std::pair<std::string, std::string>> seen;
  dos::mount_enumeration* handle = dos::setmntent("/etc/mnttab", "r");
  ASSERT_NE(handle, nullptr);
  while (const dos::mntent* e = dos::getmntent(handle)) seen.emplace_back(e->mnt_dir, e->mnt_type);
  EXPECT_EQ(dos::endmntent(handle), 1);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"a:/", "fd"}, {"c:/", "hd"}, {"e:/", "net"}}));
}

// A root of its own for runs of the program: a chroot on a tmpfs, in the test's
// private mount namespace, so that the mount table the program reads without
// NIMB_DRIVES is the one a test builds. The program's libraries lie on a
// floppy, which /A leaves out.
class HostDrives : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::private_mounts()) GTEST_SKIP() << "cannot mount here";
    root = w.root / "root";
    fs::create_directories(root);
    ASSERT_EQ(::mount("nimbroot", root.c_str(), "tmpfs", 0, "mode=755"), 0);
    ram("/libs", "/dev/fd1");
    fs::path loader;
    for (const fs::path& library : libraries(loader)) fs::copy_file(library, root / "libs" / library.filename());
    // The loader is found where the program names it, the others through LD_LIBRARY_PATH.
    ASSERT_FALSE(loader.empty());
    fs::create_directories((root / loader.relative_path()).parent_path());
    fs::create_symlink("/libs" / loader.filename(), root / loader.relative_path());
    fs::create_directories(root / "proc");
    ASSERT_EQ(::mount("proc", (root / "proc").c_str(), "proc", 0, nullptr), 0);
    fs::create_directories(root / "dev");
    ASSERT_EQ(::mknod((root / "dev/null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    fs::create_directories(root / "tmp");
    fs::permissions(root / "tmp", fs::perms::all | fs::perms::sticky_bit);
    // A sanitizer build reads its suppressions where the host has them.
    if (const char* options = std::getenv("LSAN_OPTIONS")) {
      std::string text = options;
      if (size_t at = text.find("suppressions="); at != std::string::npos) {
        fs::path file = text.substr(at + 13, text.find(':', at) - at - 13);
        fs::create_directories((root / file.relative_path()).parent_path());
        fs::copy_file(file, root / file.relative_path());
      }
    }
    w.program = root / "NIMB/NIMB.EXE";
    fs::create_directories(w.program.parent_path());
    fs::copy_file(NIMB_BINARY, w.program);
    w.signatures(root / "lib");
    std::ofstream(root / "ROOT.COM") << test::eicar();
    w.new_root = root;
    base_mounts = mounted.size();
  }

  void TearDown() override {
    if (!root.empty()) ::umount2(root.c_str(), MNT_DETACH);
  }

  // The shared libraries the program loads, the loader among them, as the
  // loader lists them ("libz.so.1 => /lib/.../libz.so.1 (0x...)", and the
  // loader by its path alone).
  static std::vector<fs::path> libraries(fs::path& loader) {
    std::vector<fs::path> found;
    std::string command = std::string("LD_TRACE_LOADED_OBJECTS=1 '") + NIMB_BINARY + "'";
    FILE* out = ::popen(command.c_str(), "r");
    char line[4096];
    while (out && std::fgets(line, sizeof line, out)) {
      std::istringstream words(line);
      std::string first, arrow, path;
      words >> first >> arrow >> path;
      if (arrow == "=>" && path.starts_with("/")) {
        found.push_back(path);
      } else if (first.starts_with("/")) {
        loader = first;
        found.push_back(first);
      }
    }
    if (out) ::pclose(out);
    return found;
  }

  // A tmpfs at `point` (a path below the root) with `source` for its device.
  fs::path ram(const std::string& point, const std::string& source = "nimbtest") {
    fs::path dir = root / fs::path(point).relative_path();
    fs::create_directories(dir);
    EXPECT_EQ(::mount(source.c_str(), dir.c_str(), "tmpfs", 0, nullptr), 0) << point;
    mounted.push_back(dir);
    return dir;
  }

  // Takes down what a case mounted, the last first.
  void unmount_case() {
    while (mounted.size() > base_mounts) {
      ::umount2(mounted.back().c_str(), MNT_DETACH);
      mounted.pop_back();
    }
  }

  test::world w;
  fs::path root;
  std::vector<fs::path> mounted;
  size_t base_mounts = 0;
};

// Only a mount that can be seen is a drive, with the type of the mount seen
// at its point; a file system mounted whole at two points is scanned once.
TEST_F(HostDrives, EveryDriveListScansEachFileItCanSeeOnce) {
  const std::string banner = "Nimbro Anti-Virus 0.2.1\n";
  const std::string found = " is INFECTED with NIMB.Test.Eicar.UNOFFICIAL\n";
  auto infected = [](const fs::path& dir, const std::string& name) { std::ofstream(dir / name) << test::eicar(); };
  const struct {
    const char* name;
    std::function<void()> mount;
    std::string out;
  } cases[] = {
      {"a tmpfs over a directory that held a mount",
       [&] {
         infected(ram("/M/D"), "HIDDEN.COM");
         infected(ram("/M"), "IN.COM");
       },
       "D:\\IN.COM"},
      {"a tmpfs on a floppy",
       [&] {
         infected(ram("/F", "/dev/fd0"), "FLOPPY.COM");
         infected(ram("/F"), "IN.COM");
       },
       "D:\\IN.COM"},
      {"a floppy on a tmpfs",
       [&] {
         infected(ram("/F"), "HIDDEN.COM");
         infected(ram("/F", "/dev/fd0"), "FLOPPY.COM");
       },
       ""},
      {"a tmpfs bound whole at a second point",
       [&] {
         fs::path first = ram("/R");
         infected(first, "IN.COM");
         fs::create_directories(root / "S");
         ASSERT_EQ(::mount(first.c_str(), (root / "S").c_str(), nullptr, MS_BIND, nullptr), 0);
         mounted.push_back(root / "S");
       },
       "D:\\IN.COM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.mount();
    test::run_result r = w.run({"/P", "/F", "/A"}, root, {"NIMB_DRIVES", "LD_LIBRARY_PATH=/libs"});
    unmount_case();
    EXPECT_EQ(r.out, banner + "C:\\ROOT.COM" + found + (c.out.empty() ? "" : c.out + found)) << r.err;
    EXPECT_EQ(r.status, 1);
  }
}

TEST(DriveTable, FindDriveTakesEitherCase) {
  test::world w;
  dos::set_drive_table({{'D', w.drive('D').string(), "hd"}});
  ASSERT_NE(dos::find_drive('d'), nullptr);
  EXPECT_EQ(dos::find_drive('d'), dos::find_drive('D'));
  EXPECT_EQ(dos::find_drive('C'), nullptr);
}

}  // namespace
