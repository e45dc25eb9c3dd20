#include "core/options.h"

#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/startup.h"
#include "runtime/drive_table.h"
#include "test_world.h"

namespace {

namespace fs = std::filesystem;

const std::string defaults = "0101110000000";
// Every option the other way round, so that a value shows where it came from.
const std::string inverted = "1010001111111";

// The form that write_options gives.
std::string written(const std::string& values) {
  std::string text = "\n[options]\n";
  for (int i = 0; i < nimb::option_count; ++i)
    text += std::string(nimb::option_keys[i]) + " = " + values[static_cast<size_t>(i)] + "\n";
  return text;
}

// The first `count` entries with the given values, one per line.
std::string entries(const std::string& values, int count = nimb::option_count,
                    const std::string& line_end = "\n") {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += std::string(nimb::option_keys[i]) + " = " + values[static_cast<size_t>(i)] + line_end;
  return text;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string without_last_char(std::string s) {
  s.pop_back();
  return s;
}

// The first `n` values from the file, the rest as they were in memory.
std::string mix(const std::string& file, size_t n, const std::string& memory = defaults) {
  return file.substr(0, n) + memory.substr(n);
}

std::string values_in_memory() {
  std::string v;
  for (const auto& o : nimb::option_table) v += static_cast<char>('0' + o.value);
  return v;
}

void set_values(const std::string& v) {
  for (int i = 0; i < nimb::option_count; ++i)
    nimb::option_table[i].value = static_cast<char>(v[static_cast<size_t>(i)] - '0');
}

class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    w.drive('C');
    fs::create_directories(w.host('C', "NIMB"));
    w.use_drives();
    nimb::options_file_path = "c:\\nimb\\nimb.ini";
    set_values(defaults);
  }
  void TearDown() override {
    fs::current_path("/");
    dos::set_drive_table({});
    set_values(defaults);
  }
  fs::path ini() { return w.host('C', "NIMB/nimb.ini"); }

  test::world w;
};

TEST_F(Options, TableHoldsKeysLabelsAndDefaults) {
  EXPECT_EQ(values_in_memory(), defaults);
  for (const auto& o : nimb::option_table) EXPECT_EQ(std::string(o.label).size(), 25u) << o.label;
  EXPECT_STREQ(nimb::option_table[0].label, "        Quick Scan       ");
  EXPECT_STREQ(nimb::option_table[9].label, " Make Checksums on Floppy");
  EXPECT_STREQ(nimb::option_keys[0], "fast_detection");
  EXPECT_STREQ(nimb::option_keys[12], "db_notemp");
}

TEST_F(Options, WriteGivesTheFifteenLineForm) {
  set_values(inverted);
  nimb::write_options();
  EXPECT_EQ(test::read_file(ini()), written(inverted));
  // Replaces a longer file whole.
  std::ofstream(ini()) << std::string(2000, 'x');
  set_values(defaults);
  nimb::write_options();
  EXPECT_EQ(test::read_file(ini()), written(defaults));
}

struct read_case {
  const char* name;
  std::optional<std::string> file;  ///< nothing: no options file
  std::string values;               ///< in memory afterwards
  bool rewritten;                   ///< else the file is left as it was
  std::string before = defaults;    ///< in memory before the read
};

TEST_F(Options, ReadTakesValuesUpToTheFirstBadEntry) {
  const std::string header = "\n[options]\n";
  const std::string all = entries(inverted);
  const read_case cases[] = {
      {"missing", std::nullopt, defaults, true},
      {"empty", "", defaults, true},
      {"blanks only", " \n\n\t\n", defaults, true},
      {"written form", header + all, inverted, false},
      {"header without bracket", "\n[options\n" + all, defaults, true},
      {"other header", "\n[option]\n" + all, defaults, true},
      {"characters after the header", "\n[options]x\n" + all, defaults, true},
      {"header in upper case, no empty first line", "[OPTIONS]\n" + all, inverted, false},
      {"ends after entry 12", header + entries(inverted, 12), mix(inverted, 12), false,
       "0101110000001"},
      {"ends after entry 12 without a line end", header + without_last_char(entries(inverted, 12)),
       mix(inverted, 12), false, "0101110000001"},
      {"ends after entry 11", header + entries(inverted, 11), mix(inverted, 11), true},
      {"ends inside entry 13", header + entries(inverted, 12) + "db_notemp =", mix(inverted, 12), true},
      {"first two entries swapped",
       header + "auto_save = 0\nfast_detection = 1\n" + entries(inverted).substr(entries(inverted, 2).size()),
       defaults, true},
      {"value 2 in entry 4", header + replaced(all, "check_all_files = 0", "check_all_files = 2"),
       mix(inverted, 3), true},
      {"value -1 in entry 4", header + replaced(all, "check_all_files = 0", "check_all_files = -1"),
       mix(inverted, 3), true},
      {"value 0x2 in entry 4", header + replaced(all, "check_all_files = 0", "check_all_files = 0x2"),
       mix(inverted, 3), true},
      {"value 2^32+1 in entry 4",
       header + replaced(all, "check_all_files = 0", "check_all_files = 4294967297"), mix(inverted, 3), true},
      {"value past the range of long in entry 4",
       header + replaced(all, "check_all_files = 0", "check_all_files = 18446744073709551617"), mix(inverted, 3),
       true},
      {"no blank before the equals sign", header + replaced(all, "check_all_files = 0", "check_all_files= 0"),
       mix(inverted, 3), true},
      {"no equals sign", header + replaced(all, "check_all_files = 0", "check_all_files 0"),
       mix(inverted, 3), true},
      {"misspelt key", header + replaced(all, "check_all_files", "check_all_file"), mix(inverted, 3), true},
      {"key longer than 40 characters", header + replaced(all, "check_all_files", std::string(50, 'c')),
       mix(inverted, 3), true},
      {"bad entry keeps later values as they were in memory",
       header + replaced(all, "check_all_files = 0", "check_all_files = 2"), mix(inverted, 3, "0000000000000"),
       true, "0000000000000"},
      {"no blank after the equals sign", header + replaced(all, " = ", " ="), inverted, false},
      {"upper-case keys", upper(header + all), inverted, false},
      {"CR LF line ends", "\r\n[options]\r\n" + entries(inverted, 13, "\r\n"), inverted, false},
      {"all entries on one line", "[options] " + entries(inverted, 13, " "), inverted, false},
      {"entries spread over lines and blank lines",
       "\n\n[options]\n\n" + replaced(replaced(all, "\n", "\n\t \n"), "fast_detection = 1", "fast_detection\n=\n\n1"),
       inverted, false},
      {"text after entry 13", header + all + "db_notemp = 7\ngarbage\n", inverted, false},
      {"0x1 and 01 read as 1",
       header + replaced(replaced(all, "fast_detection = 1", "fast_detection = 0x1"), "detection_only = 1",
                         "detection_only = 01"),
       inverted, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(ini());
    if (c.file) std::ofstream(ini(), std::ios::binary) << *c.file;
    set_values(c.before);
    nimb::read_options();
    EXPECT_EQ(values_in_memory(), c.values);
    EXPECT_EQ(test::read_file(ini()), c.rewritten ? written(c.values) : *c.file);
  }
}

TEST_F(Options, FileThatCannotBeWrittenIsPassedOver) {
  nimb::options_file_path = "c:\\missing\\nimb.ini";
  set_values(inverted);
  nimb::write_options();
  nimb::read_options();
  EXPECT_EQ(values_in_memory(), inverted);
  EXPECT_FALSE(fs::exists(w.host('C', "missing")));
}

// The file is replaced whole: a link in its place is replaced, never written
// through, and no temporary file stays behind.
TEST_F(Options, WriteReplacesTheFileWholeAndLeavesNothingElse) {
  const fs::path elsewhere = w.root / "elsewhere";
  std::ofstream(elsewhere) << "kept\n";
  fs::create_symlink(elsewhere, ini());
  set_values(inverted);
  nimb::write_options();
  EXPECT_FALSE(fs::is_symlink(ini()));
  EXPECT_EQ(test::read_file(ini()), written(inverted));
  EXPECT_EQ(test::read_file(elsewhere), "kept\n");
  EXPECT_EQ(test::listing_order(w.host('C', "NIMB")), std::vector<std::string>{"nimb.ini"});
}

TEST_F(Options, FileNameMatchesRegardlessOfCase) {
  fs::remove(ini());
  std::ofstream(w.host('C', "NIMB/NIMB.INI")) << "\n[options]\n" << entries(inverted);
  nimb::read_options();
  EXPECT_EQ(values_in_memory(), inverted);
  EXPECT_FALSE(fs::exists(ini()));
}

// End to end: the program reads the file at start and writes it at the end.
class OptionsRun : public ::testing::Test {
 protected:
  void SetUp() override { w.install(); }
  fs::path ini() { return w.host('C', "NIMB/nimb.ini"); }
  test::world w;
};

TEST_F(OptionsRun, VersionRunInAnEmptyWorldLeavesTheDefaultFile) {
  auto r = w.run({"/V"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(test::read_file(ini()), written(defaults));
}

TEST_F(OptionsRun, AutoSaveWritesAtTheEndOnlyWhenOn) {
  // Both files are accepted as they stand at start; with Auto Save on the
  // values read are written back in the usual form at the end.
  std::string values = inverted;
  values[nimb::opt_auto_save] = '1';
  std::ofstream(ini(), std::ios::binary) << upper("[options]\n" + entries(values));
  EXPECT_EQ(w.run({"/V"}).status, 0);
  EXPECT_EQ(test::read_file(ini()), written(values));

  values[nimb::opt_auto_save] = '0';
  std::string off = upper("[options]\n" + entries(values));
  std::ofstream(ini(), std::ios::binary) << off;
  EXPECT_EQ(w.run({"/V"}).status, 0);
  EXPECT_EQ(test::read_file(ini()), off);
}

// A save that fails part way (a full disk) leaves the old file as it was, and
// the next start reads the user's options from it.
TEST_F(OptionsRun, AFailedSaveLeavesTheOldFile) {
  std::string values = inverted;
  values[nimb::opt_auto_save] = '1';
  const std::string old = "[options]\n" + entries(values);
  std::ofstream(ini(), std::ios::binary) << old;
  w.file_size_limit = 100;  // the options text is longer, the version line shorter
  EXPECT_EQ(w.run({"/V"}).status, 0);
  EXPECT_EQ(test::read_file(ini()), old);
  EXPECT_EQ(test::listing_order(w.host('C', "NIMB")).size(), 3u);  // NIMB.EXE, nimb.000, nimb.ini
}

// An administrator's install: the program directory is the user's to read
// only, the options file his to write. No new file can be made beside it, so
// it is rewritten in place.
TEST_F(OptionsRun, AReadOnlyProgramDirectoryGetsTheFileRewrittenInPlace) {
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody || ::geteuid() != 0) GTEST_SKIP() << "needs root and the user nobody";
  fs::path quarantine = w.host('C', "NIMB/nimb.000");
  fs::create_directories(quarantine);
  std::string values = inverted;
  values[nimb::opt_auto_save] = '1';
  std::ofstream(ini(), std::ios::binary) << upper("[options]\n" + entries(values));
  for (const fs::path& p : {quarantine, ini()}) ASSERT_EQ(::chown(p.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  auto before = test::listing_order(w.host('C', "NIMB"));

  auto r = w.run({"/V"}, {}, {}, true);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(test::read_file(ini()), written(values));
  EXPECT_EQ(test::listing_order(w.host('C', "NIMB")), before);
}

// The terminal closed as the user leaves: a signal that lands while the save
// at the end holds its new file open waits until the save is done, so no new
// file is left beside the options file and the options are saved whole.
TEST_F(OptionsRun, ASignalDuringTheSaveLeavesNoNewFile) {
  std::string values = inverted;
  values[nimb::opt_auto_save] = '1';
  std::ofstream(ini(), std::ios::binary) << upper("[options]\n" + entries(values));
  w.traced = true;
  w.time_limit = 60;
  auto run = w.start({"/V"});
  bool stopped = test::stop_after_opening(run.pid, ".nimb.ini-");
  if (stopped) ::kill(run.pid, SIGTERM);
  ::ptrace(PTRACE_DETACH, run.pid, nullptr, 0);
  auto r = w.finish(run);
  if (!stopped && r.status == 125) GTEST_SKIP() << "tracing is not allowed here";
  ASSERT_TRUE(stopped) << r.out;
  EXPECT_EQ(r.status, -SIGTERM);
  for (const auto& name : test::listing_order(w.host('C', "NIMB"))) EXPECT_NE(name.rfind(".nimb.ini-", 0), 0u) << name;
  EXPECT_EQ(test::read_file(ini()), written(values));
}

TEST_F(OptionsRun, RunsThatEndEarlyNeverWriteTheFile) {
  for (const char* word : {"/X", "/VIDEO"}) {
    SCOPED_TRACE(word);
    fs::remove(ini());
    auto r = w.run({word});
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(fs::exists(ini()));
    // Nor is a bad file repaired.
    std::ofstream(ini(), std::ios::binary) << "junk";
    w.run({word});
    EXPECT_EQ(test::read_file(ini()), "junk");
  }
}

}  // namespace
