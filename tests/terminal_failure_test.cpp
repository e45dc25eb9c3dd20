// A terminal that fails the full-screen interface: one that newt cannot drive,
// and one closed under a running screen while hang-ups are ignored (nohup).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "help_builder.h"
#include "pty_program.h"
#include "test_world.h"

namespace {

const std::string menu_shown = "removing them.";  // the Detect button's description
const std::string down = "\x1b[B";
const std::string f1 = "\x1bOP";

// Every screen ends the program with status 2 when its terminal is closed
// under it, instead of going round again on a terminal that is gone.
TEST(TerminalFailure, ClosedTerminalEndsEveryScreenWithStatusTwo) {
  struct {
    const char* screen;
    std::string keys;   // from the main menu to the screen
    std::string shown;  // a text of the screen once it is up
    bool help_file = false;
  } cases[] = {
      {"main menu", "", menu_shown},
      {"help window", f1, "NIMB Help", true},
      {"options dialog", down + down + down + "\r", "Quick Scan"},
      {"selector", down + down + "\r", "Select a File"},
      {"virus prompt", "\r", "What action"},
      {"message box", f1, "Could not open the help"},
  };
  for (const auto& c : cases) {
    test::world w;
    w.install();
    w.signatures(w.host('C', "lib"));
    w.file('C', "V/BAD.COM", test::eicar());
    if (c.help_file) {
      test::help_builder b;
      b.topics = {{"Intro", "Welcome."}};
      w.file('C', "NIMB/nimb.hlp", b.bytes());
    }
    test::pty_program p(w, {"C:\\V"}, {}, /*ignore_hangup=*/true);
    ASSERT_TRUE(p.wait_for(menu_shown)) << c.screen << "\n" << p.out;
    p.keys(c.keys);
    ASSERT_TRUE(p.wait_for(c.shown)) << c.screen << "\n" << p.out;
    p.close();
    EXPECT_EQ(p.wait_exit(10), 2) << c.screen;
  }
}

// A terminal that goes away while the virus question is up ends the program
// with 2 in both scans, and nothing is done to the file: a failed read is no
// answer.
TEST(TerminalFailure, ATerminalClosedAtTheVirusQuestionLeavesTheFile) {
  for (const std::string& scan : {std::string("\r"), down + "\r"}) {  // Detect, dEtect and Clean
    test::world w;
    w.install();
    w.signatures(w.host('C', "lib"));
    w.file('C', "V/BAD.COM", test::eicar());
    test::pty_program p(w, {"C:\\V"}, {}, /*ignore_hangup=*/true);
    ASSERT_TRUE(p.wait_for(menu_shown)) << p.out;
    p.keys(scan);
    ASSERT_TRUE(p.wait_for("What action")) << p.out;
    p.close();
    EXPECT_EQ(p.wait_exit(10), 2);
    EXPECT_EQ(test::read_file(w.host('C', "V/BAD.COM")), test::eicar());
    EXPECT_TRUE(test::fs::is_empty(w.host('C', "NIMB/nimb.000")));
  }
}

// A terminal closed while a pressed button shows (newt holds it down about
// 0.3 s before acting) is gone before the window the button opens: that
// window ends the program with status 2 as well.
TEST(TerminalFailure, TerminalClosedBeforeAWindowOpensEndsWithStatusTwo) {
  struct {
    const char* button;
    std::string keys;  // from Detect: moves, then Enter
  } cases[] = {
      {"Detect", "\r"},
      {"Select New Drive", down + down + "\r"},
      {"Options", down + down + down + "\r"},
  };
  for (const auto& c : cases) {
    test::world w;
    w.install();
    w.signatures(w.host('C', "lib"));
    w.file('C', "V/A.TXT");
    test::pty_program p(w, {"C:\\V"}, {}, /*ignore_hangup=*/true);
    ASSERT_TRUE(p.wait_for(menu_shown)) << c.button << "\n" << p.out;
    // The moves take a few milliseconds; the pressed button then shows.
    p.keys(c.keys);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    p.close();
    EXPECT_EQ(p.wait_exit(5), 2) << c.button;
  }
}

// Standard input and output are a terminal that is not the controlling one
// (started through setsid, /dev/tty cannot be opened): keys are read from
// standard input all the same.
TEST(TerminalFailure, TerminalThatIsNotTheControllingOneTakesKeys) {
  for (const std::string way_out : {"\x1b[21~", "\x1b"}) {  // F10, Esc
    test::world w;
    w.install();
    test::pty_program p(w, {}, {}, false, 25, /*controlling=*/false);
    ASSERT_TRUE(p.wait_for(menu_shown)) << p.out;
    p.keys(down);
    EXPECT_TRUE(p.wait_for("taking any other")) << p.out;
    p.keys(way_out);
    EXPECT_EQ(p.wait_exit(10), 0) << p.out;
  }
}

// A terminal that newt's screen library cannot drive is said to be so, with
// status 2, never taken for a run that found something (status 1).
TEST(TerminalFailure, TerminalThatCannotBeDrivenIsToldWithStatusTwo) {
  const std::string message =
      "The full-screen interface cannot drive this terminal; set TERM to a terminal it knows, or use /P for a "
      "command-line scan.\r\n";
  for (const char* term : {"TERM=dumb", "TERM=nimb-no-such-terminal", "TERM=", "TERM"}) {
    test::world w;
    w.install();
    test::pty_program p(w, {}, {term});
    EXPECT_EQ(p.wait_exit(30), 2) << term << "\n" << p.out;
    EXPECT_EQ(p.out, "Nimbro Anti-Virus 0.2.1\r\n" + message) << term;
  }
}

// Why the interface cannot start goes to standard error with status 2, also
// when standard output leads to a file (nimb > out.txt typed on a terminal).
TEST(TerminalFailure, WhyTheInterfaceCannotStartGoesToStandardError) {
  const std::string banner = "Nimbro Anti-Virus 0.2.1\n";
  const struct {
    const char* name;
    std::vector<std::string> env;
    int fd;                   // the descriptor that leads to a file
    std::string on_terminal;  // all the terminal shows
    std::string in_file;
  } cases[] = {
      {"output to a file", {}, 1,
       "The full-screen interface needs a terminal; use /P for a command-line scan.\r\n", banner},
      {"TERM=dumb", {"TERM=dumb"}, 2, "Nimbro Anti-Virus 0.2.1\r\n",
       "The full-screen interface cannot drive this terminal; set TERM to a terminal it knows, or use /P for a "
       "command-line scan.\n"},
  };
  for (const auto& c : cases) {
    test::world w;
    w.install();
    std::string file = (w.root / "out.txt").string();
    test::pty_program p(w, {}, c.env, false, 25, true, true, {{c.fd, file}});
    EXPECT_EQ(p.wait_exit(30), 2) << c.name;
    EXPECT_EQ(p.out, c.on_terminal) << c.name;
    EXPECT_EQ(test::read_file(file), c.in_file) << c.name;
  }
}

}  // namespace
