/*
 * Builds a throwaway DOS-like world under a temporary host directory and runs the installed
 * program inside it with its output captured. A world keeps a map from drive letter to host
 * directory and drive type; drive() makes each directory on first use, and file(), install(),
 * options_file() and signatures() write through it. start() forks a child that points its standard
 * streams at files under root, sets the environment, optional chroot, resource limits, user and
 * tracing, and then execs the program from install(); finish() waits for that child, within a
 * deadline if one is set, and reads the files back. The free helpers stop a running program at
 * chosen moments through ptrace or /proc, build zip archives and sparse files, and take snapshots
 * of directory trees.
 */
#include "test_world.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <csignal>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "runtime/drive_table.h"

namespace test {

world::world() {
  // mkdtemp replaces the XXXXXX in place, so the template must be a writable array and not a
  // string literal.
  char templ[] = "/tmp/nimb-test-XXXXXX";
  if (!::mkdtemp(templ)) throw std::runtime_error("mkdtemp");
  root = templ;
  fs::permissions(root, fs::perms::all);  // runs as nobody must reach it
}

world::~world() {
  // Every call below takes this error code, so the destructor never throws, even when a test left
  // entries it cannot change.
  std::error_code ec;
  // Make everything removable again, then remove it.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root, ec);
}

// The type counts only on the first call for a letter; later calls return the stored directory and
// ignore their type. The host name is the lowercase letter: 'C' - 'A' + 'a' gives 'c', so C: lives
// in root/c.
fs::path world::drive(char letter, const std::string& type) {
  auto it = drives_.find(letter);
  if (it != drives_.end()) return it->second.first;
  fs::path dir = root / std::string(1, static_cast<char>(letter - 'A' + 'a'));
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::all);
  drives_[letter] = {dir, type};
  return dir;
}

fs::path world::file(char letter, const std::string& relative, const std::string& content) {
  // Any missing drive is made here as a hard disk, and an existing file is overwritten.
  fs::path path = drive(letter) / relative;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

fs::path world::install(const std::string& relative) {
  // Setting program here is what start() later execs, so a run needs install() first.
  program = drive('C') / relative;
  fs::create_directories(program.parent_path());
  fs::copy_file(NIMB_BINARY, program, fs::copy_options::overwrite_existing);
  return program;
}

void world::signatures(const fs::path& dir) {
  fs::create_directories(dir);
  // MD5 and size of clamav-testfiles' clam.exe, the program that every file of
  // that corpus carries.
  std::ofstream(dir / "nimbtest.hdb") << "aa15bcf478d165efd2065190eb473bcb:544:NIMB.Test.ClamExe\n";
  // Each byte becomes two lowercase hex digits, high nibble first: 'X' (0x58) gives "58".
  std::string hex;
  for (unsigned char c : eicar()) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  // The fields are the ClamAV body-signature layout: name, target type 0 (any file), offset *
  // (anywhere), then the hex bytes.
  std::ofstream(dir / "nimbtest.ndb") << "NIMB.Test.Eicar:0:*:" << hex << "\n";
}

void world::options_file(const std::vector<std::pair<std::string, int>>& changed) {
  // The defaults in their fixed output order; keys in `changed` that are not listed here are
  // dropped, and when a key repeats, the last pair wins.
  std::vector<std::pair<std::string, int>> all = {
      {"fast_detection", 0}, {"auto_save", 1},           {"detection_only", 0}, {"check_all_files", 1},
      {"anti_stealth", 1},   {"prompt_while_detect", 1}, {"create_report", 0},  {"create_backup", 0},
      {"disable_alarm", 0},  {"new_floppies", 0},        {"new_checksums", 0},  {"verify_integrity", 0},
      {"db_notemp", 0}};
  std::string text = "\n[options]\n";
  for (auto& [key, value] : all) {
    for (const auto& [k, v] : changed)
      if (k == key) value = v;
    text += key + " = " + std::to_string(value) + "\n";
  }
  file('C', "NIMB/nimb.ini", text);
}

// std::map iterates in ascending letter order, so two drives give e.g.
// "C=<root>/c,hd;D=<root>/d,floppy".
std::string world::drives_spec() const {
  std::string spec;
  for (const auto& [letter, d] : drives_) {
    if (!spec.empty()) spec += ';';
    spec += std::string(1, letter) + "=" + d.first.string() + "," + d.second;
  }
  return spec;
}

void world::use_drives(const fs::path& cwd) const {
  std::vector<dos::drive> table;
  // canonical resolves any symlinks in the temporary path, so the table holds real paths; it
  // throws if a directory has gone.
  for (const auto& [letter, d] : drives_) table.push_back({letter, fs::canonical(d.first).string(), d.second});
  // at('C') throws when the world has no C: drive and no cwd was given.
  fs::current_path(cwd.empty() ? drives_.at('C').first : cwd);
  // Replacing the table makes the runtime look at the current directory again.
  dos::set_drive_table(std::move(table));
}

run_result world::run(const std::vector<std::string>& args, const fs::path& cwd,
                      const std::vector<std::string>& env, bool as_user) const {
  return finish(start(args, cwd, env, as_user));
}

world::started world::start(const std::vector<std::string>& args, const fs::path& cwd,
                            const std::vector<std::string>& env, bool as_user) const {
  // Only a run that starts while another is unfinished gets a suffix: the first of two overlapping
  // runs writes ".stdout", the second ".stdout-1". A later run with none pending reuses ".stdout"
  // and truncates it.
  std::string suffix = running_++ ? "-" + std::to_string(started_) : "";
  ++started_;
  started run{0, (root / (".stdout" + suffix)).string(), (root / (".stderr" + suffix)).string()};
  pid_t pid = ::fork();
  if (pid == 0) {
    // From here on only the child runs; everything it changes stays out of the test process.
    int out = ::open(run.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The capture file is still created empty, so finish() reads "" while the program's own writes
    // fail as on a full disk.
    if (standard_output == output::full_disk) out = ::open("/dev/full", O_WRONLY);
    ::dup2(out, 1);
    int err = ::open(run.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    // Closing after the dup leaves descriptor 1 unused, so the program starts with no standard
    // output at all.
    if (standard_output == output::closed) ::close(1);
    ::setsid();  // no controlling terminal: the bell has nowhere to go
    ::setenv("NIMB_DRIVES", drives_spec().c_str(), 1);
    ::unsetenv("DOSDIR");
    ::setenv("TZ", "UTC", 1);
    // Applied after the fixed settings, so a test's entries can override or remove NIMB_DRIVES and
    // TZ.
    set_environment(env);
    // Worked out before the chroot, because the drive directories are host paths.
    std::string dir = cwd.empty() ? drives_.at('C').first.string() : cwd.string();
    std::string name = program.string();
    if (!new_root.empty()) {
      if (::chroot(new_root.c_str()) != 0) ::_exit(125);
      // Host paths are made relative to the new root: with new_root /tmp/x, /tmp/x/c becomes "/c".
      dir = ("/" / fs::path(dir).lexically_relative(new_root)).lexically_normal().string();
      name = ("/" / program.lexically_relative(new_root)).string();
    }
    // The exit codes tell setup failures apart in status: 125 for chroot, limits or tracing, 126
    // for the user switch, 127 for chdir or exec.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    // Left as a new process finds it: the program itself must keep a write past
    // a file size limit from killing it.
    ::signal(SIGXFSZ, SIG_DFL);
    if (file_size_limit >= 0) {
      // Soft and hard limits are the same, so the program cannot raise its own limit.
      rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    }
    if (as_user) {
      const passwd* nobody = ::getpwnam("nobody");
      // The group goes first, because once the user is nobody, setgid is no longer permitted.
      if (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(126);
    }
    std::vector<char*> argv;
    argv.push_back(name.data());
    // execv needs non-const char*, so the words are copied into mutable strings whose data() the
    // argv entries point to.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Last: the child itself needs memory up to here.
    if (address_space_limit >= 0) {
      rlimit limit{static_cast<rlim_t>(address_space_limit), static_cast<rlim_t>(address_space_limit)};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
    }
    // A traced child stops with SIGTRAP at execv, which stop_after_opening waits for before
    // anything else.
    if (traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(125);
    ::execv(name.c_str(), argv.data());
    ::_exit(127);
  }
  run.pid = pid;
  return run;
}

run_result world::finish(const started& run) const {
  // Decremented at once, so a run started after this one finishes can reuse the unsuffixed output
  // files.
  --running_;
  pid_t pid = run.pid;
  int status = 0;
  run_result r;
  if (time_limit > 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(time_limit);
    // Polls every 2 ms until the child ends or the deadline passes.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(-pid, SIGKILL);  // its process group, in case it started others
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        r.timed_out = true;
        break;
      }
      ::usleep(2000);
    }
  } else {
    ::waitpid(pid, &status, 0);
  }
  r.out = read_file(run.out_path);
  r.err = read_file(run.err_path);
  // A timeout reports SIGKILL as -9; a normal exit gives its code, e.g. 100.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return r;
}

// Only a root process drops to nobody; otherwise `check` runs as the current user. A failed fork
// or failed drop (exit 100) gives false.
bool as_nobody(const std::function<bool()>& check) {
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() == 0 && (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0))
      ::_exit(100);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void set_environment(const std::vector<std::string>& env) {
  for (const auto& e : env) {
    auto eq = e.find('=');
    if (eq == std::string::npos)
      ::unsetenv(e.c_str());
    else
      ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
}

// A missing or unreadable file gives an empty string, since nothing comes out of an unopened
// buffer.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool stop_after_opening(int pid, const std::string& prefix, int occurrence) {
  int status;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return false;  // at its exec
  // TRACESYSGOOD marks syscall stops as SIGTRAP|0x80, telling them from real signals; EXITKILL
  // kills the program if the test process dies.
  if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) return false;
  bool opening = false;
  int signal = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, signal) != 0) return false;
    signal = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return false;
    // Any other stop is a signal delivery, whose signal is passed back to the program on the next
    // PTRACE_SYSCALL.
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);  // the program's own, passed on
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) return false;
    // Each entry first clears the flag, so only an exit that directly follows a matching openat
    // entry counts; open and other calls are ignored.
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      opening = false;
      if (info.entry.nr != SYS_openat) continue;
      std::string name(prefix.size(), '\0');
      iovec local{name.data(), name.size()}, remote{reinterpret_cast<void*>(info.entry.args[1]), name.size()};
      // Only prefix.size() bytes of the path argument (args[1]) are read and compared, so "C.TMP"
      // matches a prefix "C."; a short read counts as no match.
      opening = ::process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(name.size()) &&
                name == prefix;
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && opening && !info.exit.is_error && --occurrence == 0) {
      return true;
    }
  }
}

bool private_mounts() {
  if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) return false;
  // Making "/" private recursively keeps later mounts from propagating back to the host's
  // namespace.
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

namespace {

// The state of a process as its /proc/PID/stat gives it: 'T' stopped, 'Z' ended
// but not yet waited for, 0 gone.
char process_state(int pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // rfind takes the last ')', since the command name may itself hold parentheses; the state is the
  // character two past it, e.g. 'S' in "12 (a) b) S ...". A missing file gives 0.
  size_t name_end = stat.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= stat.size() ? 0 : stat[name_end + 2];
}

// 'X' is a dead process and 'Z' a zombie; 0 is what process_state gives once /proc has no entry.
bool has_ended(char state) { return state == 0 || state == 'Z' || state == 'X'; }

}  // namespace

std::map<int, fs::path> held_files(int pid) {
  std::map<int, fs::path> held;
  std::error_code ec;
  // A missing process gives an empty map, and a descriptor closed between listing and readlink is
  // skipped.
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    fs::path target = fs::read_symlink(fd.path(), ec);
    if (!ec) held[std::stoi(fd.path().filename().string())] = target;
  }
  return held;
}

bool stop_when(int pid, const std::function<bool(const std::map<int, fs::path>&)>& ready, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Ends by returning false once the program has exited or the deadline passes.
  while (!has_ended(process_state(pid)) && std::chrono::steady_clock::now() < deadline) {
    if (ready(held_files(pid))) {
      if (::kill(pid, SIGSTOP) != 0) return false;
      // SIGSTOP takes effect asynchronously, so this spins until /proc reports 'T', giving up if
      // the program ends meanwhile.
      for (char state; (state = process_state(pid)) != 'T';) {
        if (has_ended(state)) return false;
        ::usleep(100);
      }
      // The files may have changed between the first check and the stop, so only a second yes
      // keeps it stopped.
      if (ready(held_files(pid))) return true;
      ::kill(pid, SIGCONT);
    }
    ::usleep(200);
  }
  return false;
}

bool stop_while_scanning(int pid, const fs::path& file, const fs::path& scratch, double seconds) {
  const fs::path wanted = fs::canonical(file);
  // The trailing slash keeps a sibling such as "<scratch>2/..." from matching; canonical throws if
  // either path does not exist.
  const std::string below = fs::canonical(scratch).string() + "/";
  return stop_when(
      pid,
      [&](const std::map<int, fs::path>& held) {
        bool holds_file = false, scanning = false;
        for (const auto& [fd, path] : held) {
          holds_file = holds_file || path == wanted;
          scanning = scanning || path.string().starts_with(below);
        }
        return holds_file && scanning;
      },
      seconds);
}

namespace {

void put16(std::string& out, unsigned value) {
  // Little-endian, low byte first, as zip stores every number.
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}

void put32(std::string& out, unsigned long value) {
  put16(out, static_cast<unsigned>(value & 0xffff));
  put16(out, static_cast<unsigned>((value >> 16) & 0xffff));
}

struct zip_member {
  std::string name;
  std::string data;  // as stored
  unsigned method;   // 0 stored, 8 deflated
  // crc and size describe the uncompressed content; the compressed size is data.size().
  unsigned long crc, size;
};

// A local header (`central` false) or a central directory entry.
void put_header(std::string& out, const zip_member& m, bool central, unsigned long offset) {
  // Field order follows the zip format; the central entry adds the made-by version, comment
  // length, disk, attributes and the local header's offset.
  put32(out, central ? 0x02014b50 : 0x04034b50);
  if (central) put16(out, 20);  // made by
  put16(out, 20);               // needed to extract
  put16(out, 0);                // flags
  put16(out, m.method);
  put16(out, 0);                // time
  put16(out, 0x21);             // date: 1980-01-01
  put32(out, m.crc);
  put32(out, m.data.size());
  put32(out, m.size);
  put16(out, static_cast<unsigned>(m.name.size()));
  put16(out, 0);  // extra field
  if (central) {
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, 0);  // external attributes
    put32(out, offset);
  }
  out += m.name;
}

}  // namespace

fs::path sparse_file(const fs::path& path, long long size, const std::string& tail) {
  fs::create_directories(path.parent_path());
  // Creates or truncates the file; resize_file then extends it with a hole that reads as zeros.
  std::ofstream(path, std::ios::binary);
  fs::resize_file(path, static_cast<std::uintmax_t>(size));
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(size - static_cast<long long>(tail.size()));
  out << tail;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
  return path;
}

std::string zip(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out, directory;
  for (const auto& [name, data] : members) {
    zip_member m{name, data, 0, ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())),
                 data.size()};
    // out.size() before the local header is written is that header's offset, which the central
    // entry records.
    put_header(directory, m, true, out.size());
    put_header(out, m, false, 0);
    out += data;
  }
  unsigned long offset = out.size();
  out += directory;
  // End-of-central-directory record: disk numbers 0, entry counts on this disk and in all,
  // directory size, then its offset.
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<unsigned>(members.size()));
  put16(out, static_cast<unsigned>(members.size()));
  put32(out, directory.size());
  put32(out, offset);
  put16(out, 0);  // comment
  return out;
}

std::string slow_zip(const std::string& last) {
  // One mebibyte of zeros deflated with a full flush stands alone, so the
  // member's data is that block repeated and a final empty block.
  const int members = 8, mebibytes = 1;
  std::string zeros(1 << 20, '\0');
  std::string block, tail;
  z_stream z{};
  // Window bits -15 give raw deflate without the zlib wrapper, as zip members need.
  if (::deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
  for (int flush : {Z_FULL_FLUSH, Z_FINISH}) {
    std::string& out = flush == Z_FULL_FLUSH ? block : tail;
    if (flush == Z_FULL_FLUSH) {
      z.next_in = reinterpret_cast<Bytef*>(zeros.data());
      z.avail_in = static_cast<uInt>(zeros.size());
    }
    char buffer[65536];
    // Output is drained while deflate fills the whole buffer; a buffer left partly empty means
    // nothing is pending.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      ::deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  }
  ::deflateEnd(&z);
  // The CRC of one uncompressed mebibyte; crc32_combine extends a member's CRC by one such block
  // per repetition.
  uLong block_crc = ::crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));

  std::vector<zip_member> list;
  for (int i = 0; i < members; ++i) {
    zip_member m{"ZERO" + std::to_string(i) + ".BIN", "", 8, ::crc32(0, nullptr, 0),
                 static_cast<unsigned long>(mebibytes) << 20};
    for (int k = 0; k < mebibytes; ++k) {
      m.data += block;
      m.crc = ::crc32_combine(m.crc, block_crc, static_cast<z_off_t>(zeros.size()));
    }
    m.data += tail;
    list.push_back(std::move(m));
  }
  // LAST.COM is stored uncompressed, after all the zero members.
  list.push_back({"LAST.COM", last, 0,
                  ::crc32(0, reinterpret_cast<const Bytef*>(last.data()), static_cast<uInt>(last.size())),
                  last.size()});

  std::string out;
  std::vector<unsigned long> offsets;
  for (const auto& m : list) {
    offsets.push_back(out.size());
    put_header(out, m, false, 0);
    out += m.data;
  }
  // The central directory starts where the last member's data ends.
  unsigned long directory = out.size();
  for (size_t i = 0; i < list.size(); ++i) put_header(out, list[i], true, offsets[i]);
  unsigned long directory_size = out.size() - directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<unsigned>(list.size()));
  put16(out, static_cast<unsigned>(list.size()));
  put32(out, directory_size);
  put32(out, directory);
  put16(out, 0);  // comment
  return out;
}

std::time_t utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // timegm reads the fields as UTC regardless of TZ and normalizes out-of-range values, e.g. day
  // 32 rolling into the next month.
  return ::timegm(&t);
}

std::string report_pattern(long checked, long found, long removed) {
  // Dots are escaped as "\\." and the date and time are "\\d" digit patterns, so only the counts
  // must match exactly.
  return "Nimbro Anti-Virus\\.\n"
         "Virus search report for date: \\d\\d/\\d\\d/\\d\\d, Time \\d\\d:\\d\\d:\\d\\d\\.\n\n\n"
         "Total boot sector viruses     FOUND:0\n"
         "Total boot sector viruses   REMOVED:0\n\n"
         "Total Files                 CHECKED:" + std::to_string(checked) + "\n"
         "Total File viruses            FOUND:" + std::to_string(found) + "\n"
         "Total File viruses          REMOVED:" + std::to_string(removed) + "\n\n"
         "END OF REPORT\\.\n\n";
}

std::string eicar() {
  return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
}

namespace {

void record_tree(const fs::path& dir, const fs::path& top, std::map<std::string, std::string>& state) {
  // Entries go in host listing order, but the map sorts its keys anyway.
  for (const std::string& name : listing_order(dir)) {
    fs::path path = dir / name;
    // Keys are relative to the top directory, e.g. "SUB/A.COM".
    std::string key = fs::path(path).lexically_relative(top).string();
    struct stat st;
    // lstat does not follow links, so a link is recorded with its target and never entered.
    if (::lstat(path.c_str(), &st) != 0) {
      state[key] = "unreadable";
    } else if (S_ISLNK(st.st_mode)) {
      state[key] = "link " + fs::read_symlink(path).string();
    } else if (S_ISDIR(st.st_mode)) {
      state[key] = "dir";
      record_tree(path, top, state);
    } else if (S_ISREG(st.st_mode)) {
      auto size = static_cast<unsigned long long>(st.st_size);
      // Files up to 1048576 bytes record size and content; larger ones record the size followed by
      // a space and nothing else.
      state[key] = "file " + std::to_string(size) + " " + (size <= (1u << 20) ? read_file(path) : "");
    } else {
      // Only the type bits are kept, so permission changes do not show.
      state[key] = "special " + std::to_string(st.st_mode & S_IFMT);
    }
  }
}

}  // namespace

std::map<std::string, std::string> tree_state(const fs::path& dir) {
  std::map<std::string, std::string> state;
  record_tree(dir, dir, state);
  return state;
}

std::vector<std::string> listing_order(const fs::path& dir) {
  std::vector<std::string> names;
  // An unreadable or missing directory gives an empty list; the order is readdir's, unsorted.
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

std::string file_listed_after(const fs::path& dir, const std::string& before, const std::string& content) {
  // Tries F0.COM to F199.COM, removing each candidate that does not list after `before`.
  for (int i = 0; i < 200; ++i) {
    std::string name = "F" + std::to_string(i) + ".COM";
    std::ofstream(dir / name, std::ios::binary) << content;
    auto order = listing_order(dir);
    // When `before` is not listed, its find is the end, which no listed name passes, so every try
    // fails and "" comes back.
    if (std::find(order.begin(), order.end(), name) > std::find(order.begin(), order.end(), before)) return name;
    fs::remove(dir / name);
  }
  return "";
}

}  // namespace test
