// The scan window: its name box text and its choice of action for a virus,
// then whole scans driven through the main menu in a terminal.
#include <algorithm>
#include <csignal>
#include <fstream>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "core/options.h"
#include "core/switches.h"
#include "terminal.h"
#include "test_world.h"
#include "tui/scan_window.h"

namespace {

namespace fs = std::filesystem;

TEST(ScanNameBuffer, HoldsThePathAndBlanksUpToColumn512) {
  nimb::fill_scan_name_buffer(std::string(300, 'L').c_str());
  nimb::fill_scan_name_buffer("C:\\A.COM");
  EXPECT_EQ(std::string(nimb::scan_name_buffer), "C:\\A.COM" + std::string(512 - 8, ' '));

  // Longer than the buffer: cut at its last column, the terminator kept.
  nimb::fill_scan_name_buffer(std::string(600, 'X').c_str());
  EXPECT_EQ(std::string(nimb::scan_name_buffer), std::string(512, 'X'));
}

TEST(ActionForVirus, TakesTheFirstRuleThatApplies) {
  using nimb::virus_action;
  const struct {
    char prompt, quarantine;
    uint32_t switch_bits;
    int clean;
    virus_action expected;
  } cases[] = {
      {1, 1, nimb::SW_Q | nimb::SW_C, 1, virus_action::prompt},  // the question comes in both modes
      {1, 0, 0, 0, virus_action::prompt},
      {0, 1, nimb::SW_C, 1, virus_action::quarantine},
      {0, 0, nimb::SW_Q, 0, virus_action::quarantine},
      {0, 0, nimb::SW_C, 0, virus_action::remove},
      {0, 0, 0, 1, virus_action::remove},
      {0, 0, 0, 0, virus_action::report},
  };
  const uint32_t saved_switches = nimb::switches;
  const char saved_prompt = nimb::option_table[nimb::opt_prompt_while_detect].value;
  const char saved_quarantine = nimb::option_table[nimb::opt_create_backup].value;
  for (const auto& c : cases) {
    nimb::option_table[nimb::opt_prompt_while_detect].value = c.prompt;
    nimb::option_table[nimb::opt_create_backup].value = c.quarantine;
    nimb::switches = c.switch_bits;
    EXPECT_EQ(nimb::action_for_virus(c.clean), c.expected)
        << int(c.prompt) << int(c.quarantine) << " " << c.switch_bits << " " << c.clean;
  }
  nimb::switches = saved_switches;
  nimb::option_table[nimb::opt_prompt_while_detect].value = saved_prompt;
  nimb::option_table[nimb::opt_create_backup].value = saved_quarantine;
}

// Whole scans: the program in a terminal, started on its main menu with the
// target on the command line, the test signatures in C:\lib and C:\ current.
// The scan handles at most 20 files a second, so the trees stay small.

const std::string eicar_name = "NIMB.Test.Eicar.UNOFFICIAL";

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ScanWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    w.install();
    w.signatures(w.host('C', "lib"));
  }

  // The program on its main menu, Detect focused.
  std::unique_ptr<test::terminal> start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    auto t = std::make_unique<test::terminal>(w, args, fs::path(), env);
    EXPECT_TRUE(t->wait_for("dEtect and Clean", 30)) << t->screen();
    return t;
  }

  // Waits until `drive`'s NIMB.RPT holds `reports` whole reports, then until
  // the scan window has closed.
  void wait_for_reports(test::terminal& t, int reports, char drive = 'C') {
    EXPECT_TRUE(test::within(60, [&] { return count_of(report_text(drive), "END OF REPORT.") >= size_t(reports); }))
        << t.screen();
    EXPECT_TRUE(t.wait_gone("Scanning", 30)) << t.screen();
  }

  // Leaves the menu; the menu answering proves that the scan gave it back.
  void leave(test::terminal& t) {
    t.keys({"F10"});
    EXPECT_EQ(t.wait_exit(30), 0) << t.screen();
  }

  std::string report_text(char drive = 'C') { return test::read_file(w.host(drive, "NIMB.RPT")); }
  std::string log_text() { return test::read_file(w.host('C', "NIMB/nimb.log")); }

  bool report_is(const std::string& pattern, char drive = 'C') {
    return std::regex_match(report_text(drive), std::regex(pattern));
  }

  // The options file with every default but the given key=value pairs.
  void options(const std::vector<std::pair<std::string, int>>& changed) { w.options_file(changed); }

  test::world w;
};

TEST_F(ScanWindow, CleanTargetsScanToTheEndEachWithItsOwnReport) {
  for (const char* name : {"A.TXT", "B.COM", "SUB/C.EXE"}) w.file('C', std::string("T/") + name);
  for (const char* name : {"D.TXT", "E.DOC"}) w.file('D', std::string("U/") + name);

  auto t = start({"C:\\T", "D:\\U", "/R", "/LOG"});
  t->keys({"Enter"});
  wait_for_reports(*t, 1, 'D');
  EXPECT_TRUE(report_is(test::report_pattern(3, 0, 0), 'C')) << report_text('C');
  EXPECT_TRUE(report_is(test::report_pattern(2, 0, 0), 'D')) << report_text('D');
  std::string log = log_text();
  for (const char* path : {"C:\\T\\A.TXT", "C:\\T\\B.COM", "C:\\T\\SUB\\C.EXE", "D:\\U\\D.TXT", "D:\\U\\E.DOC"})
    EXPECT_EQ(count_of(log, std::string("Scanning \"") + path + "\".\n"), 1u) << path << "\n" << log;
  leave(*t);
}

// Once its scan has ended the program holds nothing of the target: a drive
// just scanned can be unmounted while the menu is back.
TEST_F(ScanWindow, TheTargetIsLetGoWhenItsScanEnds) {
  for (const char* name : {"A.TXT", "SUB/B.TXT", "SUB/DEEP/C.TXT"}) w.file('C', std::string("T/") + name);
  std::string target = fs::canonical(w.host('C', "T")).string();

  auto t = start({"C:\\T", "/R"});
  t->keys({"Enter"});
  wait_for_reports(*t, 1);
  pid_t pid = t->pid();
  ASSERT_GT(pid, 0);
  std::vector<std::string> held;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code error;
    std::string file = fs::read_symlink(entry.path(), error).string();
    if (file == target || file.starts_with(target + "/")) held.push_back(file);
  }
  EXPECT_TRUE(held.empty()) << ::testing::PrintToString(held);
  leave(*t);
}

TEST_F(ScanWindow, TheVirusQuestionIgnoresQuarantinesOrCleans) {
  const struct {
    const char* answer;
    std::vector<std::string> keys;
    bool file_stays, copy_made;
    long removed;
    std::vector<std::string> log_lines;
  } cases[] = {
      {"Ignore", {"Enter"}, true, false, 0, {}},
      {"Quarrantine",
       {"Tab", "Enter"},
       false,
       true,
       1,
       {"Attempting to quarrantine \"C:\\T\\BAD.COM\"\n", "Attempting to remove \"C:\\T\\BAD.COM\"\n",
        "Removed \"C:\\T\\BAD.COM\"\n"}},
      {"Clean",
       {"Tab", "Tab", "Enter"},
       false,
       false,
       1,
       {"Attempting to remove \"C:\\T\\BAD.COM\"\n", "Removed \"C:\\T\\BAD.COM\"\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    fs::remove(w.host('C', "NIMB.RPT"));
    fs::remove(w.host('C', "NIMB/nimb.log"));
    fs::remove_all(w.host('C', "NIMB/nimb.000"));
    fs::create_directories(w.host('C', "NIMB/nimb.000"));
    w.file('C', "T/BAD.COM", test::eicar());
    w.file('C', "T/OK.TXT");

    auto t = start({"C:\\T", "/R", "/LOG"});
    t->keys({"Enter"});
    ASSERT_TRUE(t->wait_for("Quarrantine", 30)) << t->screen();
    EXPECT_TRUE(t->wait_for("Ignore")) << t->screen();
    t->keys(c.keys);
    wait_for_reports(*t, 1);
    EXPECT_TRUE(report_is(test::report_pattern(2, 1, c.removed))) << report_text();
    EXPECT_EQ(fs::exists(w.host('C', "T/BAD.COM")), c.file_stays);
    EXPECT_EQ(test::read_file(w.host('C', "NIMB/nimb.000/BAD.COM")), c.copy_made ? test::eicar() : "");
    std::string log = log_text();
    EXPECT_NE(log.find("Found the virus \"" + eicar_name + "\" in \"C:\\T\\BAD.COM\"\n"), std::string::npos) << log;
    for (const auto& line : c.log_lines) EXPECT_NE(log.find(line), std::string::npos) << line << log;
    if (c.log_lines.empty()) {
      EXPECT_EQ(log.find("Attempting"), std::string::npos) << log;
    }
    leave(*t);
  }
}

// Only Quarrantine and Clean act on the file: every other way out of the
// question is Ignore, in both scans. newt reads a key sequence that the
// terminal description does not know (F13, Shift-F1) as Escape.
TEST_F(ScanWindow, EveryOtherWayOutOfTheVirusQuestionIgnores) {
  const struct {
    const char* way_out;
    std::vector<std::string> keys;
    std::string typed;
    std::vector<std::string> env;
  } ways[] = {
      {"Escape", {"Escape"}, "", {}},
      {"F12", {"F12"}, "", {}},
      {"an unknown sequence", {}, "\x1b[99~", {}},
      {"F13 on screen", {}, "\x1b[25~", {"TERM=screen"}},
      {"Shift-F1 on screen", {}, "\x1b[1;2P", {"TERM=screen"}},
  };
  for (bool clean : {false, true}) {
    for (const auto& way : ways) {
      SCOPED_TRACE(std::string(clean ? "dEtect and Clean, " : "Detect, ") + way.way_out);
      fs::remove(w.host('C', "NIMB.RPT"));
      w.file('C', "T/BAD.COM", test::eicar());
      w.file('C', "T/OK.TXT");

      auto t = start({"C:\\T", "/R"}, way.env);
      if (clean) t->keys({"Down"});
      t->keys({"Enter"});
      ASSERT_TRUE(t->wait_for("What action", 30)) << t->screen();
      EXPECT_TRUE(t->wait_for("Ignore")) << t->screen();
      t->keys(way.keys);
      if (!way.typed.empty()) t->type(way.typed);
      wait_for_reports(*t, 1);
      EXPECT_TRUE(report_is(test::report_pattern(2, 1, 0))) << report_text();
      EXPECT_EQ(test::read_file(w.host('C', "T/BAD.COM")), test::eicar());
      EXPECT_TRUE(fs::is_empty(w.host('C', "NIMB/nimb.000")));
      leave(*t);
    }
  }
}

TEST_F(ScanWindow, AQuarantineThatFailsKeepsTheFile) {
  w.file('C', "T/BAD.COM", test::eicar());

  auto t = start({"C:\\T", "/R", "/LOG"});
  t->keys({"Enter"});
  ASSERT_TRUE(t->wait_for("Quarrantine", 30)) << t->screen();
  // The quarantine directory turns into a file while the question is open.
  fs::remove_all(w.host('C', "NIMB/nimb.000"));
  w.file('C', "NIMB/nimb.000", "in the way\n");
  t->keys({"Tab", "Enter"});
  ASSERT_TRUE(t->wait_for("Could not quarrantine", 30)) << t->screen();
  t->keys({"Enter"});
  wait_for_reports(*t, 1);
  EXPECT_TRUE(report_is(test::report_pattern(1, 1, 0))) << report_text();
  EXPECT_EQ(test::read_file(w.host('C', "T/BAD.COM")), test::eicar());
  EXPECT_EQ(log_text().find("Attempting to remove"), std::string::npos) << log_text();
  leave(*t);
}

TEST_F(ScanWindow, WithoutTheQuestionDetectOnlyTellsAndDetectAndCleanRemoves) {
  options({{"prompt_while_detect", 0}});
  w.file('C', "T/BAD.COM", test::eicar());
  w.file('C', "T/OK.TXT");

  auto t = start({"C:\\T", "/R"});
  t->keys({"Enter"});
  ASSERT_TRUE(t->wait_for("infected", 30)) << t->screen();
  EXPECT_TRUE(t->wait_for("OK")) << t->screen();
  EXPECT_EQ(t->screen().find("Quarrantine"), std::string::npos) << t->screen();
  t->keys({"Enter"});
  wait_for_reports(*t, 1);
  EXPECT_TRUE(report_is(test::report_pattern(2, 1, 0))) << report_text();
  EXPECT_EQ(test::read_file(w.host('C', "T/BAD.COM")), test::eicar());

  // dEtect and Clean, the next button: removed without a box.
  t->keys({"Tab"});
  ASSERT_TRUE(t->wait_for("taking")) << t->screen();
  t->keys({"Enter"});
  wait_for_reports(*t, 2);
  EXPECT_TRUE(report_is(test::report_pattern(2, 1, 0) + test::report_pattern(2, 1, 1))) << report_text();
  EXPECT_FALSE(fs::exists(w.host('C', "T/BAD.COM")));
  EXPECT_TRUE(fs::exists(w.host('C', "T/OK.TXT")));
  EXPECT_FALSE(fs::exists(w.host('C', "NIMB/nimb.000/BAD.COM")));
  leave(*t);
}

// A drive whose root lies below the target is scanned with it, as on the
// command line.
TEST_F(ScanWindow, ADriveBelowTheTargetIsScannedWithIt) {
  options({{"prompt_while_detect", 0}});
  w.file('C', "T/D/BAD.COM", test::eicar());
  w.file('C', "T/OK.TXT");
  test::terminal t(w, {"C:\\T", "/R"}, {}, {"NIMB_DRIVES=" + w.drives_spec() + ";D=" + w.host('C', "T/D").string()});
  ASSERT_TRUE(t.wait_for("dEtect and Clean", 30)) << t.screen();
  t.keys({"Enter"});
  ASSERT_TRUE(t.wait_for("C:\\T\\D\\BAD.COM\" is infected", 30)) << t.screen();
  t.keys({"Enter"});
  wait_for_reports(t, 1);
  EXPECT_TRUE(report_is(test::report_pattern(2, 1, 0))) << report_text();
  leave(t);
}

// A file the engine cannot read whole is told in a box and left alone, even
// when infected files are removed; it counts as scanned, as every file here.
TEST_F(ScanWindow, AFileTheEngineCannotReadWholeIsToldAndLeftAlone) {
  test::sparse_file(w.host('C', "T/HUGE.COM"), (2LL << 30) + 4096, test::eicar());
  w.file('C', "T/OK.TXT");

  auto t = start({"C:\\T", "/C", "/R", "/LOG"});
  t->keys({"Enter"});
  ASSERT_TRUE(t->wait_for("(file size limit)", 30)) << t->screen();
  EXPECT_TRUE(t->wait_for("Could not scan")) << t->screen();
  EXPECT_TRUE(t->wait_for("Error")) << t->screen();
  t->keys({"Enter"});
  wait_for_reports(*t, 1);
  EXPECT_TRUE(report_is(test::report_pattern(2, 0, 0))) << report_text();
  EXPECT_EQ(fs::file_size(w.host('C', "T/HUGE.COM")), (2ULL << 30) + 4096);
  std::string log = log_text();
  EXPECT_NE(log.find("Could not scan \"C:\\T\\HUGE.COM\" whole (file size limit)\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Found the virus"), std::string::npos) << log;
  leave(*t);
}

TEST_F(ScanWindow, AnAbortAsksFirstAndEndsTheTargetWithItsReport) {
  const int files = 60;
  for (int i = 0; i < files; ++i) w.file('C', "T/F" + std::to_string(100 + i) + ".TXT");

  auto t = start({"C:\\T", "/R", "/LOG"});
  t->keys({"Enter"});
  ASSERT_TRUE(t->wait_for("Cancel", 30)) << t->screen();
  t->keys({"Escape"});
  ASSERT_TRUE(t->wait_for("Really Abort?", 30)) << t->screen();
  t->keys({"Enter"});  // "No" holds the focus
  ASSERT_TRUE(t->wait_gone("Really Abort?")) << t->screen();
  EXPECT_EQ(report_text(), "");

  // Cancel, which holds the focus, asks the same; "Yes" ends the target.
  t->keys({"Enter"});
  ASSERT_TRUE(t->wait_for("Really Abort?", 30)) << t->screen();
  t->keys({"Tab", "Enter"});
  wait_for_reports(*t, 1);

  // The file on screen at the abort has its log line but is not counted.
  std::smatch m;
  std::string report = report_text();
  ASSERT_TRUE(std::regex_search(report, m, std::regex("CHECKED:(\\d+)\n"))) << report;
  long checked = std::stol(m[1]);
  EXPECT_GE(checked, 1);
  EXPECT_LT(checked, files);
  EXPECT_TRUE(report_is(test::report_pattern(checked, 0, 0))) << report;
  EXPECT_EQ(count_of(log_text(), "Scanning \""), size_t(checked) + 1) << log_text();
  leave(*t);
}

// A key belongs to the screen where it was typed. newt reads Escape and a
// key sent with it (Alt+Enter, Alt+Space, Escape and Enter typed at once) as
// one sequence it does not know, that is as Escape: the box closes as Escape
// says, and the key goes with it. One Down at the menu afterwards only moves
// the focus, to the button below the one that ran the scan.
TEST_F(ScanWindow, AKeySentWithAnEscapeGoesWithIt) {
  const struct {
    const char* box;
    std::string sent;
    bool prompt, clean;
    const char* below;  // the description of the button below
  } cases[] = {
      {"Really Abort?", "\x1b\r", false, true, "Select a new drive"},
      {"Really Abort?", "\x1b ", false, true, "Select a new drive"},
      {"What action", "\x1b ", true, false, "removing them and"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.box) + (c.sent[1] == ' ' ? " ESC SP" : " ESC CR"));
    fs::remove_all(w.host('C', "T"));
    fs::remove(w.host('C', "NIMB.RPT"));
    options({{"prompt_while_detect", c.prompt}});
    if (c.prompt) w.file('C', "T/BAD.COM", test::eicar());
    for (int i = 0; i < 60; ++i) w.file('C', "T/F" + std::to_string(100 + i) + ".TXT");

    auto t = start({"C:\\T", "/R"});
    if (c.clean) {
      t->keys({"Tab"});
      ASSERT_TRUE(t->wait_for("taking")) << t->screen();
    }
    t->keys({"Enter"});
    if (!c.prompt) {
      ASSERT_TRUE(t->wait_for("Cancel", 30)) << t->screen();
      t->keys({"Escape"});
    }
    ASSERT_TRUE(t->wait_for(c.box, 30)) << t->screen();
    t->bytes(c.sent);
    ASSERT_TRUE(t->wait_gone(c.box)) << t->screen();
    wait_for_reports(*t, 1);

    w.file('C', "T/NEW.COM", test::eicar());
    t->keys({"Down"});
    EXPECT_TRUE(t->wait_for(c.below)) << t->screen();
    leave(*t);
    EXPECT_EQ(count_of(report_text(), "END OF REPORT."), 1u) << report_text();
    EXPECT_EQ(test::read_file(w.host('C', "T/NEW.COM")), test::eicar());
    if (c.prompt) {
      EXPECT_EQ(test::read_file(w.host('C', "T/BAD.COM")), test::eicar());
    }
  }
}

// Nothing sent to the virus question reaches the scan window under it: not
// the rest of a mouse report (ESC [ M and three bytes, the first a space
// that would press Cancel), nor a second Enter sent with the one that answers.
TEST_F(ScanWindow, NothingSentToTheVirusQuestionReachesTheScanWindow) {
  const struct {
    const char* what;
    std::string sent;
  } cases[] = {
      {"a mouse report", "\x1b[M !!"},
      {"two Enters", "\r\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(w.host('C', "T"));
    fs::remove(w.host('C', "NIMB.RPT"));
    // Files are scanned in the order the directory lists them: some after the virus.
    w.file('C', "T/BAD.COM", test::eicar());
    int files = 1;
    while (files < 10 || test::listing_order(w.host('C', "T")).back() == "BAD.COM")
      w.file('C', "T/F" + std::to_string(100 + files++) + ".TXT");

    auto t = start({"C:\\T", "/R"});
    t->keys({"Enter"});
    ASSERT_TRUE(t->wait_for("What action", 30)) << t->screen();
    EXPECT_TRUE(t->wait_for("Ignore")) << t->screen();
    t->bytes(c.sent);
    EXPECT_TRUE(test::within(60, [&] {
      return count_of(report_text(), "END OF REPORT.") == 1 || t->screen().find("Really Abort?") != std::string::npos;
    })) << t->screen();
    EXPECT_EQ(t->screen().find("Really Abort?"), std::string::npos) << t->screen();
    wait_for_reports(*t, 1);
    EXPECT_TRUE(report_is(test::report_pattern(files, 1, 0))) << report_text();
    EXPECT_EQ(test::read_file(w.host('C', "T/BAD.COM")), test::eicar());
    leave(*t);
  }
}

// Keys typed while the scan window is up die with it: an Enter typed during
// the last file starts no second scan from the menu.
TEST_F(ScanWindow, KeysTypedInTheScanWindowDieWithIt) {
  const fs::path scratch = w.root / "tmp";
  fs::create_directories(scratch);
  w.file('C', "T/SLOW.ZIP", test::slow_zip("clean\n"));

  auto t = start({"C:\\T", "/R"}, {"TMPDIR=" + scratch.string()});
  t->keys({"Enter"});
  ASSERT_TRUE(test::stop_while_scanning(t->pid(), w.host('C', "T/SLOW.ZIP"), scratch)) << t->screen();
  t->keys({"Enter"});
  ASSERT_TRUE(t->wait_unread(1));
  t->signal(SIGCONT);
  wait_for_reports(*t, 1);
  t->keys({"Down"});
  EXPECT_TRUE(t->wait_for("removing them and")) << t->screen();
  leave(*t);
  EXPECT_EQ(count_of(report_text(), "END OF REPORT."), 1u) << report_text();
}

// A place in a target's tree that cannot be read (here a path longer than any
// DOS path) is told and the rest of the target is scanned; a target that
// cannot be read is told whole. The next target follows either way.
TEST_F(ScanWindow, WhatCannotBeReadIsToldAndTheRestIsScanned) {
  options({{"prompt_while_detect", 0}});
  std::string deep = "DEEP";
  for (int i = 0; i < 3; ++i) deep += "/" + std::string(200, char('A' + i));
  w.file('C', deep + "/X.COM", test::eicar());
  w.file('C', "DEEP/BAD.COM", test::eicar());
  w.file('C', "DEEP/OK.TXT");
  w.file('C', "T/OK.TXT");
  std::string place = "C:\\" + deep;
  std::replace(place.begin(), place.end(), '/', '\\');

  auto t = start({"C:\\DEEP", place, "C:\\T", "/R", "/LOG"});
  t->keys({"Enter"});
  ASSERT_TRUE(t->wait_for("Could not read", 30)) << t->screen();
  EXPECT_TRUE(t->wait_for("C:\\DEEP\\AAAA")) << t->screen();
  t->keys({"Enter"});
  ASSERT_TRUE(t->wait_for("C:\\DEEP\\BAD.COM\" is infected", 30)) << t->screen();
  t->keys({"Enter"});
  // The target over the limit.
  EXPECT_TRUE(test::within(60, [&] { return count_of(report_text(), "END OF REPORT.") == 1; })) << t->screen();
  ASSERT_TRUE(t->wait_for("Could not read", 30)) << t->screen();
  t->keys({"Enter"});
  wait_for_reports(*t, 2);
  EXPECT_TRUE(report_is(test::report_pattern(2, 1, 0) + test::report_pattern(1, 0, 0))) << report_text();
  std::string log = log_text();
  EXPECT_NE(log.find("Could not read \"" + place + "\": File name too long (ENAMETOOLONG)\n"), std::string::npos) << log;
  leave(*t);
}

TEST_F(ScanWindow, AQuarantineTargetIsToldAndTheNextOneFollows) {
  w.file('C', "NIMB/nimb.000/BAD.COM", test::eicar());
  w.file('C', "T/OK.TXT");

  auto t = start({"C:\\NIMB\\NIMB.000", "C:\\NIMB\\NIMB.000\\BAD.COM", "C:\\T", "/R"});
  t->keys({"Enter"});
  for (const char* target : {"C:\\NIMB\\NIMB.000:", "C:\\NIMB\\NIMB.000\\BAD.COM:"}) {
    ASSERT_TRUE(t->wait_for(std::string("Skipping ") + target, 30)) << t->screen();
    EXPECT_EQ(report_text(), "");
    t->keys({"Enter"});
  }
  wait_for_reports(*t, 1);
  EXPECT_TRUE(report_is(test::report_pattern(1, 0, 0))) << report_text();
  EXPECT_EQ(test::read_file(w.host('C', "NIMB/nimb.000/BAD.COM")), test::eicar());
  leave(*t);
}

TEST_F(ScanWindow, ADatabaseThatFailsToLoadIsTriedAgainForTheNextTarget) {
  fs::remove_all(w.host('C', "lib"));
  w.file('C', "T/OK.TXT");
  w.file('C', "U/OK.TXT");
  w.file('C', "U/BAD.COM", test::eicar());
  options({{"prompt_while_detect", 0}});

  auto t = start({"C:\\T", "C:\\U", "/R"});
  t->keys({"Enter"});
  ASSERT_TRUE(t->wait_for("Could not load virus database", 30)) << t->screen();
  // The box waits; the next target finds the signatures.
  w.signatures(w.host('C', "lib"));
  t->keys({"Enter"});
  ASSERT_TRUE(t->wait_for("infected", 30)) << t->screen();
  t->keys({"Enter"});
  wait_for_reports(*t, 1);
  EXPECT_TRUE(report_is(test::report_pattern(2, 1, 0))) << report_text();
  leave(*t);
}

// Signatures that another user could have written are not loaded: the box
// says where they are and why, and nothing is scanned.
TEST_F(ScanWindow, PlantedSignaturesAreRefusedWithTheReason) {
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody || ::geteuid() != 0) GTEST_SKIP() << "needs root and the user nobody";
  ASSERT_EQ(::chown(w.host('C', "lib").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  w.file('C', "T/BAD.COM", test::eicar());

  auto t = start({"C:\\T", "/C"});
  t->keys({"Enter"});
  ASSERT_TRUE(t->wait_for("another user", 30)) << t->screen();
  std::string screen = t->screen();
  for (const char* part : {"Could not load virus database: C:\\lib is", "not trusted: it belongs to another user"})
    EXPECT_NE(screen.find(part), std::string::npos) << part << "\n" << screen;
  t->keys({"Enter"});
  // Keys typed before the scan window has closed go with it.
  EXPECT_TRUE(t->wait_gone("Scanning", 30)) << t->screen();
  leave(*t);
  EXPECT_EQ(test::read_file(w.host('C', "T/BAD.COM")), test::eicar());
}

TEST_F(ScanWindow, TheErrorQuestionGoesOnOrStopsTheTargetWithoutReport) {
  // A file target that does not exist is listed, and its scan fails. Going on
  // reaches its report, written to its drive's root like any other; stopping
  // ("No", and only "No") leaves the report out. The next target follows
  // either way.
  const struct {
    const char* answer;
    std::vector<std::string> keys;
    bool report_written;
  } cases[] = {{"Yes", {"Enter"}, true},
               {"No", {"Tab", "Enter"}, false},
               // Only "No" stops: a way out that is no button goes on.
               {"Escape", {"Escape"}, true},
               {"F12", {"F12"}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    fs::remove(w.host('C', "NIMB.RPT"));
    w.file('C', "U/OK.TXT");

    auto t = start({"C:\\MISSING.TXT", "C:\\U", "/R"});
    t->keys({"Enter"});
    ASSERT_TRUE(t->wait_for("occured", 30)) << t->screen();
    EXPECT_TRUE(t->wait_for("Continue Scanning?")) << t->screen();
    t->keys(c.keys);
    std::string missing_report = c.report_written ? test::report_pattern(1, 0, 0) : "";
    wait_for_reports(*t, c.report_written ? 2 : 1);
    EXPECT_TRUE(report_is(missing_report + test::report_pattern(1, 0, 0))) << report_text();
    EXPECT_EQ(t->screen().find("Could not create report file"), std::string::npos) << t->screen();
    leave(*t);
  }
}

// The scanning library cannot make its directory for the file under TMPDIR
// and answers "clean" without reading it: that is a scanning error, asked
// about, never a silent pass (nor, here, the virus question).
TEST_F(ScanWindow, AFileTheEngineCouldNotReadAsksTheErrorQuestion) {
  w.file('C', "T/BAD.COM", test::eicar());

  auto t = start({"C:\\T", "/R", "/LOG"}, {"TMPDIR=" + (w.root / "gone").string()});
  t->keys({"Enter"});
  ASSERT_TRUE(t->wait_for("occured", 30)) << t->screen();
  EXPECT_TRUE(t->wait_for("Continue Scanning?")) << t->screen();
  EXPECT_NE(t->screen().find("C:\\T\\BAD.COM"), std::string::npos) << t->screen();
  t->keys({"Enter"});
  wait_for_reports(*t, 1);
  EXPECT_TRUE(report_is(test::report_pattern(1, 0, 0))) << report_text();
  EXPECT_EQ(log_text().find("Found the virus"), std::string::npos) << log_text();
  EXPECT_EQ(test::read_file(w.host('C', "T/BAD.COM")), test::eicar());
  leave(*t);
}

TEST_F(ScanWindow, ATargetFileThatCleanRemovedStillGetsItsReport) {
  options({{"prompt_while_detect", 0}});
  w.file('C', "T/V.COM", test::eicar());

  auto t = start({"C:\\T\\V.COM", "/R"});
  t->keys({"Tab"});
  ASSERT_TRUE(t->wait_for("taking")) << t->screen();
  t->keys({"Enter"});
  wait_for_reports(*t, 1);
  EXPECT_TRUE(report_is(test::report_pattern(1, 1, 1))) << report_text();
  EXPECT_FALSE(fs::exists(w.host('C', "T/V.COM")));
  EXPECT_EQ(t->screen().find("Could not create report file"), std::string::npos) << t->screen();
  leave(*t);
}

// The copy and the removal reach the file that was scanned, whatever its
// name leads to by then: C:\T\SUB is swapped for a link to an outside
// directory that holds a clean file of the same name, or the file itself is
// renamed and another put at its name.
class ScanWindowActs : public ScanWindow {
 protected:
  void SetUp() override {
    ScanWindow::SetUp();
    outside = w.root / "outside";
    fs::create_directories(outside);
    fs::create_directories(scratch);
  }

  void swap_directory(const std::string& name) {
    std::ofstream(outside / name) << "clean\n";
    fs::rename(w.host('C', "T/SUB"), w.host('C', "MOVED"));
    fs::create_directory_symlink(outside, w.host('C', "T/SUB"));
  }

  fs::path outside;
  // The scanning library's TMPDIR, where its files show that a scan is under way.
  const fs::path scratch = w.root / "tmp";
};

// dEtect and Clean without the question: the directory is swapped while the
// program is stopped in the scan of the archive.
TEST_F(ScanWindowActs, DetectAndCleanRemovesTheFileItScanned) {
  options({{"prompt_while_detect", 0}});
  w.file('C', "T/SUB/V.ZIP", test::slow_zip(test::eicar()));

  auto t = start({"C:\\T", "/R", "/LOG"}, {"TMPDIR=" + scratch.string()});
  t->keys({"Tab"});
  ASSERT_TRUE(t->wait_for("taking")) << t->screen();
  t->keys({"Enter"});
  ASSERT_TRUE(test::stop_while_scanning(t->pid(), w.host('C', "T/SUB/V.ZIP"), scratch)) << t->screen();
  swap_directory("V.ZIP");
  t->signal(SIGCONT);
  wait_for_reports(*t, 1);
  EXPECT_TRUE(report_is(test::report_pattern(1, 1, 1))) << report_text();
  EXPECT_TRUE(fs::is_empty(w.host('C', "MOVED")));
  EXPECT_EQ(test::read_file(outside / "V.ZIP"), "clean\n");
  EXPECT_NE(log_text().find("Removed \"C:\\T\\SUB\\V.ZIP\"\n"), std::string::npos) << log_text();
  leave(*t);
}

// A directory is opened once for every file below it: the files that follow a
// subdirectory's in the list are read from the directory the scan entered,
// although its name now leads to another one.
TEST_F(ScanWindowActs, FilesAfterASubdirectoryAreReadFromTheDirectoryEntered) {
  options({{"prompt_while_detect", 0}});
  w.file('C', "T/S/X/SLOW.ZIP", test::slow_zip("clean\n"));
  // A file that the walk lists after X.
  std::string after = test::file_listed_after(w.host('C', "T/S"), "X");
  ASSERT_FALSE(after.empty());

  auto t = start({"C:\\T", "/R"});
  t->keys({"Tab"});
  ASSERT_TRUE(t->wait_for("taking")) << t->screen();
  t->keys({"Enter"});
  // Stopped while it holds the archive, before it reaches the file after X.
  const fs::path slow = fs::canonical(w.host('C', "T/S/X/SLOW.ZIP"));
  ASSERT_TRUE(test::stop_when(t->pid(), [&](const auto& held) {
    return std::any_of(held.begin(), held.end(), [&](const auto& fd) { return fd.second == slow; });
  })) << t->screen();
  fs::rename(w.host('C', "T/S"), w.host('C', "MOVED"));
  w.file('C', "T/S/" + after, test::eicar());
  t->signal(SIGCONT);
  wait_for_reports(*t, 1);
  EXPECT_TRUE(report_is(test::report_pattern(2, 0, 0))) << report_text();
  EXPECT_EQ(test::read_file(w.host('C', "T/S/" + after)), test::eicar());
  EXPECT_EQ(test::read_file(w.host('C', "MOVED/" + after)), "clean\n");
  leave(*t);
}

// A file the walk listed that is gone when its turn comes is passed over
// without a word: no error question, not counted, and the target ends with
// its report. It goes while the program is stopped in the scan of a file
// listed before it.
TEST_F(ScanWindowActs, AListedFileThatIsGoneIsPassedOverWithoutAWord) {
  w.file('C', "T/SUB/V.ZIP", test::slow_zip("clean\n"));
  std::string gone = test::file_listed_after(w.host('C', "T/SUB"), "V.ZIP", test::eicar());
  ASSERT_FALSE(gone.empty());

  auto t = start({"C:\\T", "/R"}, {"TMPDIR=" + scratch.string()});
  t->keys({"Enter"});
  ASSERT_TRUE(test::stop_while_scanning(t->pid(), w.host('C', "T/SUB/V.ZIP"), scratch)) << t->screen();
  fs::remove(w.host('C', "T/SUB/" + gone));
  t->signal(SIGCONT);
  EXPECT_TRUE(test::within(30, [&] { return count_of(report_text(), "END OF REPORT.") == 1; })) << t->screen();
  EXPECT_TRUE(report_is(test::report_pattern(1, 0, 0))) << report_text();
  EXPECT_EQ(t->screen().find("occured"), std::string::npos) << t->screen();
  leave(*t);
}

// The question waits while the name is redirected; the answer acts on the
// file it asked about, or on nothing.
TEST_F(ScanWindowActs, TheVirusQuestionActsOnTheFileItAskedAbout) {
  const struct {
    const char* answer;
    std::vector<std::string> keys;
    bool swap_directory;  // else the file is replaced
  } cases[] = {
      {"Quarrantine", {"Tab", "Enter"}, true},
      {"Clean", {"Tab", "Tab", "Enter"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    fs::remove(w.host('C', "NIMB.RPT"));
    fs::remove(w.host('C', "NIMB/nimb.log"));
    fs::remove_all(w.host('C', "NIMB/nimb.000"));
    fs::remove_all(w.host('C', "T"));
    fs::remove_all(w.host('C', "MOVED"));
    w.file('C', "T/SUB/BAD.COM", test::eicar());

    auto t = start({"C:\\T", "/R", "/LOG"});
    t->keys({"Enter"});
    ASSERT_TRUE(t->wait_for("Quarrantine", 30)) << t->screen();
    if (c.swap_directory) {
      swap_directory("BAD.COM");
    } else {
      fs::rename(w.host('C', "T/SUB/BAD.COM"), w.host('C', "T/SUB/BAD.OLD"));
      w.file('C', "T/SUB/BAD.COM", "replacement\n");
    }
    t->keys(c.keys);
    if (c.swap_directory) {
      wait_for_reports(*t, 1);
      EXPECT_TRUE(report_is(test::report_pattern(1, 1, 1))) << report_text();
      EXPECT_TRUE(fs::is_empty(w.host('C', "MOVED")));
      EXPECT_EQ(test::read_file(w.host('C', "NIMB/nimb.000/BAD.COM")), test::eicar());
      EXPECT_EQ(test::read_file(outside / "BAD.COM"), "clean\n");
    } else {
      ASSERT_TRUE(t->wait_for("Could not clean", 30)) << t->screen();
      t->keys({"Enter"});
      wait_for_reports(*t, 1);
      EXPECT_TRUE(report_is(test::report_pattern(1, 1, 0))) << report_text();
      EXPECT_EQ(test::read_file(w.host('C', "T/SUB/BAD.OLD")), test::eicar());
      EXPECT_EQ(test::read_file(w.host('C', "T/SUB/BAD.COM")), "replacement\n");
      EXPECT_EQ(log_text().find("Removed"), std::string::npos) << log_text();
    }
    leave(*t);
  }
}

}  // namespace
