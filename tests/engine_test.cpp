#include "core/engine.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include <pwd.h>
#include <sys/ptrace.h>
#include <unistd.h>

#include <clamav.h>
#include <gtest/gtest.h>

#include "core/options.h"
#include "core/startup.h"
#include "runtime/drive_table.h"
#include "runtime/held_file.h"
#include "test_world.h"

namespace {

namespace fs = std::filesystem;

void set_option(int index, bool on) { nimb::option_table[index].value = on ? 1 : 0; }

void reset_options() {
  const char defaults[] = "0101110000000";
  for (int i = 0; i < nimb::option_count; ++i) nimb::option_table[i].value = static_cast<char>(defaults[i] - '0');
}

// Back to the state of a fresh process: no engine, no option bits added.
void reset_engine() {
  if (nimb::engine) cl_engine_free(nimb::engine);
  nimb::engine = nullptr;
  nimb::engine_loaded = 0;
  nimb::scan_options = nimb::CL_SCAN_STDOPT;
}

// Scans the file a DOS target names, held open as the program holds it.
int scan(const char* path, const char** name) {
  dos::held_file file;
  if (!file.open_target(path)) return CL_EOPEN;
  return nimb::scan_file(file, path, name);
}

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("DOSDIR");
    reset_options();
    reset_engine();
    w.drive('C');
    nimb::program_dir = "c:\\nimb";
    fs::create_directories(w.host('C', "NIMB"));
  }
  void TearDown() override {
    ::unsetenv("DOSDIR");
    reset_options();
    reset_engine();
    fs::current_path("/");
    dos::set_drive_table({});
  }
  fs::path lib() { return w.host('C', "lib"); }

  test::world w;
};

TEST_F(Engine, DirectoryIsTheFirstCandidateHoldingMainCvd) {
  // The current directory is D:\WORK, the program's directory C:\NIMB\BIN, so
  // that every candidate names a different place.
  w.drive('D');
  w.drive('E');
  nimb::program_dir = "c:\\nimb\\bin";
  struct candidate {
    const char* host;  ///< drive letter, then the directory below its root
    const char* result;
  } candidates[] = {
      {"E/FREEDOS/LIB", "E:\\FREEDOS\\lib"},  // DOSDIR=E:\FREEDOS
      {"C/DOS/LIB", "C:\\dos\\lib"},
      {"C/nmbr/lib", "C:\\nmbr\\lib"},
      {"D/dos/lib", "\\dos\\lib"},
      {"D/NMBR/LIB", "\\nmbr\\lib"},
      {"C/nimb/lib", "c:\\nimb\\bin\\..\\lib"},
      {"C/nimb/bin", "c:\\nimb\\bin"},
      {"D/WORK", "."},
      {"D/WORK/lib", ".\\lib"},
  };
  for (const auto& c : candidates) w.file(c.host[0], std::string(c.host + 2) + "/main.cvd", "");
  w.use_drives(w.host('D', "WORK"));
  ::setenv("DOSDIR", "E:\\FREEDOS", 1);
  // Each candidate wins over all later ones; once it is gone the next one does.
  for (const auto& c : candidates) {
    EXPECT_EQ(nimb::database_directory(), c.result);
    fs::remove(w.host(c.host[0], std::string(c.host + 2) + "/main.cvd"));
  }
  EXPECT_EQ(nimb::database_directory(), ".\\lib");
}

TEST_F(Engine, DosdirCandidate) {
  w.drive('D');
  w.file('D', "lib/main.cvd", "");
  w.file('C', "nimb/main.cvd", "");
  w.use_drives(w.drive('D'));
  // Unset: skipped.
  EXPECT_EQ(nimb::database_directory(), "c:\\nimb");
  // Set but empty: "\lib" under the root of the current drive.
  ::setenv("DOSDIR", "", 1);
  EXPECT_EQ(nimb::database_directory(), "\\lib");
  // Too long for the buffer, or on a drive that does not exist: passed over.
  ::setenv("DOSDIR", std::string(600, 'x').c_str(), 1);
  EXPECT_EQ(nimb::database_directory(), "c:\\nimb");
  ::setenv("DOSDIR", "Q:\\", 1);
  EXPECT_EQ(nimb::database_directory(), "c:\\nimb");
  // The value is an argument, never a format.
  w.file('D', "%s%n/lib/main.cvd", "");
  ::setenv("DOSDIR", "\\%s%n", 1);
  EXPECT_EQ(nimb::database_directory(), "\\%s%n\\lib");
}

TEST_F(Engine, ADirectoryNamedMainCvdCounts) {
  fs::create_directories(w.host('C', "dos/lib/main.cvd"));
  w.file('C', "nimb/main.cvd", "");
  w.use_drives();
  EXPECT_EQ(nimb::database_directory(), "C:\\dos\\lib");
}

TEST_F(Engine, DatabaseOptionsFollowThreeOptions) {
  struct {
    bool quick, anti_stealth, no_temp;
    unsigned expected;
  } cases[] = {
      {false, true, false, 0x1a},  // the defaults
      {true, true, true, 0x30},    {false, false, false, 0xa}, {true, false, false, 0x0},
      {false, false, true, 0x2a},  {true, true, false, 0x10},  {true, false, true, 0x20},
      {false, true, true, 0x3a},
  };
  for (const auto& c : cases) {
    set_option(nimb::opt_fast_detection, c.quick);
    set_option(nimb::opt_anti_stealth, c.anti_stealth);
    set_option(nimb::opt_db_notemp, c.no_temp);
    EXPECT_EQ(nimb::database_options(), c.expected) << c.quick << c.anti_stealth << c.no_temp;
  }
}

TEST_F(Engine, FailedLoadsReportTheLibraryCodeAndAreRetried) {
  w.use_drives();
  EXPECT_EQ(nimb::scan_options, 0x6237u);
  // No candidate holds main.cvd and .\lib is missing.
  EXPECT_EQ(nimb::load_database(), CL_ESTAT);
  EXPECT_EQ(nimb::engine_loaded, 0);
  // Anti-Stealth adds its bits at the first attempt, failed or not, for good.
  EXPECT_EQ(nimb::scan_options, 0x7a37u);
  set_option(nimb::opt_anti_stealth, false);

  // A plain file there holds no signatures: no engine without any.
  std::ofstream(lib()) << "aa15bcf478d165efd2065190eb473bcb:544:NIMB.Test.ClamExe\n";
  EXPECT_EQ(nimb::load_database(), CL_EOPEN);
  EXPECT_EQ(nimb::engine_loaded, 0);
  fs::remove(lib());

  fs::create_directories(lib());
  std::ofstream(lib() / "readme.txt") << "no signatures here\n";
  EXPECT_EQ(nimb::load_database(), CL_EOPEN);
  EXPECT_EQ(nimb::engine_loaded, 0);

  // The next call searches and loads again.
  w.signatures(lib());
  EXPECT_EQ(nimb::load_database(), 0);
  EXPECT_EQ(nimb::engine_loaded, 1);
  EXPECT_NE(nimb::engine, nullptr);
  EXPECT_EQ(nimb::scan_options, 0x7a37u);

  EXPECT_STREQ(nimb::error_text(-1), "Unknown error code");
  EXPECT_STREQ(nimb::error_text(CL_ESTAT), "Can't get file status");
  EXPECT_STREQ(nimb::error_text(CL_EOPEN), "Can't open file or directory");
  EXPECT_EQ(CL_ESTAT, 11);
  EXPECT_EQ(CL_EOPEN, 8);
}

TEST_F(Engine, LoadedEngineIsKeptWhateverChangesAfterwards) {
  set_option(nimb::opt_anti_stealth, false);
  w.signatures(lib());
  w.use_drives();
  ASSERT_EQ(nimb::load_database(), 0);
  EXPECT_EQ(nimb::scan_options, 0x6237u);
  cl_engine* first = nimb::engine;

  set_option(nimb::opt_anti_stealth, true);
  set_option(nimb::opt_fast_detection, true);
  fs::remove_all(lib());
  EXPECT_EQ(nimb::load_database(), 0);
  EXPECT_EQ(nimb::engine, first);
  EXPECT_EQ(nimb::scan_options, 0x6237u);
}

// A file that grows past the engine's size limit between its open and its
// scan was never read: it is not scanned whole, never infected. The library's
// own size check answers "virus" with no name for it.
TEST_F(Engine, AFileGrownPastTheLimitAfterItsOpenIsNotScannedWhole) {
  w.signatures(lib());
  w.file('C', "GROWN.BIN", "small\n");
  w.use_drives();
  ASSERT_EQ(nimb::load_database(), 0);
  dos::held_file file;
  ASSERT_TRUE(file.open_target("C:\\GROWN.BIN"));
  ASSERT_EQ(::truncate(w.host('C', "GROWN.BIN").c_str(), off_t(3) << 30), 0);
  const char* name = nullptr;
  EXPECT_EQ(nimb::scan_file(file, "C:\\GROWN.BIN", &name), nimb::scan_not_whole);
  EXPECT_STREQ(name, "file size limit");
}

// The library makes a directory of its own under TMPDIR for every file it
// scans; when it cannot, it answers "clean" without reading a byte. It reads
// nothing of a file of five bytes or fewer, whatever TMPDIR: even a signature
// of its very bytes finds nothing there. So every file of six bytes or more
// that the library did not start on is a scan error, and the smaller ones
// stay clean, as the library always has them.
TEST_F(Engine, AFileTheLibraryNeverStartedOnIsAScanError) {
  w.signatures(lib());
  // MD5 and size of "12345" and of "123456".
  std::ofstream(lib() / "sizes.hdb") << "827ccb0eea8a706c4c34a16891f84e7b:5:Five.Bytes\n"
                                     << "e10adc3949ba59abbe56e057f20f883e:6:Six.Bytes\n";
  w.file('C', "EMPTY.TXT", "");
  w.file('C', "FIVE.TXT", "12345");
  w.file('C', "SIX.TXT", "123456");
  w.file('C', "CLEAN.TXT", "nothing to see\n");
  w.file('C', "EICAR.COM", test::eicar());
  w.use_drives();
  ASSERT_EQ(nimb::load_database(), 0);
  const char* saved = std::getenv("TMPDIR");
  const std::string saved_tmpdir = saved ? saved : "";
  const fs::path gone = w.root / "gone";

  const struct {
    const char* path;
    int with_tmpdir, without;
    const char* name;  // with TMPDIR
  } files[] = {
      {"C:\\EMPTY.TXT", CL_CLEAN, CL_CLEAN, nullptr},
      {"C:\\FIVE.TXT", CL_CLEAN, CL_CLEAN, nullptr},
      {"C:\\SIX.TXT", CL_VIRUS, CL_ETMPDIR, "Six.Bytes.UNOFFICIAL"},
      {"C:\\CLEAN.TXT", CL_CLEAN, CL_ETMPDIR, nullptr},
      {"C:\\EICAR.COM", CL_VIRUS, CL_ETMPDIR, "NIMB.Test.Eicar.UNOFFICIAL"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    const char* name = nullptr;
    ::setenv("TMPDIR", (w.root / "tmp").c_str(), 1);
    fs::create_directories(w.root / "tmp");
    EXPECT_EQ(scan(f.path, &name), f.with_tmpdir);
    EXPECT_STREQ(name, f.name);
    // A clean file is in the library's cache by now; that changes nothing.
    ::setenv("TMPDIR", gone.c_str(), 1);
    EXPECT_EQ(scan(f.path, &name), f.without);
  }
  if (saved)
    ::setenv("TMPDIR", saved_tmpdir.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  EXPECT_STREQ(nimb::error_text(CL_ETMPDIR), "Can't create temporary directory");
}

TEST_F(Engine, AntiStealthOffAddsNoScanBits) {
  set_option(nimb::opt_anti_stealth, false);
  w.use_drives();
  EXPECT_EQ(nimb::load_database(), CL_ESTAT);
  EXPECT_EQ(nimb::scan_options, 0x6237u);
}

TEST_F(Engine, CorpusFilesAreInfectedAndCleanFilesClean) {
  // The whole corpus on D:, read through DOS paths.
  const fs::path corpus = "/usr/share/clamav-testfiles";
  ASSERT_TRUE(fs::is_directory(corpus));
  fs::copy(corpus, w.host('D', "CORPUS"));
  w.file('D', "clean.txt", "nothing to see\n");
  w.file('D', "eicar.com", test::eicar());
  w.signatures(lib());
  w.use_drives();
  ASSERT_EQ(nimb::load_database(), 0);

  int files = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    std::string path = "D:\\CORPUS\\" + entry.path().filename().string();
    const char* name = nullptr;
    EXPECT_EQ(scan(path.c_str(), &name), CL_VIRUS) << path;
    EXPECT_STREQ(name, "NIMB.Test.ClamExe.UNOFFICIAL") << path;
    ++files;
  }
  EXPECT_EQ(files, 44);

  const char* name = nullptr;
  // Names are matched regardless of case; '/' separates as well as '\'.
  EXPECT_EQ(scan("d:/corpus/CLAM.ZIP", &name), CL_VIRUS);
  EXPECT_EQ(scan("D:\\EICAR.COM", &name), CL_VIRUS);
  EXPECT_STREQ(name, "NIMB.Test.Eicar.UNOFFICIAL");
  name = nullptr;
  EXPECT_EQ(scan("D:\\CLEAN.TXT", &name), CL_CLEAN);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(scan("D:\\MISSING.TXT", &name), CL_EOPEN);
  EXPECT_EQ(scan("Q:\\X.EXE", &name), CL_EOPEN);
  EXPECT_GT(nimb::blocks_scanned, 0u);
}

TEST(EngineRun, VersionLineCarriesTheLibraryVersion) {
  test::world w;
  w.install();
  auto r = w.run({"/V"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("0.2.1-") + cl_retver() + "\n");
}


// Signatures that another user could have written never decide what is
// removed: root scans with /C from a directory anyone may write, where the
// search ends at .\lib. The planted line names a file under the target.
class PlantedSignatures : public ::testing::Test {
 protected:
  void SetUp() override {
    nobody = ::getpwnam("nobody");
    if (!nobody || ::geteuid() != 0) GTEST_SKIP() << "needs root and the user nobody";
    w.install();
    // The unprivileged runs keep their options and quarantine, and may remove.
    ASSERT_EQ(::chown(w.host('C', "NIMB").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    victim = w.file('C', "T/passwd", test::read_file("/usr/share/clamav-testfiles/clam.exe"));
    ASSERT_EQ(::chown(victim.parent_path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    fs::create_directories(w.host('C', "TMP"));
    fs::permissions(w.host('C', "TMP"), fs::perms::all | fs::perms::sticky_bit);
  }
  // C:\TMP\lib holding x.hdb, the hash and size of the victim's content.
  void plant(uid_t dir_owner, fs::perms dir_mode, uid_t file_owner, fs::perms file_mode) {
    fs::path lib = w.host('C', "TMP/lib");
    fs::create_directories(lib);
    std::ofstream(lib / "x.hdb") << "aa15bcf478d165efd2065190eb473bcb:544:Planted.Sig\n";
    ASSERT_EQ(::chown(lib.c_str(), dir_owner, 0), 0);
    ASSERT_EQ(::chown((lib / "x.hdb").c_str(), file_owner, 0), 0);
    fs::permissions(lib, dir_mode);
    fs::permissions(lib / "x.hdb", file_mode);
  }
  test::run_result scan(bool as_nobody = false) {
    return w.run({"/P", "/C", "C:\\T"}, w.host('C', "TMP"), {}, as_nobody);
  }

  const passwd* nobody = nullptr;
  fs::path victim;
  test::world w;
};

TEST_F(PlantedSignatures, AreRefusedAsALoadErrorAndNothingIsScanned) {
  using p = fs::perms;
  const p dir = p::owner_all | p::group_read | p::group_exec | p::others_read | p::others_exec;
  const p file = p::owner_read | p::owner_write | p::group_read | p::others_read;
  uid_t other = nobody->pw_uid;
  const struct {
    uid_t dir_owner;
    p dir_mode;
    uid_t file_owner;
    p file_mode;
    const char* reason;
  } cases[] = {
      {other, dir, other, file, "it belongs to another user"},
      {0, dir, other, file, "x.hdb in it belongs to another user"},
      {0, p::all, 0, file, "anyone may write to it"},
      {0, p::all | p::sticky_bit, 0, file, "anyone may write to it"},
      {0, dir, 0, file | p::others_write, "anyone may write to x.hdb in it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    plant(c.dir_owner, c.dir_mode, c.file_owner, c.file_mode);
    test::run_result r = scan();
    EXPECT_EQ(r.out, std::string("Nimbro Anti-Virus 0.2.1\nVirus database load error: C:\\TMP\\lib is not trusted: ") +
                         c.reason + "\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(fs::exists(victim));
    fs::remove_all(w.host('C', "TMP/lib"));
  }
}

TEST_F(PlantedSignatures, AreJudgedAsALinkInTheDirectoryLeads) {
  plant(0, fs::perms::owner_all, 0, fs::perms::owner_read);
  fs::path theirs = w.file('C', "TMP/theirs.hdb", "aa15bcf478d165efd2065190eb473bcb:544:Planted.Sig\n");
  ASSERT_EQ(::chown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  fs::create_symlink(theirs, w.host('C', "TMP/lib/y.hdb"));
  test::run_result r = scan();
  EXPECT_EQ(r.out, "Nimbro Anti-Virus 0.2.1\nVirus database load error: C:\\TMP\\lib is not trusted: "
                   "y.hdb in it belongs to another user\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(fs::exists(victim));
}

// A checkout made under a umask of 002 is group-writable, and a user's own
// signatures, or root's, are theirs to use.
TEST_F(PlantedSignatures, TheUsersOwnOrRootsLoadAsBefore) {
  using p = fs::perms;
  const p dir = p::owner_all | p::group_all | p::others_read | p::others_exec;
  const p file = p::owner_read | p::owner_write | p::group_read | p::group_write | p::others_read;
  uid_t other = nobody->pw_uid;
  const struct {
    const char* what;
    uid_t dir_owner, file_owner;
    bool as_nobody;
  } cases[] = {
      {"root's, group-writable", 0, 0, false},
      {"root's, run by another user", 0, 0, true},
      {"the running user's own", other, other, true},
      {"the running user's directory, root's file", other, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    victim = w.file('C', "T/passwd", test::read_file("/usr/share/clamav-testfiles/clam.exe"));
    plant(c.dir_owner, dir, c.file_owner, file);
    test::run_result r = scan(c.as_nobody);
    EXPECT_EQ(r.out, "Nimbro Anti-Virus 0.2.1\nScanning C:\\T\\passwd: INFECTED with Planted.Sig.UNOFFICIAL\n"
                     "Removed C:\\T\\passwd\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(victim));
    fs::remove_all(w.host('C', "TMP/lib"));
  }
}

// What the library loads is the directory that was judged: swapped for
// another one right after it was found, it is still the one read.
TEST_F(PlantedSignatures, TheDirectoryJudgedIsTheOneLoaded) {
  plant(0, fs::perms::owner_all, 0, fs::perms::owner_read);
  std::ofstream(w.host('C', "TMP/lib/x.hdb")) << "00000000000000000000000000000000:1:Harmless.Sig\n";
  fs::path lib = w.host('C', "TMP/lib");
  w.time_limit = 60;
  w.traced = true;
  auto run = w.start({"/P", "/C", "C:\\T"}, w.host('C', "TMP"));
  bool stopped = test::stop_after_opening(run.pid, lib.string());
  if (stopped) {
    fs::rename(lib, w.host('C', "TMP/judged"));
    plant(nobody->pw_uid, fs::perms::owner_all, nobody->pw_uid, fs::perms::owner_read);
  }
  ::ptrace(PTRACE_DETACH, run.pid, nullptr, 0);
  test::run_result r = w.finish(run);
  if (!stopped && r.status == 125) GTEST_SKIP() << "tracing is not allowed here";
  ASSERT_TRUE(stopped) << r.out;
  EXPECT_EQ(r.out, "Nimbro Anti-Virus 0.2.1\nScanning C:\\T\\passwd: Clean\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fs::exists(victim));
}

}  // namespace
