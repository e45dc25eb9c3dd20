// What takes the terminal from the full-screen interface: a key that newt
// would wait after, a stop and the continue after it, a resize.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include "pty_program.h"
#include "terminal.h"
#include "test_world.h"

namespace {

const std::string menu_shown = "removing them.";  // the Detect button's description
const std::string clean_text = "removing them and";  // dEtect and Clean's

bool report_written(test::world& w) {
  return test::read_file(w.host('C', "NIMB.RPT")).find("END OF REPORT.") != std::string::npos;
}

// Neither Ctrl-Z nor Ctrl-L holds up a scan: with no other key the scan
// reaches its end. Ctrl-Z stops the program where the terminal has it as its
// suspend key (here in a process group that no shell controls, where the stop
// is discarded and the program goes on); it is a key that does nothing where
// the terminal is not the program's controlling one or has no suspend key.
TEST(TerminalHandover, NoKeyHoldsUpAScan) {
  const struct {
    const char* name;
    std::string key;
    bool controlling;
    bool suspend_key;
  } cases[] = {
      {"Ctrl-Z", "\x1a", true, true},
      {"Ctrl-Z, not the controlling terminal", "\x1a", false, true},
      {"Ctrl-Z, no suspend key", "\x1a", true, false},
      {"Ctrl-L", "\x0c", true, true},
  };
  for (const auto& c : cases) {
    test::world w;
    w.install();
    w.signatures(w.host('C', "lib"));
    for (int i = 0; i < 60; ++i) w.file('C', "T/F" + std::to_string(100 + i) + ".TXT");
    test::pty_program p(w, {"C:\\T", "/R"}, {}, false, 25, c.controlling, c.suspend_key);
    ASSERT_TRUE(p.wait_for(menu_shown)) << c.name << "\n" << p.out;
    p.keys("\r");
    ASSERT_TRUE(p.wait_for("Cancel")) << c.name << "\n" << p.out;
    p.keys(c.key);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!report_written(w) && std::chrono::steady_clock::now() < end) p.wait_for("\x01no such output\x02", 0.1);
    EXPECT_TRUE(report_written(w)) << c.name;
    // F10 at the menu; one typed while the scan window is still closing goes
    // with it, so it is typed again until the menu takes it.
    int status = -1;
    for (int tries = 0; tries < 10 && status < 0; ++tries) {
      p.keys("\x1b[21~");
      status = p.wait_exit(1);
    }
    EXPECT_EQ(status, 0) << c.name;
  }
}

// Ctrl-Z: the shell reports the program stopped.
void suspend(test::terminal& t) {
  t.keys({"C-z"});
  ASSERT_TRUE(t.wait_for("Stopped", 10)) << t.screen();
  ASSERT_TRUE(test::within(10, [&] { return t.state() == 'T'; })) << t.state();
}

// Types `line` into the shell.
void shell(test::terminal& t, const std::string& line) {
  t.type(line);
  t.keys({"Enter"});
}

// "bg", and waits until the program has run after the continue and settled:
// stopped again, or (where it goes on in the background) waiting.
void continue_in_background(test::terminal& t) {
  long before = t.switches();
  shell(t, "bg");
  ASSERT_TRUE(test::within(10, [&] {
    char state = t.state();
    return t.switches() != before && (state == 'T' || state == 'S');
  })) << t.state();
}

// Makes sure that the shell has taken in that the program is stopped, so
// that fg continues it and kill %1 sends the continue: bash may miss the
// news of a stop in the background until a child of its own next ends.
void shell_sees_it_stopped(test::terminal& t) {
  shell(t, "clear; env true; jobs; echo jobs-$((1 + 1))");
  ASSERT_TRUE(t.wait_for("jobs-2", 10)) << t.screen();
  ASSERT_NE(t.screen().find("Stopped"), std::string::npos) << t.screen();
}

// The program has the terminal: its screen, and keys read one by one at once
// (Down moves the menu); F10 ends it with 0.
void has_the_terminal(test::terminal& t, const std::string& how) {
  ASSERT_TRUE(t.wait_for(menu_shown, 10)) << how << "\n" << t.screen();
  EXPECT_EQ(t.pane("#{alternate_on}"), "1") << how;
  t.keys({"Down"});
  EXPECT_TRUE(t.wait_for(clean_text, 5)) << how << "\n" << t.screen();
  t.keys({"F10"});
  EXPECT_EQ(t.wait_exit(10), 0) << how << "\n" << t.screen();
}

// In a shell with job control, a stop gives the terminal back to the shell
// (its prompt on the normal screen); "fg" gives it to the program again,
// which redraws its screen and reads keys one by one at once.
TEST(TerminalHandover, AStoppedInterfaceComesBackWithItsScreenAndKeys) {
  for (bool by_key : {false, true}) {
    const char* how = by_key ? "Ctrl-Z" : "kill -TSTP";
    test::world w;
    w.install();
    test::terminal t(w, {}, {}, {}, 80, 25, /*job_control=*/true);
    ASSERT_TRUE(t.wait_for(menu_shown, 30)) << how << "\n" << t.screen();
    if (by_key)
      t.keys({"C-z"});
    else
      t.signal(SIGTSTP);
    ASSERT_TRUE(t.wait_for("Stopped", 10)) << how << "\n" << t.screen();
    EXPECT_EQ(t.pane("#{alternate_on} #{cursor_flag}"), "0 1") << how;
    EXPECT_EQ(t.screen().find(menu_shown), std::string::npos) << how << "\n" << t.screen();

    shell(t, "fg");
    ASSERT_NO_FATAL_FAILURE(has_the_terminal(t, how));
  }
}

// Continued in the background (bg), the program stops again at once, as a
// terminal program does that finds its terminal taken, and draws nothing on
// the shell's screen; fg gives it the terminal back, and a scan goes on where
// it was.
TEST(TerminalHandover, ContinuedInTheBackgroundItWaitsForFg) {
  for (bool scanning : {false, true}) {
    const char* where = scanning ? "during a scan" : "at the menu";
    test::world w;
    w.install();
    w.signatures(w.host('C', "lib"));
    const int files = 100;
    for (int i = 0; i < files; ++i) w.file('C', "T/F" + std::to_string(100 + i) + ".TXT");
    test::terminal t(w, {"C:\\T", "/R"}, {}, {}, 80, 25, /*job_control=*/true);
    ASSERT_TRUE(t.wait_for(menu_shown, 30)) << where << "\n" << t.screen();
    if (scanning) {
      t.keys({"Enter"});
      ASSERT_TRUE(t.wait_for("Cancel", 30)) << where << "\n" << t.screen();
    }
    ASSERT_NO_FATAL_FAILURE(suspend(t));
    ASSERT_NO_FATAL_FAILURE(continue_in_background(t));
    EXPECT_EQ(t.state(), 'T') << where;
    std::string shown = t.screen();
    EXPECT_EQ(shown.find("C:\\T\\F"), std::string::npos) << where << "\n" << shown;
    EXPECT_EQ(shown.find(menu_shown), std::string::npos) << where << "\n" << shown;
    EXPECT_EQ(t.pane("#{alternate_on}"), "0") << where;

    ASSERT_NO_FATAL_FAILURE(shell_sees_it_stopped(t));
    shell(t, "fg");
    if (scanning) {
      ASSERT_TRUE(t.wait_for("Cancel", 10)) << where << "\n" << t.screen();
      EXPECT_TRUE(test::within(30, [&] { return report_written(w); })) << where;
      std::string report = test::read_file(w.host('C', "NIMB.RPT"));
      EXPECT_NE(report.find("CHECKED:" + std::to_string(files) + "\n"), std::string::npos) << report;
      ASSERT_TRUE(t.wait_gone("Cancel", 10)) << where << "\n" << t.screen();
    }
    ASSERT_NO_FATAL_FAILURE(has_the_terminal(t, where));
  }
}

// A stop that reaches the program in the background (bg, then one more
// SIGTSTP: a second Ctrl-Z, a job manager) leaves the terminal to the shell,
// and fg gives it back to the program. The stop comes once the program has
// taken the continue, and together with it.
TEST(TerminalHandover, AStopInTheBackgroundWaitsForFg) {
  for (bool at_once : {false, true}) {
    const char* how = at_once ? "bg; kill -TSTP %1" : "bg, then SIGTSTP";
    test::world w;
    w.install();
    test::terminal t(w, {}, {}, {}, 80, 25, /*job_control=*/true);
    ASSERT_TRUE(t.wait_for(menu_shown, 30)) << how << "\n" << t.screen();
    ASSERT_NO_FATAL_FAILURE(suspend(t));
    if (at_once) {
      shell(t, how);
    } else {
      ASSERT_NO_FATAL_FAILURE(continue_in_background(t));
      t.signal(SIGTSTP);
    }
    ASSERT_TRUE(test::within(10, [&] { return t.state() == 'T'; })) << how;
    ASSERT_NO_FATAL_FAILURE(shell_sees_it_stopped(t));
    shell(t, "fg");
    ASSERT_NO_FATAL_FAILURE(has_the_terminal(t, how));
  }
}

// An ending signal ends the program in whatever state job control left it
// in, and the program dies of that very signal: kill %1 (SIGTERM, then a
// continue) on a program suspended with Ctrl-Z, stopped again after bg, or
// stopped by SIGSTOP, which it cannot see.
TEST(TerminalHandover, KillEndsAStoppedInterface) {
  for (const std::string how : {"Ctrl-Z", "Ctrl-Z, bg", "SIGSTOP"}) {
    test::world w;
    w.install();
    test::terminal t(w, {}, {}, {}, 80, 25, /*job_control=*/true);
    ASSERT_TRUE(t.wait_for(menu_shown, 30)) << how << "\n" << t.screen();
    if (how == "SIGSTOP") {
      t.signal(SIGSTOP);
      ASSERT_TRUE(t.wait_for("Stopped", 10)) << how << "\n" << t.screen();
    } else {
      ASSERT_NO_FATAL_FAILURE(suspend(t));
    }
    if (how == "Ctrl-Z, bg") {
      ASSERT_NO_FATAL_FAILURE(continue_in_background(t));
      ASSERT_NO_FATAL_FAILURE(shell_sees_it_stopped(t));
    }
    shell(t, "kill %1");
    // Gone within a few seconds, dead of SIGTERM: as the shell tells once it
    // has reaped the program, or as the kernel tells before (bash can miss
    // the news of an end that comes while it reports the job).
    int status = -1;
    ASSERT_TRUE(test::within(5, [&] { return (status = t.unreaped_status()) != -1 || t.pid() == 0; }))
        << how << " " << t.state() << "\n" << t.screen();
    if (status != -1) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << how << " " << status;
    } else {
      t.keys({"Enter"});
      EXPECT_TRUE(t.wait_for("Terminated", 10)) << how << "\n" << t.screen();
    }
  }
}

// The rows of a screen that do not change while a scan goes on: all but the
// file name and the percentage.
std::vector<std::string> still_rows(const std::string& screen) {
  std::vector<std::string> rows;
  size_t start = 0;
  for (size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string row = screen.substr(start, end - start);
    if (row.find("C:\\T\\F") == std::string::npos && row.find('%') == std::string::npos) rows.push_back(row);
  }
  return rows;
}

// A terminal made smaller and larger while a scan goes on shows the scan
// window whole again, and the main menu and the title behind it.
TEST(TerminalHandover, AResizeDuringAScanRedrawsTheWholeScreen) {
  test::world w;
  w.install();
  w.signatures(w.host('C', "lib"));
  for (int i = 0; i < 200; ++i) w.file('C', "T/F" + std::to_string(100 + i) + ".TXT");
  test::terminal t(w, {"C:\\T"});
  ASSERT_TRUE(t.wait_for(menu_shown, 30)) << t.screen();
  t.keys({"Enter"});
  ASSERT_TRUE(t.wait_for("Cancel", 30)) << t.screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<std::string> before = still_rows(t.screen());
  ASSERT_NE(std::string(testing::PrintToString(before)).find("Nimbro Anti-Virus 0.2.1"), std::string::npos);

  for (auto [cols, rows] : {std::pair{50, 15}, {100, 30}, {40, 10}, {80, 25}}) {
    t.resize(cols, rows);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(t.wait_for("Cancel", 5)) << t.screen();
  EXPECT_EQ(still_rows(t.screen()), before) << t.screen();
}

}  // namespace
