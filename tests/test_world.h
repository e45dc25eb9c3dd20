#pragma once
// A temporary DOS world for tests: drives on temporary host directories, the
// program installed as C:\NIMB\NIMB.EXE, and runs of it with captured output.

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace test {

namespace fs = std::filesystem;

struct run_result {
  std::string out;  ///< standard output
  int status;       ///< exit status, or -signal when killed
  std::string err;  ///< standard error (until the program points it elsewhere)
  bool timed_out = false;  ///< killed at the world's time limit
};

class world {
 public:
  world();
  ~world();
  world(const world&) = delete;
  world& operator=(const world&) = delete;

  /// The host directory of a drive letter, made on first use (type "hd").
  fs::path drive(char letter, const std::string& type = "hd");
  /// The host path of a DOS-like relative path on a drive ("NIMB/NIMB.EXE").
  fs::path host(char letter, const std::string& relative) { return drive(letter) / relative; }
  /// Writes a file (making its directories) and returns its host path.
  fs::path file(char letter, const std::string& relative, const std::string& content = "clean\n");
  /// Copies the program to C:\NIMB\NIMB.EXE (or another relative path).
  fs::path install(const std::string& relative = "NIMB/NIMB.EXE");
  /// The test signatures in a directory (".hdb" of clam.exe, ".ndb" of the test string).
  void signatures(const fs::path& dir);
  /// Writes C:\NIMB\nimb.ini with every default but the given key = value pairs.
  void options_file(const std::vector<std::pair<std::string, int>>& changed);
  /// The value of NIMB_DRIVES for this world.
  std::string drives_spec() const;
  /// For unit tests that call DOS services in the test process itself: moves the
  /// process into host directory `cwd` (default: C:\) and makes this world's
  /// drives the process's drive table.
  void use_drives(const fs::path& cwd = {}) const;

  /// Runs the installed program with the given words, from host directory
  /// `cwd` (default: C:\), with extra environment entries ("NAME=value";
  /// "NAME" alone removes a variable). `as_user` runs it as nobody.
  run_result run(const std::vector<std::string>& args, const fs::path& cwd = {},
                 const std::vector<std::string>& env = {}, bool as_user = false) const;

  /// A run started in the background: its process and the files that take its output.
  struct started {
    int pid;
    std::string out_path, err_path;
  };
  /// Starts a run as `run` does and returns at once; `finish` waits for it.
  started start(const std::vector<std::string>& args, const fs::path& cwd = {},
                const std::vector<std::string>& env = {}, bool as_user = false) const;
  /// Waits for a started run (killing it at the time limit) and gives its result.
  run_result finish(const started& run) const;

  /// RLIMIT_FSIZE of later runs in bytes (a full disk for every file the
  /// program writes, standard output included); negative for no limit.
  long long file_size_limit = -1;
  /// RLIMIT_AS of later runs in bytes, set as the program starts (memory runs
  /// out); negative for no limit. A limit too low to load the program gives 127.
  long long address_space_limit = -1;
  /// Later runs ask to be traced by the test (PTRACE_TRACEME): each stops at
  /// its exec, for the test to go on with ptrace.
  bool traced = false;
  /// Seconds a later run may take before it is killed (timed_out); 0 for no limit.
  int time_limit = 0;
  /// Where standard output of later runs goes: captured in run_result::out, a
  /// full disk (/dev/full), or a closed descriptor.
  enum class output { captured, full_disk, closed };
  output standard_output = output::captured;

  fs::path root;       ///< the temporary directory holding everything
  /// Later runs see this host directory as "/" (a chroot); the program, and the
  /// directory a run starts in, lie below it. Empty: the host's own root.
  fs::path new_root;
  fs::path program;    ///< host path of the installed program

 private:
  std::map<char, std::pair<fs::path, std::string>> drives_;
  // Runs started, and those not finished yet: overlapping runs need output files of their own.
  mutable int started_ = 0, running_ = 0;
};

/// Applies environment entries as a run takes them: "NAME=value" sets, "NAME"
/// alone removes.
void set_environment(const std::vector<std::string>& env);

/// The whole text of a host file ("" when missing).
std::string read_file(const fs::path& path);

/// Runs `check` in a child process as the unprivileged user nobody (root
/// reads every directory) and gives its answer; false when the child failed.
bool as_nobody(const std::function<bool()>& check);

/// Runs a traced program (started with world::traced) until it returns from
/// its `occurrence`-th successful open of a name that begins with `prefix`,
/// and leaves it stopped there; the caller detaches (PTRACE_DETACH). False
/// when it ended first.
bool stop_after_opening(int pid, const std::string& prefix, int occurrence = 1);

/// Moves the test process into a mount namespace of its own, private down
/// to "/", so that what a test mounts is seen by it and the programs it runs,
/// and goes when the process ends, however it ends. False when mounting is
/// not allowed here (not root, a sandbox without namespaces).
bool private_mounts();

/// The files the running program `pid` holds open, by descriptor, as its
/// /proc/PID/fd gives them.
std::map<int, fs::path> held_files(int pid);

/// Stops the program `pid` (SIGSTOP) at a point where `ready` holds for the
/// files it holds open: its own descriptors are polled, and `ready` is asked
/// again once it is stopped, since it ran on meanwhile; when that answer is
/// no, it goes on and the polling too. True once it is stopped there: the
/// caller acts and lets it go on (SIGCONT). False when it ends or `seconds`
/// pass first.
bool stop_when(int pid, const std::function<bool(const std::map<int, fs::path>&)>& ready, double seconds = 30);

/// Stops the program `pid` while it scans the host file `file`: it holds the
/// file and the scanning library holds a scratch file below `scratch` (its
/// TMPDIR), which it has only until the scan ends. Whatever the program does
/// after the scan, it has not begun. As stop_when.
bool stop_while_scanning(int pid, const fs::path& file, const fs::path& scratch, double seconds = 30);

/// A file of `size` bytes that takes no room on disk but for `tail`, its last
/// bytes; the rest reads as zeros. Returns its path.
fs::path sparse_file(const fs::path& path, long long size, const std::string& tail);

/// A zip archive of stored members, each a name and its content.
std::string zip(const std::vector<std::pair<std::string, std::string>>& members);

/// A zip archive of a few KiB whose scan takes a while (tens of milliseconds,
/// in scratch files of the library): deflated members of zero bytes, 8 MiB in
/// all, then a member "LAST.COM" holding `last`.
std::string slow_zip(const std::string& last);

/// A moment given in UTC.
std::time_t utc(int year, int month, int day, int hour, int minute, int second);

/// A pattern (std::regex) of one report as NIMB.RPT holds it, with any date.
std::string report_pattern(long checked, long found, long removed);

/// The standard antivirus test string.
std::string eicar();

/// Every entry below a host directory, links not followed: its relative path
/// mapped to its kind and, for files up to 1 MiB, size and content; for
/// larger files the size alone.
std::map<std::string, std::string> tree_state(const fs::path& dir);

/// The names of a directory's entries in the order the host lists them.
std::vector<std::string> listing_order(const fs::path& dir);

/// Writes a file into the host directory `dir` under a name that the host
/// lists after the entry `before`, and returns that name ("" when none was
/// found); a walk meets it after `before`.
std::string file_listed_after(const fs::path& dir, const std::string& before, const std::string& content = "clean\n");

}  // namespace test
