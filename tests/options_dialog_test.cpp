// The options dialog, driven through the main menu of the real program.

#include "tui/options_dialog.h"

#include <cctype>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/options.h"
#include "terminal.h"
#include "test_world.h"

namespace {

namespace fs = std::filesystem;

// Generous: the suite runs in parallel and under AddressSanitizer.
constexpr double patience = 30;

// A mix with Auto Save on, different from the defaults in most places.
const std::string start_values = "1110010101010";

// The options file as the program writes it.
std::string written(const std::string& values) {
  std::string text = "\n[options]\n";
  for (int i = 0; i < nimb::option_count; ++i)
    text += std::string(nimb::option_keys[i]) + " = " + values[static_cast<size_t>(i)] + "\n";
  return text;
}

// `values` with the options in `indices` switched over.
std::string flipped(std::string values, const std::set<int>& indices) {
  for (int i : indices) {
    char& c = values[static_cast<size_t>(i)];
    c = c == '1' ? '0' : '1';
  }
  return values;
}

// Where each box is on an 80 x 25 screen: the 60 x 13 window is centred at
// column 10, row 6, and the box's bracket is at its (left, top).
struct box_place {
  int row, col;
};
const box_place places[nimb::option_count] = {
    {7, 11},  {8, 11},  {9, 11},  {10, 11}, {11, 11}, {12, 11}, {13, 11},
    {7, 40},  {8, 40},  {9, 40},  {10, 40}, {11, 40}, {12, 40},
};

// `length` characters of screen row `row` from column `col` (box-drawing
// characters count as one column each).
std::string cells(const std::string& screen, int row, int col, int length) {
  std::istringstream lines(screen);
  std::string line;
  for (int r = 0; r <= row; ++r)
    if (!std::getline(lines, line)) return {};
  size_t at = 0;
  for (int c = 0; at < line.size(); ++at) {
    if ((static_cast<unsigned char>(line[at]) & 0xc0) == 0x80) continue;
    if (c++ == col) break;
  }
  return line.substr(std::min(at, line.size()), static_cast<size_t>(length));
}

// The thirteen states the dialog shows as "0"/"1"; '?' where a box is not
// where it belongs or does not carry its label.
std::string shown_values(const std::string& screen) {
  std::string values;
  for (int i = 0; i < nimb::option_count; ++i) {
    std::string box = cells(screen, places[i].row, places[i].col, 29);
    std::string label = nimb::option_table[i].label;
    if (box == "[X] " + label)
      values += '1';
    else if (box == "[ ] " + label)
      values += '0';
    else
      values += '?';
  }
  return values;
}

class OptionsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    w.install();
    std::ofstream(ini(), std::ios::binary) << written(start_values);
  }

  fs::path ini() { return w.host('C', "NIMB/nimb.ini"); }

  // Starts the program on its main menu.
  std::unique_ptr<test::terminal> start() {
    auto t = std::make_unique<test::terminal>(w, std::vector<std::string>{});
    EXPECT_TRUE(t->wait_for("Scan the selected", patience)) << t->screen();
    return t;
  }

  // Moves the menu's focus from Detect to Options.
  static void to_options(test::terminal& t) { t.keys({"Tab", "Tab", "Tab"}); }

  // Presses Options (which must hold the focus) and waits for the dialog.
  static void open(test::terminal& t) {
    ASSERT_TRUE(t.wait_for("Opens a dialog box", patience)) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Do Not Use Temp Files", patience)) << t.screen();
  }

  // Toggles the boxes in `indices` (by focus order, starting on the first box)
  // and leaves the focus on OK.
  static void toggle(test::terminal& t, const std::multiset<int>& indices) {
    for (int i = 0; i < nimb::option_count; ++i) {
      for (size_t n = indices.count(i); n > 0; --n) t.keys({"Space"});
      t.keys({"Tab"});
    }
  }

  static void closed(test::terminal& t) {
    EXPECT_TRUE(t.wait_gone("Do Not Use Temp Files", patience)) << t.screen();
  }

  // Leaves the main menu and waits for the program to end.
  static void quit(test::terminal& t) {
    t.keys({"F10"});
    EXPECT_EQ(t.wait_exit(patience), 0) << t.screen();
  }

  test::world w;
};

TEST_F(OptionsDialog, ShowsEveryOptionInTwoColumnsWithItsState) {
  auto t = start();
  to_options(*t);
  open(*t);
  std::string screen = t->screen();
  EXPECT_EQ(shown_values(screen), start_values) << screen;
  EXPECT_NE(cells(screen, 5, 0, 1000).find(" Options "), std::string::npos) << screen;
  EXPECT_EQ(cells(screen, 16, 22, 2), "OK") << screen;
  EXPECT_EQ(cells(screen, 16, 52, 6), "Cancel") << screen;
  // OK without a change: the same values, written back at exit.
  toggle(*t, {});
  t->keys({"Enter"});
  closed(*t);
  open(*t);
  EXPECT_EQ(shown_values(t->screen()), start_values) << t->screen();
  t->keys({"Escape"});
  closed(*t);
  quit(*t);
  EXPECT_EQ(test::read_file(ini()), written(start_values));
}

TEST_F(OptionsDialog, OkTakesTheBoxesAndAutoSaveWritesThemAtExit) {
  auto t = start();
  to_options(*t);
  open(*t);
  // Option 5 is toggled twice and so ends where it began.
  toggle(*t, {0, 3, 5, 5, 7, 9, 12});
  t->keys({"Enter"});
  closed(*t);
  const std::string expected = flipped(start_values, {0, 3, 7, 9, 12});
  // The menu gives the focus back to Options: the next opening shows the new states.
  open(*t);
  EXPECT_EQ(shown_values(t->screen()), expected) << t->screen();
  t->keys({"Escape"});
  closed(*t);
  quit(*t);
  EXPECT_EQ(test::read_file(ini()), written(expected));

  // The next run starts from them.
  auto again = start();
  to_options(*again);
  open(*again);
  EXPECT_EQ(shown_values(again->screen()), expected) << again->screen();
  again->keys({"Escape"});
  closed(*again);
  quit(*again);
}

TEST_F(OptionsDialog, CancelEscapeAndF12ChangeNothing) {
  auto t = start();
  to_options(*t);
  for (const std::string way : {"Cancel", "Escape", "F12"}) {
    SCOPED_TRACE(way);
    open(*t);
    EXPECT_EQ(shown_values(t->screen()), start_values) << t->screen();
    toggle(*t, {0, 1, 6, 8, 11});
    if (way == "Cancel")
      t->keys({"Tab", "Enter"});
    else
      t->keys({way});
    closed(*t);
  }
  open(*t);
  EXPECT_EQ(shown_values(t->screen()), start_values) << t->screen();
  t->keys({"Escape"});
  closed(*t);
  quit(*t);
  EXPECT_EQ(test::read_file(ini()), written(start_values));
}

TEST_F(OptionsDialog, AutoSaveSwitchedOffLeavesTheFileAsItWas) {
  // Capital keys and CR LF line ends: a valid file that the program never
  // writes in this form, so that any rewrite would show.
  std::string original = "\r\n[OPTIONS]\r\n";
  for (int i = 0; i < nimb::option_count; ++i) {
    std::string key = nimb::option_keys[i];
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    original += key + " = " + start_values[static_cast<size_t>(i)] + "\r\n";
  }
  std::ofstream(ini(), std::ios::binary | std::ios::trunc) << original;

  auto t = start();
  to_options(*t);
  open(*t);
  toggle(*t, {0, 1, 10});
  t->keys({"Enter"});
  closed(*t);
  open(*t);
  EXPECT_EQ(shown_values(t->screen()), flipped(start_values, {0, 1, 10})) << t->screen();
  t->keys({"Escape"});
  closed(*t);
  quit(*t);
  EXPECT_EQ(test::read_file(ini()), original);

  // The next run starts from the file, Auto Save on again.
  auto again = start();
  to_options(*again);
  open(*again);
  EXPECT_EQ(shown_values(again->screen()), start_values) << again->screen();
  again->keys({"Escape"});
  closed(*again);
  quit(*again);
}

}  // namespace
