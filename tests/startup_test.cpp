// End-to-end: the real program started in a temporary DOS world.

#include "core/startup.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <clamav.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/options.h"
#include "runtime/files.h"
#include "test_world.h"

namespace {

namespace fs = std::filesystem;

// The first line of output for most runs; the rows with /V show that it is left out whenever
// version information is asked for, even together with /VIDEO, and the quarantine row with /V
// shows the same.
const std::string banner = "Nimbro Anti-Virus 0.2.1\n";

// Printed after the line "Illegal argument: ..." and compared byte for byte, so any change to the
// program's help text has to be made here as well.
const std::string usage_text =
    "\n"
    "Scan your computer for viruses.\n"
    "\n"
    "NIMB [drive:[path[\\file]]] [...] [options]\n"
    "\n"
    "/A     Scan all but floppy drives\n"
    "/C     Remove all of the viruses found (be cautious)\n"
    "/F     Do not display files as they are scanned (use with /N or /P\n"
    "/L     Scan all but network and floppy drives\n"
    "/LOG   Create or append to a logfile all of NIMB's activities\n"
    "/NLOG  Overwrite an existing logfile instead of appending to it\n"
    "/N     Display the contents of NIMB.TXT in place of regular interface\n"
    "/P     Use the command-line interface in place of the text interface\n"
    "/R     Create a report file in the root directory of the drive scanned\n"
    "/Q     Quarrantine found viruses and remove them\n"
    "/QC    Clean the quarrantine directory\n"
    "/S     Scan for, but don't remove any viruses (default)\n"
    "/V     Display version information\n"
    "/VIDEO Display a list of video and mouse related options\n"
    "\n";

// Printed for /VIDEO and for its short form /vi. The runs that print it end with status 100.
const std::string video_usage_text =
    "\n"
    "Video-related options.\n"
    "\n"
    "/25    Use 25 lines (default)\n"
    "/28    Use 28 lines (VGA only)\n"
    "/43    Use 43 lines (EGA or VGA only)\n"
    "/50    Use 50 lines (VGA only)\n"
    "/60    Use 60 lines (Video 7 display adapters only)\n"
    "/BW    Use a black and white color scheme\n"
    "/MONO  Use a monochromatic color scheme\n"
    "/LCD   Use an LCD color scheme\n"
    "/ANSI  Use ANSI.SYS to display video\n"
    "/BF    Use the BIOS to display video (slow)\n"
    "\n"
    "Mouse-related options.\n"
    "/IM    Do not use the mouse\n"
    "/LE    Exchange left and right mouse buttons\n"
    "\n";

// The program's version joined to the version string of the ClamAV library that cl_retver reports,
// so the expected text follows whichever libclamav the test is linked against.
std::string version_line() { return std::string("0.2.1-") + cl_retver() + "\n"; }

// An options file with the given thirteen values; `upper` spells the keys in
// capitals, which the reader accepts and the writer never produces.
std::string options_text(const std::string& values, bool upper = false) {
  // The leading blank line and the section header are part of what the program writes, since tests
  // compare whole files against this text.
  std::string text = "\n[options]\n";
  // One line per key, in the order of nimb::option_keys; `values` needs at least option_count
  // characters, one per key, taken by position. For example, the first character of
  // "0101110000000" gives the first key the value 0.
  for (int i = 0; i < nimb::option_count; ++i) {
    std::string key = nimb::option_keys[i];
    // The cast to unsigned char keeps std::toupper defined for bytes above 127.
    if (upper)
      for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Each line reads key, space, '=', space and a single character.
    text += key + " = " + values[static_cast<size_t>(i)] + "\n";
  }
  return text;
}

// What a fresh run writes when there is no options file; the Auto Save test uses the same string
// as its "Auto Save on" row.
const std::string default_options = "0101110000000";

// The result of launch: both captured streams and how the child ended.
struct outcome {
  std::string out;
  std::string err;
  // The exit code when the child exited, or the negative signal number when a signal killed it (-9
  // for SIGKILL).
  int status;
};

// Starts `exe` with the whole argument vector given (word 0 included), from
// C:\ unless `cwd` says otherwise, keeping standard error apart.
outcome launch(test::world& w, const fs::path& exe, const std::vector<std::string>& argv,
               const std::vector<std::string>& env = {}, fs::path cwd = {}) {
  // An empty cwd means the host directory of drive C:, so relative targets resolve against C:\.
  if (cwd.empty()) cwd = w.drive('C');
  // The capture files sit directly under the world's root and start with '.', so snapshot skips
  // them and they never count as a change.
  std::string out_path = (w.root / ".launch-out").string();
  std::string err_path = (w.root / ".launch-err").string();
  // Built in the parent, so the child only passes the finished string on.
  std::string spec = w.drives_spec();
  // The child below sets up its streams and environment and then replaces itself; the parent
  // waits.
  pid_t pid = ::fork();
  // Standard input comes from /dev/null and setsid starts a new session, which leaves the child
  // without a controlling terminal. DOSDIR is removed and TZ is set so that outside settings
  // cannot change the run.
  if (pid == 0) {
    ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    ::dup2(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    ::dup2(::open("/dev/null", O_RDWR), 0);
    ::setsid();
    ::setenv("NIMB_DRIVES", spec.c_str(), 1);
    ::unsetenv("DOSDIR");
    ::setenv("TZ", "UTC", 1);
    // The extra entries are applied after the defaults, so an entry such as NIMB_DRIVES=...
    // replaces the drive table set just above.
    for (const auto& e : env) {
      auto eq = e.find('=');
      ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    // 127 marks a child that never reached the program. The same code follows a failed execv.
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    // execv needs non-const char pointers, so it is given a local copy of the words; data() on a
    // non-const string returns char*.
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (auto& a : copy) args.push_back(a.data());
    // The closing null entry. With an empty argv the program starts with no words at all, not even
    // word 0.
    args.push_back(nullptr);
    ::execv(exe.c_str(), args.data());
    ::_exit(127);
  }
  // Blocks until the child is done, so the capture files are complete when they are read.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives the negative signal number, which tests tell apart from any
  // exit code.
  return {test::read_file(out_path), test::read_file(err_path),
          WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status)};
}

// Every entry below the world's root (our own captures left out), with each
// file's content and time of change, so that any write shows.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Keyed by relative path, so two snapshots compare entry by entry no matter what order the
  // directory walk took.
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string relative = fs::relative(e.path(), root).string();
    // Only top-level names that start with '.' are skipped, which covers the launch capture files.
    // A nested path starts with its first directory's name.
    if (relative[0] == '.') continue;
    std::string& value = entries[relative];
    // lstat records a symbolic link itself and not its target. The mode and the change time to the
    // nanosecond catch a rewrite even when the content is the same.
    struct stat st;
    ::lstat(e.path().c_str(), &st);
    value = std::to_string(st.st_mode) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec);
    // The content of NIMB.EXE is left out, but its mode and time are still compared.
    if (e.is_regular_file() && e.path().filename() != "NIMB.EXE") {
      value += ':';
      value += test::read_file(e.path());
    }
  }
  return entries;
}

// Sets one user attribute on a temporary file to learn whether the world's filesystem keeps
// extended attributes. The hidden-attribute check only runs where it does.
bool keeps_xattrs(test::world& w) {
  std::string probe = w.file('C', "xattr-probe").string();
  bool ok = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  fs::remove(probe);
  return ok;
}

// A world with the program installed and the test signatures in C:\lib, the
// last place the database search looks, for runs from C:\.
void install_with_signatures(test::world& w) {
  // The plain installation, to which the signature database below is added.
  w.install();
  w.signatures(w.host('C', "lib"));
}

// Each row starts with a bad switch or contains one. Usage must come before any file is made, even
// when /V, /VIDEO or /QC comes first.
TEST(Startup, AnIllegalSwitchPrintsUsageBeforeAnythingElse) {
  test::world w;
  w.install();
  // `shown` is the rest of the word from the bad switch on: in "/C/X/R" the /C is taken and "/X/R"
  // is reported. "/LOGS" does not count as /LOG.
  struct row {
    std::vector<std::string> args;
    std::string shown;
  } rows[] = {
      {{"/X"}, "/X"},
      {{"/VIDEO", "/X"}, "/X"},
      {{"/X", "/VIDEO"}, "/X"},
      {{"/V", "/X"}, "/X"},
      {{"/C/X/R"}, "/X/R"},
      {{"C:\\", "/P", "/X/C", "/LOG"}, "/X/C"},
      {{"/QC", "/LOGS"}, "/LOGS"},
  };
  // One snapshot for all rows, so every row must leave the tree exactly as it was, with no log and
  // no quarantine.
  auto before = snapshot(w.root);
  for (const auto& r : rows) {
    test::run_result result = w.run(r.args);
    // Status 2 goes with the usage text for every row.
    EXPECT_EQ(result.out, "Illegal argument: " + r.shown + "\n" + usage_text) << r.args[0];
    EXPECT_EQ(result.status, 2) << r.args[0];
    EXPECT_EQ(snapshot(w.root), before) << r.args[0];
  }
  EXPECT_FALSE(fs::exists(w.host('C', "NIMB/nimb.ini")));
  EXPECT_FALSE(fs::exists(w.host('C', "NIMB/nimb.000")));
}

// /VIDEO wins over the targets, /P and /LOG and ends the run with status 100. The banner is
// printed only when /V is absent.
TEST(Startup, VideoPrintsItsTextAndTouchesNothing) {
  test::world w;
  w.install();
  struct row {
    std::vector<std::string> args;
    std::string out;
  } rows[] = {
      {{"/VIDEO"}, banner + video_usage_text},
      {{"/vi"}, banner + video_usage_text},
      {{"/V", "/VIDEO"}, video_usage_text},
      {{"/VIDEO/V"}, video_usage_text},
      {{"C:\\missing", "/P", "/VIDEO", "/LOG"}, banner + video_usage_text},
  };
  // Taken once, so no row may create, write or touch any file.
  auto before = snapshot(w.root);
  for (const auto& r : rows) {
    test::run_result result = w.run(r.args);
    EXPECT_EQ(result.out, r.out) << r.args[0];
    EXPECT_EQ(result.status, 100) << r.args[0];
    EXPECT_EQ(snapshot(w.root), before) << r.args[0];
  }
}

// Even a run that only prints the version makes the quarantine directory and writes the options
// file.
TEST(Startup, VersionStillMakesTheQuarantineAndTheOptionsFile) {
  test::world w;
  w.install();
  test::run_result result = w.run({"/V"});
  EXPECT_EQ(result.out, version_line());
  EXPECT_EQ(result.status, 0);

  // Made next to the program under its own spelling of the directory.
  fs::path quarantine = w.host('C', "NIMB/nimb.000");
  // The quarantine must be a directory that only its owner can use. The 07777 mask keeps the
  // setuid, setgid and sticky bits in the check.
  ASSERT_TRUE(fs::is_directory(quarantine));
  struct stat st;
  ASSERT_EQ(::stat(quarantine.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // The hidden attribute is checked only where the filesystem kept the probe's attribute.
  if (keeps_xattrs(w)) {
    EXPECT_TRUE(dos::has_hidden_attribute(quarantine.c_str()));
  }
  // A new options file has lowercase keys and the default values, in the writer's exact layout.
  EXPECT_EQ(test::read_file(w.host('C', "NIMB/nimb.ini")), options_text(default_options));
  // Exactly three entries, so nothing else, such as a log, is made by /V.
  EXPECT_EQ(test::listing_order(w.host('C', "NIMB")).size(), 3u);  // NIMB.EXE, nimb.000, nimb.ini
  // Everything goes into the existing NIMB directory; no second directory is made on C: under
  // another spelling.
  EXPECT_FALSE(fs::exists(w.host('C', "nimb")));
}

// An existing quarantine (mode 0750, holding a file) keeps its content, its mode and the absence
// of the hidden attribute, with /QC before or after /V.
TEST(Startup, AnExistingQuarantineIsLeftAsItIsAndVersionEmptiesNothing) {
  test::world w;
  w.install();
  fs::path quarantine = w.file('C', "NIMB/nimb.000/kept.com", "x").parent_path();
  fs::permissions(quarantine, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  for (const auto& args : {std::vector<std::string>{"/V", "/QC"}, std::vector<std::string>{"/QC", "/V"}}) {
    test::run_result result = w.run(args);
    EXPECT_EQ(result.out, version_line());
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(fs::exists(quarantine / "kept.com"));
    EXPECT_FALSE(dos::has_hidden_attribute(quarantine.c_str()));
    EXPECT_EQ(fs::status(quarantine).permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
}

// The file is written with capital keys. A rewrite gives lowercase keys, so options_text(values,
// !rewritten) is the expected content in both rows.
TEST(Startup, AutoSaveRewritesTheOptionsAfterTheAction) {
  struct row {
    std::string values;
    bool rewritten;
  } rows[] = {
      {"0101110000000", true},   // Auto Save on
      {"1010001111111", false},  // Auto Save off
  };
  for (const auto& r : rows) {
    test::world w;
    w.install();
    fs::path ini = w.file('C', "NIMB/NIMB.INI", options_text(r.values, true));
    test::run_result result = w.run({"/V"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(test::read_file(ini), options_text(r.values, !r.rewritten)) << r.values;
    // The options file is found under its capital spelling, and no second, lowercase file appears.
    EXPECT_FALSE(fs::exists(w.host('C', "NIMB/nimb.ini"))) << r.values;
  }
}

// /V alone and /LOG keep the earlier log text; /NLOG empties the log.
TEST(Startup, LogSwitchesAppendOrEmptyTheLog) {
  struct row {
    std::vector<std::string> args;
    std::string log;
  } rows[] = {
      {{"/V"}, "old\n"},
      {{"/V", "/LOG"}, "old\n"},
      {{"/V", "/NLOG"}, ""},
  };
  for (const auto& r : rows) {
    test::world w;
    w.install();
    fs::path log = w.file('C', "NIMB/nimb.log", "old\n");
    EXPECT_EQ(w.run(r.args).status, 0);
    EXPECT_EQ(test::read_file(log), r.log) << r.args.back();
  }
}

// Word 0 is never read as a switch, and the program's files are named after the real executable,
// not after word 0. A word 0 of "/QC", for example, empties nothing.
TEST(Startup, WordZeroIsNeverASwitchAndNamesComeFromTheExecutable) {
  test::world w;
  w.install();
  for (const char* word0 : {"/VIDEO", "/X", "/QC", "/elsewhere/OTHER.EXE"}) {
    outcome o = launch(w, w.program, {word0, "/V"});
    EXPECT_EQ(o.out, version_line()) << word0;
    EXPECT_EQ(o.status, 0) << word0;
  }
  EXPECT_TRUE(fs::exists(w.host('C', "NIMB/nimb.ini")));
  EXPECT_TRUE(fs::is_directory(w.host('C', "NIMB/nimb.000")));
  // Even with no word at all.
  outcome o = launch(w, w.program, {});
  EXPECT_EQ(o.out.substr(0, banner.size()), banner);
  EXPECT_GE(o.status, 0);
}

// The case with no arguments and the case of a target with /A end the same way.
TEST(Startup, WithoutAnActionSwitchOrATerminalNothingClaimsSuccess) {
  // The full-screen interface needs a terminal; a run without one says so,
  // on the standard error it was started with (not the log).
  test::world w;
  w.install();
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"C:\\", "/A"}}) {
    test::run_result result = w.run(args);
    EXPECT_EQ(result.out, banner);
    EXPECT_EQ(result.err, "The full-screen interface needs a terminal; use /P for a command-line scan.\n");
    EXPECT_EQ(result.status, 2);
  }
}

// A word that starts with '-' is a target, whether it comes before or after /P. A missing file
// gives status 2, and an existing one is scanned.
TEST(Startup, DashIsNoSwitchCharacter) {
  test::world w;
  install_with_signatures(w);
  test::run_result missing = w.run({"/P", "-P"});
  EXPECT_EQ(missing.out, banner + "Scanning -P: Virus scanning error: Can't open file or directory\n");
  EXPECT_EQ(missing.status, 2);

  w.file('C', "-P", "clean\n");
  test::run_result present = w.run({"-P", "/P"});
  EXPECT_EQ(present.out, banner + "Scanning -P: Clean\n");
  EXPECT_EQ(present.status, 0);
}

// Only the last path component counts, after '\', '/' or a drive's ':'. It is cut at ".exe", even
// when more follows as in "nimb.exe.bak", and the extension is added; a name without ".exe" just
// gets it appended.
TEST(Startup, DerivedNamesComeFromTheProgramsOwnName) {
  const struct {
    const char* program;
    const char* options;
  } cases[] = {
      {"c:\\nimb\\nimb.exe", "c:\\nimb\\nimb.ini"},
      {"c:\\nimb\\nimb.exe.bak", "c:\\nimb\\nimb.ini"},
      {"c:\\bin\\nimb", "c:\\bin\\nimb.ini"},
      {"c:\\app.exe.d\\nimb", "c:\\app.exe.d\\nimb.ini"},
      {"c:\\my.exercises\\nimb", "c:\\my.exercises\\nimb.ini"},
      {"c:\\tools.exec/nimb.exe", "c:\\tools.exec/nimb.ini"},
      {"c:nimb.exe", "c:nimb.ini"},
  };
  for (const auto& c : cases) EXPECT_EQ(nimb::derived_name(c.program, ".ini"), c.options) << c.program;
}

TEST(Startup, AnExeInADirectoryNamePutsNoFileAboveIt) {
  const struct {
    const char* program;
    const char* above;  // the names a ".exe" in the directory name once gave
  } cases[] = {{"APP.EXE.D/NIMB", "app"}, {"TOOLS.EXE/NIMB.EXE", "tools"}};
  for (const auto& c : cases) {
    test::world w;
    w.install(c.program);
    fs::path dir = w.program.parent_path();
    fs::path thesis = w.file('C', std::string(c.above) + ".000/thesis.txt", "my thesis\n");
    test::run_result result = w.run({"/QC", "/LOG"});
    EXPECT_EQ(result.out, banner) << c.program;
    EXPECT_EQ(result.status, 0) << c.program;
    EXPECT_EQ(test::read_file(thesis), "my thesis\n") << c.program;
    auto names = test::listing_order(w.drive('C'));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{dir.filename().string(), std::string(c.above) + ".000"}))
        << c.program;
    EXPECT_TRUE(fs::is_regular_file(dir / "nimb.ini")) << c.program;
    EXPECT_TRUE(fs::is_directory(dir / "nimb.000")) << c.program;
    EXPECT_TRUE(fs::is_regular_file(dir / "nimb.log")) << c.program;
  }
}

// Files that already exist under another case spelling are used: NIMB.INI stays as written because
// Auto Save is off, and Nimb.000 stays the quarantine.
TEST(Startup, DerivedNamesFindCaseVariantsOfExistingFiles) {
  test::world w;
  w.install("TOOLS.EXE/NIMB.EXE");
  std::string options = options_text("1010001111111", true);  // Auto Save off
  fs::path ini = w.file('C', "TOOLS.EXE/NIMB.INI", options);
  fs::create_directories(w.host('C', "TOOLS.EXE/Nimb.000"));
  EXPECT_EQ(w.run({"/V"}).status, 0);
  EXPECT_EQ(test::read_file(ini), options);
  auto names = test::listing_order(w.host('C', "TOOLS.EXE"));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"NIMB.EXE", "NIMB.INI", "Nimb.000"}));
}

TEST(Startup, AProgramWithoutExeAppendsTheExtensions) {
  test::world w;
  w.install("BIN/nimb");
  test::run_result result = w.run({"/V", "/LOG"});
  EXPECT_EQ(result.out, version_line());
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(fs::is_regular_file(w.host('C', "BIN/nimb.ini")));
  EXPECT_TRUE(fs::is_directory(w.host('C', "BIN/nimb.000")));
  EXPECT_TRUE(fs::is_regular_file(w.host('C', "BIN/nimb.log")));
}

// A plain file holding the quarantine's name, in any case spelling, ends the run with status 2 and
// is left as it was. With /V the message comes without the banner.
TEST(Startup, AQuarantineNameTakenByAFileEndsTheRun) {
  const std::string message = "Coult not open or create quarantine directory: c:\\nimb\\nimb.000.\n";
  struct row {
    std::string name;
    std::vector<std::string> args;
    std::string out;
  } rows[] = {
      {"nimb.000", {"/P"}, banner + message},
      {"NIMB.000", {"/P"}, banner + message},
      {"nimb.000", {"/V"}, message},
      {"Nimb.000", {"/QC"}, banner + message},
  };
  for (const auto& r : rows) {
    test::world w;
    w.install();
    fs::path plain = w.file('C', "NIMB/" + r.name, "data that must stay\n");
    test::run_result result = w.run(r.args);
    EXPECT_EQ(result.out, r.out) << r.name << " " << r.args[0];
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(test::read_file(plain), "data that must stay\n");
    // The program and the plain file only, so the run stopped before writing the options file.
    EXPECT_EQ(test::listing_order(w.host('C', "NIMB")).size(), 2u);  // no options file either
  }
}

// Run as an unprivileged user, the program cannot create its quarantine and stops with status 2.
TEST(Startup, AQuarantineThatCannotBeMadeEndsTheRun) {
  test::world w;
  w.install();  // C:\NIMB belongs to root; nobody may not write there
  test::run_result result = w.run({"/P"}, {}, {}, /*as_user=*/true);
  EXPECT_EQ(result.out, banner + "Coult not open or create quarantine directory: c:\\nimb\\nimb.000.\n");
  EXPECT_EQ(result.status, 2);
  // Nothing beyond the program itself is left in C:\NIMB.
  EXPECT_EQ(test::listing_order(w.host('C', "NIMB")), std::vector<std::string>{"NIMB.EXE"});
}

// The drive kinds subst, fd, FD and join are all left out by /A and by /L, so each switch finds
// nothing and the run stops before writing any file.
TEST(Startup, NoMatchingDrivesEndsTheRunBeforeAnyFile) {
  test::world w;
  w.drive('C', "subst");
  w.drive('A', "fd");
  w.drive('B', "FD");
  w.drive('J', "join");
  w.install();
  auto before = snapshot(w.root);
  for (const char* sw : {"/A", "/L", "/A/L", "/P/A"}) {
    test::run_result result = w.run({sw});
    EXPECT_EQ(result.out, banner + "No matching drives to scan.\n") << sw;
    EXPECT_EQ(result.status, 2) << sw;
    EXPECT_EQ(snapshot(w.root), before) << sw;
  }
}

// Switches pick drives only when no target is named: /A takes C and E, /L takes only C, and with
// both the narrower /L wins. Named roots are scanned even on drive kinds that /A and /L leave out.
TEST(Startup, DriveListTargetsFollowTheSwitchesUnlessTargetsAreGiven) {
  test::world w;
  w.drive('A', "fd");
  w.drive('C', "hd");
  w.drive('E', "net");
  w.drive('F', "subst");
  install_with_signatures(w);
  struct row {
    std::vector<std::string> args;
    std::string reported;  // the drives that got a report
  } rows[] = {
      {{"/A"}, "CE"},
      {{"/L"}, "C"},
      {{"/L", "/A"}, "C"},
      {{"A:\\", "/A"}, "A"},
      {{"f:/", "/L", "A:\\"}, "AF"},
  };
  for (const auto& r : rows) {
    std::vector<std::string> args = r.args;
    // /R leaves NIMB.RPT at the root of each scanned drive, which is how the drives are counted.
    args.insert(args.end(), {"/P", "/F", "/R"});
    test::run_result result = w.run(args);
    EXPECT_EQ(result.out, banner) << args[0];
    EXPECT_EQ(result.status, 0) << args[0];
    std::string reported;
    for (char letter : std::string("ACEF"))
      if (fs::exists(w.host(letter, "NIMB.RPT"))) {
        reported += letter;
        // The report is removed so the next row starts without it.
        fs::remove(w.host(letter, "NIMB.RPT"));
      }
    EXPECT_EQ(reported, r.reported) << args[0];
  }
}

// The infected x sits right above C:'s host directory. ".." at a root stays at the root, so each
// target is C:\x, which is clean.
TEST(Startup, DotDotNeverLeavesTheDrive) {
  test::world w;
  install_with_signatures(w);
  w.file('C', "x", "clean\n");
  std::ofstream(w.root / "x") << test::eicar();  // right above C:'s root
  test::run_result result = w.run({"/P", "C:\\..\\x", "c:/../../x", "\\..\\..\\..\\x"});
  // Targets are shown with a capital drive letter and backslashes, and every ".." is kept as
  // typed.
  EXPECT_EQ(result.out, banner +
                            "Scanning C:\\..\\x: Clean\n"
                            "Scanning C:\\..\\..\\x: Clean\n"
                            "Scanning \\..\\..\\..\\x: Clean\n");
  EXPECT_EQ(result.status, 0);
}

// Bad NIMB_DRIVES tables: a relative host path, an entry with an extra field after a comma, ':' in
// place of '=', and the same letter twice. Each stops the run with status 2 before any output or
// file.
TEST(Startup, AMalformedDriveTableStopsWithAMessageNamingTheEntry) {
  test::world w;
  w.install();
  std::string c = w.drive('C').string();
  struct row {
    std::string spec;
    std::string entry;
  } rows[] = {
      {"C=" + c + ";D=relative", "D=relative"},
      {"C=" + c + ",floppy", "C=" + c + ",floppy"},
      {"C:" + c, "C:" + c},
      {"C=" + c + ";C=" + c, "C=" + c},
  };
  for (const auto& r : rows) {
    outcome o = launch(w, w.program, {"NIMB", "/V"}, {"NIMB_DRIVES=" + r.spec});
    EXPECT_EQ(o.out, "") << r.spec;
    // The offending entry appears in double quotes on standard error; for the repeated letter that
    // is the second, identical entry.
    EXPECT_NE(o.err.find("\"" + r.entry + "\""), std::string::npos) << o.err;
    EXPECT_EQ(o.status, 2) << r.spec;
  }
  EXPECT_FALSE(fs::exists(w.host('C', "NIMB/nimb.ini")));
}

// A program outside every drive in the table stops at once, and its directory gains nothing.
TEST(Startup, AProgramOnNoDriveStopsWithAMessage) {
  test::world w;
  w.drive('C');
  fs::path outside = w.root / "elsewhere" / "NIMB.EXE";
  fs::create_directories(outside.parent_path());
  fs::copy_file(NIMB_BINARY, outside);
  outcome o = launch(w, outside, {"NIMB", "/V"});
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("no drive"), std::string::npos) << o.err;
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(test::listing_order(outside.parent_path()), std::vector<std::string>{"NIMB.EXE"});
}

// The program's own files as FIFOs, directly or through a link: each run goes
// on as when the file cannot be opened (defaults, no log, no text), and never
// waits for a FIFO's other end.
TEST(Startup, OwnFilesThatAreFifosAreNeverWaitedOn) {
  // Each row puts a FIFO where one of the program's files is expected, directly or through a
  // symbolic link that points out of C:\NIMB.
  struct row {
    const char* name;  // in C:\NIMB
    bool through_link;
    std::vector<std::string> args;
  } rows[] = {
      {"nimb.ini", false, {"/P", "C:\\T"}},
      {"nimb.log", false, {"/P", "/LOG", "C:\\T"}},
      {"nimb.log", true, {"/P", "/NLOG", "C:\\T"}},
      {"nimb.txt", false, {"/N", "C:\\T"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.name) + (r.through_link ? " through a link" : ""));
    test::world w;
    install_with_signatures(w);
    w.file('C', "T/A.TXT");
    // A run that blocked on the FIFO would reach the world's time limit and report timed_out.
    w.time_limit = 10;
    fs::path name = w.host('C', std::string("NIMB/") + r.name);
    fs::path fifo = r.through_link ? w.root / "fifo" : name;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    if (r.through_link) fs::create_symlink(fifo, name);

    test::run_result result = w.run(r.args);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.out, banner + "Scanning C:\\T\\A.TXT: Clean\n");
    EXPECT_EQ(result.status, 0);
    // The FIFO is still a FIFO, not replaced by a regular file.
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
}

// Whatever the action, output that standard output could not take makes the
// run a failure, said on the standard error the program was started with; a
// closed standard output never turns into one of the program's files.
TEST(Startup, AStandardOutputThatFailsEndsWithStatusTwo) {
  using output = test::world::output;
  // Full-disk rows fail on the first write of the scan and of /V. The closed row also asks for a
  // report and a log, which must not take over the freed descriptor.
  struct row {
    output to;
    std::vector<std::string> args;
    std::string error;
  } rows[] = {
      {output::full_disk, {"/P", "C:\\T"}, "No space left on device (ENOSPC)"},
      {output::full_disk, {"/V"}, "No space left on device (ENOSPC)"},
      {output::closed, {"/P", "/R", "/LOG", "C:\\T"}, "Bad file descriptor (EBADF)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args.front() + (r.to == output::closed ? " closed" : " full"));
    test::world w;
    install_with_signatures(w);
    w.file('C', "T/A.TXT");
    w.standard_output = r.to;

    test::run_result result = w.run(r.args);
    EXPECT_EQ(result.err, "nimb: cannot write to standard output: " + r.error + "\n");
    EXPECT_EQ(result.status, 2);
    // The program's own binary holds the banner; every other file is one it could have written.
    std::string binary = w.program.lexically_relative(w.root).string();
    for (const auto& [file, state] : test::tree_state(w.root)) {
      if (file == binary) continue;
      EXPECT_EQ(state.find("Nimbro Anti-Virus 0.2.1"), std::string::npos) << file;
    }
  }
}

}  // namespace
