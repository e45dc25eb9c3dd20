// Screen start and the main menu: the line count, the first screen, the focus,
// the ways out and help.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <csignal>
#include <unistd.h>

#include "core/switches.h"
#include "pty_program.h"
#include "terminal.h"
#include "test_world.h"
#include "tui/full_screen.h"

namespace {

using nimb::SW_25;
using nimb::SW_28;
using nimb::SW_43;
using nimb::SW_50;
using nimb::SW_60;

const std::string title = "Nimbro Anti-Virus 0.2.1";
const char* const detect_text = "for viruses without";
const char* const clean_text = "removing them and";
const char* const select_text = "Select a new drive";
const char* const options_text = "Opens a dialog box";
const char* const exit_text = "Exit Nimbro";

// An options file in a form the program reads but never writes (upper-case
// keys), so that any rewrite shows.
const std::vector<std::pair<std::string, int>> stored_options = {
    {"fast_detection", 0}, {"auto_save", 1},       {"detection_only", 0}, {"check_all_files", 0},
    {"anti_stealth", 1},   {"prompt_while_detect", 0}, {"create_report", 1},  {"create_backup", 0},
    {"disable_alarm", 1},  {"new_floppies", 0},    {"new_checksums", 0},  {"verify_integrity", 0},
    {"db_notemp", 1},
};

std::string options_text_with(bool upper) {
  std::string text = "\n[options]\n";
  for (const auto& [key, value] : stored_options) {
    std::string k = key;
    if (upper)
      for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    text += k + " = " + std::to_string(value) + "\n";
  }
  return text;
}

// The line-count requests (CSI 8;n t) in a terminal's input, in order.
std::vector<std::string> line_requests(const std::string& out) {
  std::vector<std::string> found;
  std::regex request("\x1b\\[8;[0-9]+t");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), request); it != std::sregex_iterator(); ++it)
    found.push_back(it->str());
  return found;
}

struct raw_run {
  std::string out;  ///< every byte the program wrote to its terminal
  int status = -1;  ///< the exit status, or -1 when it did not exit
  int signal = 0;   ///< the signal that ended it, or 0
};

// Runs the installed program on a pseudo-terminal of `rows` rows, once the
// menu shows leaves it with F10 (or sends it `sig`), and keeps every byte it wrote.
raw_run run_on_pty(test::world& w, const std::vector<std::string>& args, unsigned short rows, int sig = 0) {
  test::pty_program program(w, args, {}, false, rows);
  if (program.wait_for("removing them.", 60)) {
    if (sig)
      program.signal(sig);
    else
      program.keys("\x1b[21~");  // F10
  }
  int code = program.wait_exit(60);
  raw_run result;
  result.out = program.out;
  result.status = code >= 0 && code < 128 ? code : -1;
  result.signal = code >= 128 ? code - 128 : 0;
  return result;
}

}  // namespace

TEST(MainMenu, LineSwitchesAskForTheLargestCount) {
  struct {
    uint32_t bits;
    int lines;
  } cases[] = {
      {0, 0},
      {nimb::SW_BF | nimb::SW_ANSI | nimb::SW_P, 0},
      {SW_25, 25},
      {SW_28, 28},
      {SW_43, 43},
      {SW_50, 50},
      {SW_60, 60},
      {SW_25 | SW_50, 50},
      {SW_43 | SW_28, 43},
      {SW_28 | SW_60 | SW_25, 60},
      {nimb::SW_LINES_MASK, 60},
  };
  for (const auto& c : cases) EXPECT_EQ(nimb::requested_screen_lines(c.bits), c.lines) << std::hex << c.bits;
}

TEST(MainMenu, LabelsAreEighteenColumnsEach) {
  for (const char* label : nimb::menu_labels) EXPECT_EQ(std::strlen(label), 18u) << '"' << label << '"';
}

// The line count is asked for before the menu is drawn, and under a line
// switch the count measured at start, whatever it is, is asked for again at
// the very end, after newt is done: on leaving the menu and on a signal.
TEST(MainMenu, LineCountIsSetAtStartAndRestoredAtExit) {
  struct {
    std::vector<std::string> args;
    unsigned short rows;
    std::string at_start, at_exit;
    int sig = 0;
  } cases[] = {
      {{}, 30, "", ""},  // no line switch: nothing either way
      {{}, 43, "", ""},
      {{"/50"}, 25, "\x1b[8;50t", "\x1b[8;25t"},
      {{"/50"}, 24, "\x1b[8;50t", "\x1b[8;24t"},
      {{"/43", "/28"}, 50, "\x1b[8;43t", "\x1b[8;50t"},
      {{"/60"}, 25, "", "\x1b[8;25t"},
      {{"/60"}, 24, "", "\x1b[8;24t"},
      {{"/50"}, 24, "\x1b[8;50t", "\x1b[8;24t", SIGTERM},
      {{}, 24, "", "", SIGHUP},
  };
  test::world w;
  w.install();
  for (const auto& c : cases) {
    std::string label = ::testing::PrintToString(c.args) + " rows " + std::to_string(c.rows) + " signal " +
                        std::to_string(c.sig);
    raw_run r = run_on_pty(w, c.args, c.rows, c.sig);
    EXPECT_EQ(r.status, c.sig ? -1 : 0) << label;
    EXPECT_EQ(r.signal, c.sig) << label;
    size_t menu = r.out.find("Main Menu");
    ASSERT_NE(menu, std::string::npos) << label;
    // newt has left the alternate screen after its last drawing.
    size_t restored = r.out.rfind("\x1b[?1049l");
    ASSERT_NE(restored, std::string::npos) << label;
    EXPECT_GT(restored, r.out.rfind("removing them.")) << label;
    EXPECT_GT(r.out.rfind("\x1b[?25h"), r.out.rfind("removing them.")) << label;  // the cursor shows
    std::vector<std::string> expected;
    if (!c.at_start.empty()) expected.push_back(c.at_start);
    if (!c.at_exit.empty()) expected.push_back(c.at_exit);
    EXPECT_EQ(line_requests(r.out), expected) << label;
    if (!c.at_start.empty()) {
      EXPECT_LT(r.out.find(c.at_start), menu) << label;
    }
    if (!c.at_exit.empty()) {
      EXPECT_TRUE(r.out.ends_with(c.at_exit)) << label;
    }
  }
}

TEST(MainMenu, FirstScreenShowsTheMenuWithDetectFocused) {
  test::world w;
  w.install();
  w.drive('D');
  std::string first;
  {
    test::terminal t(w, {"d:/"});
    ASSERT_TRUE(t.wait_for(detect_text, 30)) << t.screen();
    first = t.screen();
  }
  std::string top = first.substr(0, first.find('\n'));
  EXPECT_EQ(top, title) << first;
  for (const char* text : {"Main Menu", "      Detect      ", " dEtect and Clean ", " Select New Drive ",
                           "     Options      ", "       eXit       ", "Scan the selected", "removing them.",
                           "Current File/Directory", "D:\\"})
    EXPECT_NE(first.find(text), std::string::npos) << text << "\n" << first;
  EXPECT_EQ(first.find(clean_text), std::string::npos) << first;

  // The console-stream switches change nothing on the screen.
  for (const char* word : {"/BF", "/ANSI"}) {
    test::terminal t(w, {"d:/", word});
    ASSERT_TRUE(t.wait_for(detect_text, 30)) << word << "\n" << t.screen();
    EXPECT_EQ(t.screen(), first) << word;
  }
}

TEST(MainMenu, LongTargetWrapsOverTheFourRowsOfThePathBox) {
  test::world w;
  w.install();
  std::string path = "C:\\" + std::string(30, 'A') + "\\" + std::string(30, 'B') + "\\" + std::string(30, 'C') +
                     "\\" + std::string(30, 'D') + "\\" + std::string(30, 'E') + "\\" + std::string(30, 'F');
  test::terminal t(w, {path});
  ASSERT_TRUE(t.wait_for(detect_text, 30)) << t.screen();
  std::string screen = t.screen();
  // newt fills 34 of the box's 35 columns; the fourth row ends inside the E part.
  for (const char* row : {"C:\\AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\\B     ", "BBBBBBBBBBBBBBBBBBBBBBBBBBBBB\\CCCCC     ",
                          "CCCCCCCCCCCCCCCCCCCCCCCCC\\DDDDDDDDD     ", "DDDDDDDDDDDDDDDDDDDDD\\EEEEEEEEEEEEE     "})
    EXPECT_NE(screen.find(row), std::string::npos) << row << "\n" << screen;
  EXPECT_EQ(screen.find("EEEEEEEEEEEEEEEEEEEEEEEEEEEEEE"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("FFF"), std::string::npos) << screen;
}

TEST(MainMenu, DescriptionFollowsTheFocus) {
  test::world w;
  w.install();
  test::terminal t(w, {});
  ASSERT_TRUE(t.wait_for(detect_text, 30)) << t.screen();
  struct {
    const char* key;
    const char* shown;
  } steps[] = {
      {"Tab", clean_text}, {"Down", select_text}, {"Down", options_text},
      {"Tab", exit_text},  {"Up", options_text},  {"BTab", select_text},
  };
  for (const auto& s : steps) {
    t.keys({s.key});
    EXPECT_TRUE(t.wait_for(s.shown, 30)) << s.key << " -> " << s.shown << "\n" << t.screen();
  }
  EXPECT_EQ(t.screen().find(options_text), std::string::npos) << t.screen();
}

TEST(MainMenu, EveryWayOutEndsWithStatusZeroOptionsSavedAndTheScreenRestored) {
  struct {
    const char* name;
    std::vector<std::string> keys;
  } ways[] = {
      {"Esc", {"Escape"}},
      {"F10", {"F10"}},
      {"F12", {"F12"}},
      {"eXit", {"Tab", "Tab", "Tab", "Tab", "Enter"}},
  };
  for (const auto& way : ways) {
    test::world w;
    w.install();
    test::fs::path ini = w.file('C', "NIMB/nimb.ini", options_text_with(true));
    test::terminal t(w, {});
    ASSERT_TRUE(t.wait_for(detect_text, 30)) << way.name << "\n" << t.screen();
    for (const auto& k : way.keys) t.keys({k});
    EXPECT_EQ(t.wait_exit(30), 0) << way.name << "\n" << t.screen();
    EXPECT_TRUE(t.wait_gone("Main Menu", 30)) << way.name << "\n" << t.screen();
    // Auto Save rewrote the file, values kept.
    EXPECT_EQ(test::read_file(ini), options_text_with(false)) << way.name;
  }
}

// Every signal whose default action ends a program ends this one as it would
// end any program, but only after the terminal has its modes, its screen and
// its cursor back; also while a message box waits, which runs no form timer,
// and also for a fault. SIGXFSZ stays ignored, as the program keeps it from
// the start so that a write past a file size limit fails instead.
TEST(MainMenu, SignalGivesTheTerminalBack) {
  struct {
    int sig;
    bool in_message_box;
  } cases[] = {{SIGTERM, false}, {SIGHUP, false},  {SIGINT, false},  {SIGTERM, true},  {SIGQUIT, false},
               {SIGUSR1, false}, {SIGUSR2, false}, {SIGALRM, false}, {SIGVTALRM, false}, {SIGPROF, false},
               {SIGXCPU, false}, {SIGPIPE, false}, {SIGQUIT, true},
               // a fault inside the screen library
               {SIGSEGV, false}, {SIGBUS, false}, {SIGABRT, false}, {SIGILL, false}, {SIGFPE, false},
               {SIGTRAP, false}, {SIGSYS, false},
               // ignored
               {SIGXFSZ, false}};
  for (const auto& c : cases) {
    std::string label = std::string(strsignal(c.sig)) + (c.in_message_box ? " in a message box" : "");
    test::world w;  // no help file: F1 shows a message box
    w.install();
    test::terminal t(w, {"/50"});
    ASSERT_TRUE(t.wait_for(detect_text, 30)) << label << "\n" << t.screen();
    if (c.in_message_box) {
      t.keys({"F1"});
      ASSERT_TRUE(t.wait_for("Could not open the help file", 30)) << label << "\n" << t.screen();
    }
    t.signal(c.sig);
    if (c.sig == SIGXFSZ) {
      t.keys({"Down"});
      EXPECT_TRUE(t.wait_for(clean_text, 30)) << label << "\n" << t.screen();
      t.keys({"F10"});
      EXPECT_EQ(t.wait_exit(30), 0) << label << "\n" << t.screen();
      continue;
    }
    EXPECT_EQ(t.wait_exit(30), 128 + c.sig) << label << "\n" << t.screen();
    EXPECT_TRUE(t.wait_gone("Main Menu", 30)) << label << "\n" << t.screen();
    EXPECT_EQ(t.pane("#{alternate_on} #{cursor_flag}"), "0 1") << label;
    std::string modes = t.modes();
    for (const char* mode : {"echo", "icanon", "isig"})
      EXPECT_TRUE(std::regex_search(modes, std::regex(std::string("(^|\\s)") + mode + "(\\s|$)")))
          << label << ": " << mode << "\n" << modes;
    EXPECT_NE(modes.find("intr = ^C;"), std::string::npos) << label << "\n" << modes;
  }
}

TEST(MainMenu, HelpKeyReturnsToTheMenuWithTheSameFocus) {
  test::world w;  // no help file: the help window can only say so
  w.install();
  test::terminal t(w, {});
  ASSERT_TRUE(t.wait_for(detect_text, 30)) << t.screen();
  t.keys({"Down", "Down", "Down"});
  ASSERT_TRUE(t.wait_for(options_text, 30)) << t.screen();
  for (int round = 0; round < 2; ++round) {
    t.keys({"F1"});
    if (t.wait_for("NIMB Help", 3)) {
      t.keys({"Enter"});
      ASSERT_TRUE(t.wait_gone("NIMB Help", 30)) << t.screen();
    }
    EXPECT_TRUE(t.wait_for(options_text, 30)) << t.screen();
  }
  t.keys({"Down"});
  EXPECT_TRUE(t.wait_for(exit_text, 30)) << t.screen();
  t.keys({"F10"});
  EXPECT_EQ(t.wait_exit(30), 0) << t.screen();
}
