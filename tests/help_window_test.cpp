#include "help/help_window.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "help_builder.h"
#include "terminal.h"
#include "test_world.h"

namespace {

namespace fs = std::filesystem;
using test::help_builder;
using test::help_link;

// Topic 0 holds the text under test; the others are link targets.
help_builder page(const std::string& text) {
  help_builder b;
  b.topics = {{"Main", text}, {"Switches", "s"}, {"ABCDEFGHIJKLMNOPQRST", "n"}};
  b.index = {1, 0, 99, -1, 2};
  return b;
}

class HelpDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    w.drive('C');
    w.use_drives();
  }
  std::unique_ptr<nimb::help_file> open(const help_builder& b) {
    w.file('C', "NIMB.HLP", b.bytes());
    return nimb::help_file_open("c:\\nimb.hlp");
  }
  std::optional<std::string> display(const std::string& text) {
    auto h = open(page(text));
    if (!h) return "(no open)";
    return nimb::help_display_text(*h, 0);
  }
  test::world w;
};

TEST_F(HelpDisplay, EscapesAndLinks) {
  struct {
    std::string text, shown;
  } cases[] = {
      {"plain text", "plain text"},
      {"a\\nb\\Nc", "a\nb\nc"},
      {"a\\tb\\Tc", "a\tb\tc"},
      {"one \\\\ backslash", "one \\ backslash"},
      {"\\\\n is no line break", "\\n is no line break"},
      {"\\x\\Q\\\xc9\\\xce", "\\x\\Q\\\xc9\\\xce"},  // other bytes unchanged, never lower-cased
      {"see " + help_link(0) + " now", "see <Switches> now"},
      {help_link(1) + help_link(4), "<Main><ABCDEFGHIJKLMNOPQRST>"},  // a name filling its field
      // Links that lead nowhere are shown, never followed.
      {"a" + help_link(2) + "b", "a<?>b"},      // index entry names no topic
      {"a" + help_link(3) + "b", "a<?>b"},      // index entry -1
      {"a" + help_link(5) + "b", "a<?>b"},      // past the index table
      {"a" + help_link(-1) + "b", "a<?>b"},     // negative position
      {"a" + help_link(300) + "b", "a<?>b"},    // both bytes of the position count
      // The end of the text cuts units short.
      {"end" + help_link(0).substr(0, 3), "end<Switches>"},
      {"end" + help_link(0).substr(0, 2), "end"},
      {std::string("end\0", 4), "end"},
      {"end\\", "end\\"},
      // An escaped zero byte ends what is shown.
      {std::string("before\\\0after", 13), "before\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(display(c.text), c.shown) << c.text;
}

TEST_F(HelpDisplay, TextLongerThanTwiceItsUnits) {
  std::string text, shown;
  for (int i = 0; i < 200; ++i) {
    text += help_link(4);
    shown += "<ABCDEFGHIJKLMNOPQRST>";
  }
  EXPECT_EQ(display(text), shown);
}

TEST_F(HelpDisplay, PagesWithoutText) {
  help_builder b = page("");
  b.topics[1].length = 1000;  // past the end of the file
  auto h = open(b);
  ASSERT_TRUE(h);
  for (int topic : {0, 1, 3, -1}) EXPECT_FALSE(nimb::help_display_text(*h, topic)) << topic;
  EXPECT_EQ(nimb::help_display_text(*h, 2), "n");
}

// The window in the real program, opened with F1 from the main menu.

constexpr double patience = 30;  // generous: tests run in parallel and under sanitizers

class HelpWindow : public ::testing::Test {
 protected:
  /// Starts the program on the main menu, with `file` as its help file.
  void start(const std::optional<std::string>& file) {
    w.install();
    if (file) help_path = w.file('C', "NIMB/NIMB.HLP", *file);
    t = std::make_unique<test::terminal>(w, std::vector<std::string>{});
    ASSERT_TRUE(t->wait_for("Main Menu", patience)) << t->screen();
  }
  void open_help(const std::string& expected) {
    t->keys({"F1"});
    ASSERT_TRUE(t->wait_for(expected, patience)) << t->screen();
  }
  // A new page has the focus on Index, so each button is reached from there.
  void back() { t->keys({"Tab", "Tab", "Enter"}); }
  void forward() { t->keys({"Tab", "Tab", "Tab", "Enter"}); }
  void exit_help() {
    t->keys({"Tab", "Tab", "Tab", "Tab", "Enter"});
    expect_menu();
  }
  void expect_menu() {
    EXPECT_TRUE(t->wait_gone("NIMB Help", patience)) << t->screen();
    EXPECT_TRUE(t->wait_for("Main Menu", patience)) << t->screen();
  }
  // The message names the file, each time, and leaves the menu as it was.
  void expect_open_failure() {
    for (int i = 0; i < 2; ++i) {
      open_help("Could not open the help file");  // newt wraps the path onto the next row
      expect("\u2502 \"c:\\nimb\\nimb.hlp\"");
      t->keys({"Enter"});
      EXPECT_TRUE(t->wait_gone("Could not open", patience)) << t->screen();
      expect_menu();
    }
    leave_program();
  }
  void expect(const std::string& text) { EXPECT_TRUE(t->wait_for(text, patience)) << t->screen(); }
  // Leaves the menu; the program must end with status 0.
  void leave_program() {
    t->keys({"Escape"});
    EXPECT_EQ(t->wait_exit(patience), 0) << t->screen();
  }
  // How many of the program's descriptors are open on the help file.
  int help_file_descriptors() const {
    std::error_code ec;
    fs::path target = fs::canonical(help_path, ec);
    int n = 0;
    for (const auto& [fd, path] : test::held_files(t->pid())) n += path == target;
    return n;
  }

  test::world w;
  std::unique_ptr<test::terminal> t;
  fs::path help_path;
};

TEST_F(HelpWindow, PagesWrapAtBothEndsAndExitReturnsToTheMenu) {
  help_builder b;
  b.topics = {{"Intro", "Welcome to NIMB.\\nSee " + help_link(0) + " and \\\\ more."},
              {"Switches", "All the switches are here."},
              {"Empty", ""},
              {"Broken", "cut", std::nullopt, 100000}};
  b.index = {1};
  start(b.bytes());
  open_help("See <Switches> and \\ more.");
  expect("\u2502Welcome to NIMB.");  // the line break put "See" on a row of its own
  expect("\u2502See <Switches>");
  EXPECT_EQ(help_file_descriptors(), 1);

  forward();
  expect("All the switches are here.");
  forward();
  expect("Could not display help page");
  forward();
  forward();
  expect("Welcome to NIMB.");  // after the last topic, the first
  back();
  expect("Could not display help page");  // before the first, the last
  back();
  back();
  expect("All the switches are here.");

  exit_help();
  EXPECT_EQ(help_file_descriptors(), 0);
  // A new window starts on topic 0 again, built anew.
  open_help("Welcome to NIMB.");
  exit_help();
  open_help("Welcome to NIMB.");
  exit_help();
  EXPECT_EQ(help_file_descriptors(), 0);
  leave_program();
}

TEST_F(HelpWindow, ButtonsAndKeysThatKeepThePage) {
  help_builder b;
  std::string lines;
  for (int i = 1; i <= 60; ++i) lines += (i > 1 ? "\\n" : "") + std::string(i < 10 ? "line 0" : "line ") + std::to_string(i);
  b.topics = {{"Long", lines}, {"Other", "The other page."}};
  start(b.bytes());
  open_help("line 01");

  t->keys({"Tab", "Tab", "Tab", "Tab", "Tab", "PageDown"});  // scroll the text box
  expect("line 32");
  EXPECT_TRUE(t->wait_gone("line 01", patience)) << t->screen();
  // Index, Keywords, F12, Esc and F1 change nothing: the same form goes on, its
  // focus on Keywords and the text where it was scrolled to.
  t->keys({"Tab", "Enter", "Tab", "Enter", "F12", "Escape", "F12", "F1"});
  t->keys({"Tab", "Tab", "Tab", "Tab", "Down"});
  expect("line 33");
  EXPECT_EQ(t->screen().find("line 17"), std::string::npos) << t->screen();
  EXPECT_EQ(t->screen().find("NIMB Help") != std::string::npos, true);

  // Back to Index and then to Forward: the other page, from its start.
  t->keys({"Tab", "Tab", "Tab", "Tab", "Enter"});
  expect("The other page.");
  exit_help();
  leave_program();
}

// Escape keeps the help window, so a sequence newt reads as Escape must go
// whole: Alt+Enter leaves no Enter, and a mouse report no space, to press
// Forward, where the focus is, with the next key.
TEST_F(HelpWindow, ASequenceReadAsEscapeGoesWhole) {
  help_builder b;
  b.topics = {{"First", "The first page."}, {"Second", "The second page."}};
  start(b.bytes());
  for (const std::string sent : {"\x1b\r", "\x1b[M !!"}) {
    SCOPED_TRACE(sent.size() == 2 ? "Alt+Enter" : "a mouse report");
    open_help("The first page.");
    t->keys({"Tab", "Tab", "Tab"});
    t->bytes(sent);
    t->keys({"Tab", "Enter"});  // Exit
    expect_menu();
    EXPECT_EQ(t->screen().find("The second page."), std::string::npos) << t->screen();
  }
  leave_program();
}

TEST_F(HelpWindow, SingleTopicKeepsItsFormOnBackAndForward) {
  help_builder b;
  b.topics = {{"Only", "The only page."}};
  start(b.bytes());
  open_help("The only page.");
  // The focus stays on each pressed button: Back, then Forward, then Exit.
  t->keys({"Tab", "Tab", "Enter", "Tab", "Enter", "Tab", "Enter"});
  expect_menu();
  leave_program();
}

TEST_F(HelpWindow, FileWithoutTopicsShowsTheFailurePage) {
  help_builder b;
  start(b.bytes());
  open_help("Could not display help page");
  back();     // topic -1
  forward();  // topic 0
  expect("Could not display help page");
  exit_help();
  leave_program();
}

TEST_F(HelpWindow, MissingHelpFile) {
  start(std::nullopt);
  expect_open_failure();
}

TEST_F(HelpWindow, AHelpFileThatIsAFifoIsNeverWaitedOn) {
  start(std::nullopt);
  ASSERT_EQ(::mkfifo(w.host('C', "NIMB/NIMB.HLP").c_str(), 0666), 0);
  expect_open_failure();
}

TEST_F(HelpWindow, HelpFileCutShort) {
  help_builder b;
  b.topics = {{"Intro", "text"}};
  b.index = {0};
  start(b.bytes().substr(0, 52 + 32 + 3));
  expect_open_failure();
}

}  // namespace
