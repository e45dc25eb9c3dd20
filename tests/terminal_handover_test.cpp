// What takes the terminal from the full-screen interface: a key that newt
// would wait after, a stop and the continue after it, a resize.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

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
    p.keys("\x1b[21~");  // F10 at the menu
    EXPECT_EQ(p.wait_exit(10), 0) << c.name;
  }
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

    t.type("fg");
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for(menu_shown, 10)) << how << "\n" << t.screen();
    EXPECT_EQ(t.pane("#{alternate_on}"), "1") << how;
    t.keys({"Down"});
    EXPECT_TRUE(t.wait_for(clean_text, 5)) << how << "\n" << t.screen();
    t.keys({"F10"});
    EXPECT_EQ(t.wait_exit(10), 0) << how << "\n" << t.screen();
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
