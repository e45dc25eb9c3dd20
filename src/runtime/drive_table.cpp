#include "runtime/drive_table.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/host_mounts.h"

namespace dos {

namespace {

std::vector<drive> g_drives;
unsigned g_generation = 0;

// The roots' identities, and the table they were taken from.
std::vector<file_id> g_root_ids;
unsigned g_root_ids_generation = ~0u;

const char* const known_types[] = {"hd",  "fd",    "cdrom", "net", "subst", "join",
                                   "ram", "dblsp", "stac",  "jam", "???"};

bool is_known_type(std::string_view type) {
  return std::any_of(std::begin(known_types), std::end(known_types),
                     [&](const char* t) { return type == t; });
}

void sort_by_letter(std::vector<drive>& drives) {
  std::sort(drives.begin(), drives.end(),
            [](const drive& a, const drive& b) { return a.letter < b.letter; });
}

// Network file systems, FUSE clients of network storage among them: their
// server may be slow or gone.
// A FUSE file system lets in only the user who mounted it, root included,
// unless it was mounted allow_other: for everyone else it cannot be seen.
// Told from the table alone, since its server may be slow or gone.
bool is_closed_to_us(const host_mount& m) {
  if (m.type != "fuse" && m.type != "fuseblk" && m.type.rfind("fuse.", 0) != 0) return false;
  std::string_view options = m.options;
  bool allow_other = false;
  long owner = -1;
  while (!options.empty()) {
    std::string_view option = options.substr(0, options.find(','));
    options.remove_prefix(std::min(options.size(), option.size() + 1));
    if (option == "allow_other") allow_other = true;
    if (option.rfind("user_id=", 0) == 0) owner = std::strtol(std::string(option.substr(8)).c_str(), nullptr, 10);
  }
  return !allow_other && owner >= 0 && static_cast<uid_t>(owner) != ::geteuid();
}

bool is_network_fs(std::string_view fs) {
  static const char* const net[] = {
      "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "ncp", "afs", "coda", "ceph", "glusterfs", "9p",
      "lustre", "beegfs", "gpfs", "orangefs", "pvfs2", "davfs", "sshfs",
      // Through FUSE, named after the client.
      "fuse.sshfs", "fuse.davfs", "fuse.rclone", "fuse.s3fs", "fuse.glusterfs", "fuse.ceph-fuse",
      "fuse.gvfsd-fuse", "fuse.gvfs-fuse-daemon", "fuse.curlftpfs", "fuse.gcsfuse", "fuse.goofys",
      "fuse.blobfuse", "fuse.blobfuse2", "fuse.juicefs", "fuse.mountpoint-s3", "fuse.smbnetfs"};
  return std::any_of(std::begin(net), std::end(net), [&](const char* n) { return fs == n; });
}

bool is_optical_fs(std::string_view fs) { return fs == "iso9660" || fs == "udf"; }

// A RAM disk: where dropped files live (/tmp, /dev/shm).
bool is_ram_fs(std::string_view fs) { return fs == "tmpfs" || fs == "ramfs"; }

// /proc and /sys hold the kernel's own entries, whatever is mounted there.
bool is_kernel_tree(std::string_view point) {
  return is_at_or_below(point, "/proc") || is_at_or_below(point, "/sys");
}

// The directory a mount shows, within its volume: a btrfs subvolume mounted
// whole is a drive of its own, and only what lies below it a subdirectory.
std::string root_in_volume(const host_mount& m) {
  if (m.type != "btrfs") return m.root;
  size_t at = m.options.find("subvol=");
  if (at == std::string::npos) return m.root;
  std::string_view subvol = std::string_view(m.options).substr(at + 7);
  subvol = subvol.substr(0, subvol.find(','));
  if (subvol == "/" || !is_at_or_below(m.root, subvol)) return m.root;
  return m.root.size() == subvol.size() ? "/" : m.root.substr(subvol.size());
}

}  // namespace

bool is_at_or_below(std::string_view path, std::string_view dir) {
  if (dir == "/") return !path.empty() && path[0] == '/';
  return path.substr(0, dir.size()) == dir && (path.size() == dir.size() || path[dir.size()] == '/');
}

bool is_pseudo_file_system(std::string_view type) {
  static const char* const pseudo[] = {
      "proc",      "sysfs",      "devtmpfs",   "devpts",  "cgroup",     "cgroup2",
      "debugfs",   "tracefs",    "securityfs", "bpf",     "pstore",     "efivarfs",
      "configfs",  "fusectl",    "mqueue",     "hugetlbfs", "autofs",   "binfmt_misc",
      "rpc_pipefs", "nsfs",      "selinuxfs",  "smackfs", "nfsd",
      "binder",    "rootfs",     "sockfs",     "pipefs",  "anon_inodefs", "cpuset"};
  return std::any_of(std::begin(pseudo), std::end(pseudo), [&](const char* p) { return type == p; });
}

std::optional<std::vector<drive>> parse_drive_spec(std::string_view spec, std::string& error) {
  std::vector<drive> drives;
  size_t start = 0;
  while (start <= spec.size()) {
    size_t end = spec.find(';', start);
    if (end == std::string_view::npos) end = spec.size();
    std::string_view entry = spec.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;

    auto bad = [&](const std::string& why) {
      error = "NIMB_DRIVES: bad entry \"" + std::string(entry) + "\": " + why;
      return std::nullopt;
    };
    if (entry.size() < 3 || entry[1] != '=' || !std::isalpha(static_cast<unsigned char>(entry[0])))
      return bad("expected LETTER=HOSTDIR[,TYPE]");
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(entry[0])));
    std::string_view rest = entry.substr(2);
    std::string_view dir = rest;
    std::string type = "hd";
    if (size_t comma = rest.rfind(','); comma != std::string_view::npos) {
      dir = rest.substr(0, comma);
      type = std::string(rest.substr(comma + 1));
      std::transform(type.begin(), type.end(), type.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (!is_known_type(type)) return bad("unknown drive type \"" + type + "\"");
    }
    if (dir.empty() || dir[0] != '/') return bad("the host directory must be an absolute path");
    char real[PATH_MAX];
    struct stat st;
    if (!::realpath(std::string(dir).c_str(), real) || ::stat(real, &st) != 0 ||
        !S_ISDIR(st.st_mode))
      return bad("no such host directory");
    if (std::any_of(drives.begin(), drives.end(), [&](const drive& d) { return d.letter == letter; }))
      return bad(std::string("drive ") + letter + ": is given twice");
    drives.push_back({letter, real, type});
  }
  if (drives.empty()) {
    error = "NIMB_DRIVES: no drive is given";
    return std::nullopt;
  }
  sort_by_letter(drives);
  return drives;
}

bool host_is_directory(const std::string& host_path) {
  struct stat st;
  return ::stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<drive> drives_from_mountinfo(std::string_view mountinfo,
                                         const std::function<bool(const std::string&)>& is_directory) {
  std::vector<host_mount> mounts = visible_mounts(parse_mountinfo(mountinfo));
  // The root is C:, whatever its place in the table: a file system it shows
  // again elsewhere is a view of C:.
  std::stable_partition(mounts.begin(), mounts.end(), [](const host_mount& m) { return m.point == "/"; });

  std::vector<drive> drives;
  char next_floppy = 'A';
  char next_letter = 'D';
  std::vector<std::string> taken;
  // The directory each drive's root is: device, and path within the file system.
  std::vector<std::pair<dev_t, std::string>> shown;
  for (const host_mount& m : mounts) {
    if (m.point != "/" && (is_pseudo_file_system(m.type) || is_kernel_tree(m.point) || is_closed_to_us(m))) continue;
    bool floppy = m.source.rfind("/dev/fd", 0) == 0;
    bool net = is_network_fs(m.type);
    bool ram = is_ram_fs(m.type);
    // ZFS names its pool, not a device, as the source.
    bool real = m.point == "/" || m.source.rfind("/dev/", 0) == 0 || m.type == "zfs" || net || ram;
    if (!real || std::find(taken.begin(), taken.end(), m.point) != taken.end()) continue;
    // Containers bind single files (/etc/hosts) from a disk; a drive root must
    // be a directory. Only such local binds are looked at: a status call on a
    // network mount could hang the start.
    std::string root = root_in_volume(m);
    if (root != "/" && !net && m.point != "/" && !is_directory(m.point)) continue;
    // A file system mounted twice, or bound whole elsewhere, shows one
    // directory at two points: the later is a view of the earlier drive's
    // files, as a substituted drive is, so that they are scanned once.
    std::pair<dev_t, std::string> directory{m.dev, m.root};
    bool again = std::find(shown.begin(), shown.end(), directory) != shown.end();
    std::string type = again                           ? "subst"
                       : net                           ? "net"
                       : is_optical_fs(m.type)         ? "cdrom"
                       : floppy                        ? "fd"
                       : root != "/" && m.point != "/" ? "subst"
                       : ram                           ? "ram"
                                                       : "hd";
    char letter;
    if (m.point == "/") {
      letter = 'C';
    } else if (floppy && !again && next_floppy <= 'B') {
      letter = next_floppy++;
    } else if (next_letter <= 'Z') {
      letter = next_letter++;
    } else {
      continue;
    }
    taken.push_back(m.point);
    shown.push_back(std::move(directory));
    drives.push_back({letter, m.point, type});
  }
  // The host's root is always there, even where the table does not list it (a
  // chroot): without it a program outside the other mounts would lie on no drive.
  if (std::find(taken.begin(), taken.end(), "/") == taken.end())
    drives.push_back({'C', "/", "hd"});
  sort_by_letter(drives);
  return drives;
}

std::optional<std::string> load_drive_table() {
  if (const char* spec = std::getenv("NIMB_DRIVES")) {
    std::string error;
    auto drives = parse_drive_spec(spec, error);
    if (!drives) return error;
    g_drives = std::move(*drives);
    ++g_generation;
    return std::nullopt;
  }
  g_drives = drives_from_mountinfo(read_mountinfo());
  ++g_generation;
  return std::nullopt;
}

void set_drive_table(std::vector<drive> drives) {
  sort_by_letter(drives);
  g_drives = std::move(drives);
  ++g_generation;
}

unsigned drive_table_generation() { return g_generation; }

const std::vector<drive>& drive_table() { return g_drives; }

bool is_drive_root(const file_id& dir) {
  if (g_root_ids_generation != g_generation) {
    g_root_ids.clear();
    for (const drive& d : g_drives)
      if (auto id = identify(AT_FDCWD, d.root.c_str(), 0)) g_root_ids.push_back(*id);
    g_root_ids_generation = g_generation;
  }
  return std::find(g_root_ids.begin(), g_root_ids.end(), dir) != g_root_ids.end();
}

const drive* find_drive(char letter) {
  char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (const drive& d : g_drives)
    if (d.letter == up) return &d;
  return nullptr;
}

}  // namespace dos
