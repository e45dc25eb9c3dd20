#include "tui/selector.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "terminal.h"
#include "test_world.h"

namespace {

namespace fs = std::filesystem;

class CanonicalEntryPath : public testing::Test {
 protected:
  void TearDown() override { fs::current_path("/"); }
  test::world w;
};

TEST_F(CanonicalEntryPath, GivesTheDriveListOnlyForTheFiveCharacterParentOfARoot) {
  w.file('C', "DOS/SUB/Lower.txt");
  w.file('C', "FILE.TXT");
  w.drive('D');
  w.use_drives(w.host('C', "DOS"));

  struct row {
    const char* given;
    std::string canonical;
  } rows[] = {
      {"C:\\..", "-/"},
      {"D:\\..", "-/"},
      {"x:\\..", "-/"},  // whatever the first character
      {"C:/..", "C:\\"},
      {"C:\\..\\", "C:\\"},
      {"C:\\DOS\\..\\..", "C:\\"},
      {"C:\\..\\..", "C:\\"},
      {"C:..", "C:\\"},  // four characters: the parent of C:'s current directory
      // Absolute forms, names in the spelling on disk, no trailing separator but a root's.
      {"C:\\", "C:\\"},
      {"c:/", "C:\\"},
      {"D:", "D:\\"},
      {"c:\\dos", "C:\\DOS"},
      {"C:\\DOS\\.", "C:\\DOS"},
      {"C:\\DOS\\..", "C:\\"},
      {"C:\\DOS\\SUB/", "C:\\DOS\\SUB"},
      {"c:\\dos\\sub\\LOWER.TXT", "C:\\DOS\\SUB\\Lower.txt"},
      // Relative forms against the process's current drive and directory.
      {".", "C:\\DOS"},
      {"..", "C:\\"},
      {"SUB", "C:\\DOS\\SUB"},
      {"sub\\lower.txt", "C:\\DOS\\SUB\\Lower.txt"},
      {"\\FILE.TXT", "C:\\FILE.TXT"},
      {"C:SUB", "C:\\DOS\\SUB"},
      // Names that do not exist are made absolute all the same.
      {"c:\\missing/x.txt", "C:\\missing\\x.txt"},
      {"sub/none", "C:\\DOS\\SUB\\none"},
      {"c:\\dos\\..\\NEW\\.", "C:\\NEW"},
      // realpath fails: the given path, normalised.
      {"q:/x", "Q:\\x"},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(nimb::canonical_entry_path(r.given), r.canonical) << r.given;
}

TEST_F(CanonicalEntryPath, DotOfAListedDirectoryEqualsTheDirectory) {
  w.file('C', "DOS/SUB/A.TXT");
  w.use_drives();
  std::string dir = nimb::canonical_entry_path("C:\\DOS\\SUB");
  EXPECT_EQ(nimb::canonical_entry_path("C:\\DOS\\SUB\\."), dir);
  EXPECT_EQ(nimb::canonical_entry_path(dir.c_str()), dir);
  EXPECT_EQ(nimb::canonical_entry_path("C:\\DOS\\SUB\\.."), "C:\\DOS");
}

TEST(FileListboxLabel, ShowsNamesDotsSubdirectoriesAndDriveRoots) {
  struct row {
    std::string entry;
    std::string label;
  } rows[] = {
      {"C:\\DOS\\.", "."},
      {"C:\\DOS\\..", ".."},
      {"C:\\.", "."},
      {"C:\\..", ".."},
      {"C:\\DOS\\SUB/", "SUB\\"},
      {"C:\\SUB/", "SUB\\"},
      {"C:\\DOS\\FILE.TXT", "FILE.TXT"},
      {"C:\\", "C:\\"},
      {"d:\\", "D:\\"},
      {"C:", "C:"},
      // Control characters as '?', letters as they are.
      {"C:\\DOS\\C\x01X\x9b.TXT", "C?X?.TXT"},
      {"C:\\U\xc2\x9b\xc3\xa9/", "U?\xc3\xa9\\"},
  };
  for (const auto& r : rows) EXPECT_EQ(nimb::file_listbox_label(r.entry), r.label) << r.entry;
}

// The list box's items as text and data value.
std::vector<std::pair<std::string, intptr_t>> items(newtComponent listbox) {
  std::vector<std::pair<std::string, intptr_t>> out;
  for (int i = 0; i < newtListboxItemCount(listbox); ++i) {
    char* text = nullptr;
    void* data = nullptr;
    newtListboxGetEntry(listbox, i, &text, &data);
    out.emplace_back(text, reinterpret_cast<intptr_t>(data));
  }
  return out;
}

int width(newtComponent co) {
  int w = 0, h = 0;
  newtComponentGetSize(co, &w, &h);
  return w;
}

TEST(FillFileListbox, MakesOrRefillsTheListBoxWithLabelsAndIndexes) {
  std::vector<std::string> dir = {"C:\\DOS\\.", "C:\\DOS\\..", "C:\\DOS\\A.TXT", "C:\\DOS\\SUB/"};
  newtComponent listbox = nimb::fill_file_listbox(nullptr, dir, static_cast<int>(dir.size()));
  ASSERT_NE(listbox, nullptr);
  using items_t = std::vector<std::pair<std::string, intptr_t>>;
  EXPECT_EQ(items(listbox), (items_t{{".", 0}, {"..", 1}, {"A.TXT", 2}, {"SUB\\", 3}}));
  EXPECT_EQ(width(listbox), 54);

  // A refill replaces every item; only `count` entries are taken; still 54 wide.
  std::vector<std::string> drives = {"C:\\", "D:\\", "E:\\"};
  EXPECT_EQ(nimb::fill_file_listbox(listbox, drives, 2), listbox);
  EXPECT_EQ(items(listbox), (items_t{{"C:\\", 0}, {"D:\\", 1}}));
  EXPECT_EQ(width(listbox), 54);
  EXPECT_EQ(reinterpret_cast<intptr_t>(newtListboxGetCurrent(listbox)), 0);

  newtComponentDestroy(listbox);
}

// The selector reached from the main menu of the real program. The world:
// C:\DOS holding FILE.TXT and SUB\A.TXT, C:\NIMB with the program, and an
// empty directory as all that D:\ holds.
class Selector : public testing::Test {
 protected:
  static constexpr const char* title = "Select a File/Directory";

  Selector() {
    w.file('C', "DOS/FILE.TXT");
    w.file('C', "DOS/SUB/A.TXT");
    fs::create_directories(w.host('D', "EMPTY"));
    w.install();
  }

  std::unique_ptr<test::terminal> start(const std::vector<std::string>& args = {}) {
    // A sanitizer's report lands in the world, where quit() looks for it.
    std::string log = "log_path=" + (w.root / "sanitizer").string();
    auto t = std::make_unique<test::terminal>(w, args, fs::path(),
                                              std::vector<std::string>{"ASAN_OPTIONS=" + log, "UBSAN_OPTIONS=" + log});
    EXPECT_TRUE(t->wait_for("Current File/Directory", 20)) << t->screen();
    return t;
  }

  // From the menu's first button to Select New Drive, and the dialog open on the drive list.
  void open(test::terminal& t, bool from_top = true) {
    if (from_top) t.keys({"Tab", "Tab"});
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for(title, 20)) << t.screen();
    ASSERT_TRUE(shows_entry(t, "C:\\")) << t.screen();
    EXPECT_NE(t.screen().find("D:\\ "), std::string::npos) << t.screen();
  }

  // The path entry shows exactly `text` (newt fills the rest of the entry with '_').
  static bool shows_entry(const test::terminal& t, const std::string& text) {
    return t.wait_for(" " + text + "_", 20);
  }

  // The dialog is gone and the main menu's path box shows `path`.
  static bool menu_shows(const test::terminal& t, const std::string& path) {
    if (!t.wait_gone(title, 20)) return false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      if (path_box(t.screen()) == path) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The first row of the path box: the row below its caption, without frame or blanks.
  static std::string path_box(const std::string& screen) {
    std::istringstream in(screen);
    std::string line;
    bool below_caption = false;
    while (std::getline(in, line)) {
      if (below_caption) {
        for (size_t at; (at = line.find("\u2502")) != std::string::npos;) line.erase(at, 3);
        size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) return "";
        return line.substr(first, line.find_last_not_of(' ') - first + 1);
      }
      below_caption = line.find("Current File/Directory") != std::string::npos;
    }
    return "";
  }

  // From the drive list into C:\DOS, with the highlight on its ".".
  void into_dos(test::terminal& t) {
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("DOS\\ ", 20)) << t.screen();
    t.keys({"Down", "Down"});
    ASSERT_TRUE(shows_entry(t, "C:\\DOS")) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("FILE.TXT", 20)) << t.screen();
    ASSERT_TRUE(shows_entry(t, "C:\\DOS")) << t.screen();
  }

  // Leaves the menu; the program ends cleanly, without a sanitizer's report.
  void quit(test::terminal& t) {
    t.keys({"F10"});
    EXPECT_EQ(t.wait_exit(20), 0) << t.screen();
    for (const auto& e : fs::directory_iterator(w.root))
      EXPECT_NE(e.path().filename().string().rfind("sanitizer", 0), 0u) << test::read_file(e.path());
  }

  // From the list box to the path entry, its text erased.
  static void to_entry(test::terminal& t) { t.keys({"Tab", "Tab", "Tab", "Tab", "C-a", "C-k"}); }

  test::world w;
};

TEST_F(Selector, BrowsesDrivesDirectoriesAndBackToTheDriveList) {
  auto t = start();
  open(*t);
  into_dos(*t);
  EXPECT_NE(t->screen().find("SUB\\ "), std::string::npos) << t->screen();
  // ".." below a root shows the parent and lists it.
  t->keys({"Down"});
  ASSERT_TRUE(shows_entry(*t, "C:\\")) << t->screen();
  t->keys({"Enter"});
  ASSERT_TRUE(t->wait_for("NIMB\\ ", 20)) << t->screen();
  ASSERT_TRUE(t->wait_gone("FILE.TXT", 20)) << t->screen();
  // ".." of a root shows ".." and leads to the drive list.
  t->keys({"Down"});
  ASSERT_TRUE(shows_entry(*t, "..")) << t->screen();
  t->keys({"Enter"});
  ASSERT_TRUE(t->wait_gone("NIMB\\ ", 20)) << t->screen();
  EXPECT_TRUE(shows_entry(*t, "C:\\")) << t->screen();
  EXPECT_NE(t->screen().find("D:\\ "), std::string::npos) << t->screen();
  // Select on ".." of a root shows the drive list too.
  t->keys({"Enter"});
  ASSERT_TRUE(t->wait_for("DOS\\ ", 20)) << t->screen();
  t->keys({"Down", "Tab", "Enter"});
  ASSERT_TRUE(t->wait_gone("DOS\\ ", 20)) << t->screen();
  EXPECT_TRUE(t->wait_for(title)) << t->screen();
  t->keys({"Escape"});
  EXPECT_TRUE(menu_shows(*t, "C:\\")) << t->screen();
  quit(*t);
}

TEST_F(Selector, OkAndSelectPickTheHighlightedItem) {
  auto t = start();
  // OK at once after entering a directory picks that directory.
  open(*t);
  into_dos(*t);
  t->keys({"Tab", "Tab", "Enter"});
  EXPECT_TRUE(menu_shows(*t, "C:\\DOS")) << t->screen();

  // OK on a file picks the file.
  open(*t, false);
  into_dos(*t);
  t->keys({"Down", "Down"});
  ASSERT_TRUE(shows_entry(*t, "C:\\DOS\\FILE.TXT")) << t->screen();
  t->keys({"Tab", "Tab", "Enter"});
  EXPECT_TRUE(menu_shows(*t, "C:\\DOS\\FILE.TXT")) << t->screen();

  // Select on a subdirectory picks it.
  open(*t, false);
  into_dos(*t);
  t->keys({"Down", "Down", "Down", "Tab", "Enter"});
  EXPECT_TRUE(menu_shows(*t, "C:\\DOS\\SUB")) << t->screen();

  // Select on ".." below a root picks the parent.
  open(*t, false);
  into_dos(*t);
  t->keys({"Down", "Tab", "Enter"});
  EXPECT_TRUE(menu_shows(*t, "C:\\")) << t->screen();
  quit(*t);
}

TEST_F(Selector, TypedPathsAreTakenAgainstTheCurrentDirectory) {
  auto t = start();
  // Relative to the process's directory (C:\), not to the one shown.
  open(*t);
  into_dos(*t);
  to_entry(*t);
  t->type("nimb");
  ASSERT_TRUE(shows_entry(*t, "nimb")) << t->screen();
  t->keys({"Enter"});
  EXPECT_TRUE(menu_shows(*t, "C:\\NIMB")) << t->screen();

  // A missing path: "No such file", then the directory listed is picked.
  open(*t, false);
  into_dos(*t);
  to_entry(*t);
  t->type("C:\\NOWHERE");
  ASSERT_TRUE(shows_entry(*t, "C:\\NOWHERE")) << t->screen();
  t->keys({"Enter"});
  ASSERT_TRUE(t->wait_for("No such file", 20)) << t->screen();
  t->keys({"Enter"});
  EXPECT_TRUE(menu_shows(*t, "C:\\DOS")) << t->screen();

  // On the drive list a missing path shows the drive list again; C:\.. leads
  // there too; then a typed file is picked.
  open(*t, false);
  to_entry(*t);
  t->type("x:\\none");
  t->keys({"Enter"});
  ASSERT_TRUE(t->wait_for("No such file", 20)) << t->screen();
  t->keys({"Enter"});
  ASSERT_TRUE(t->wait_gone("No such file", 20)) << t->screen();
  ASSERT_TRUE(t->wait_for(title)) << t->screen();
  t->keys({"C-a", "C-k"});
  t->type("C:\\..");
  t->keys({"Enter"});
  ASSERT_TRUE(shows_entry(*t, "C:\\")) << t->screen();
  EXPECT_NE(t->screen().find("D:\\ "), std::string::npos) << t->screen();
  EXPECT_EQ(t->screen().find("No such file"), std::string::npos) << t->screen();
  t->keys({"C-a", "C-k"});  // the focus stays in the entry
  t->type("dos/sub/a.txt");
  t->keys({"Enter"});
  EXPECT_TRUE(menu_shows(*t, "C:\\DOS\\SUB\\A.TXT")) << t->screen();
  quit(*t);
}

TEST_F(Selector, CancelEscapeAndF12KeepTheTarget) {
  auto t = start({"D:\\", "C:\\DOS"});
  ASSERT_TRUE(menu_shows(*t, "D:\\")) << t->screen();
  bool first = true;
  for (const char* key : {"Cancel", "Escape", "F12"}) {
    SCOPED_TRACE(key);
    open(*t, first);
    first = false;
    into_dos(*t);
    t->keys({"Down", "Down"});
    to_entry(*t);
    t->type("C:\\DOS\\SUB");
    if (std::string(key) == "Cancel")
      t->keys({"BTab", "Enter"});
    else
      t->keys({key});
    EXPECT_TRUE(menu_shows(*t, "D:\\")) << t->screen();
  }
  quit(*t);
}

TEST_F(Selector, AnEmptyDirectoryEndsTheDialogWithTheTargetKept) {
  auto t = start();
  open(*t);
  t->keys({"Down"});
  ASSERT_TRUE(shows_entry(*t, "D:\\")) << t->screen();
  t->keys({"Enter"});
  ASSERT_TRUE(t->wait_for("EMPTY\\ ", 20)) << t->screen();
  t->keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(t->wait_for("Could not retrieve directory information", 20)) << t->screen();
  t->keys({"Enter"});
  EXPECT_TRUE(menu_shows(*t, "C:\\")) << t->screen();
  quit(*t);
}

// A name with a control character shows it as '?' in the list, the entry and
// the menu's path box, and picking it, by OK or by Enter in the entry that
// shows it, takes the real name.
TEST_F(Selector, NamesWithControlCharactersAreShownAsQuestionMarksAndPickedAsTheyAre) {
  w.file('C', "ODD/C\x01X.TXT");
  auto t = start();
  for (bool by_entry : {false, true}) {
    SCOPED_TRACE(by_entry ? "Enter in the entry" : "OK");
    open(*t, !by_entry);
    t->keys({"Enter"});
    ASSERT_TRUE(t->wait_for("ODD\\ ", 20)) << t->screen();
    t->keys({"Down", "Down", "Down", "Down"});
    ASSERT_TRUE(shows_entry(*t, "C:\\ODD")) << t->screen();
    t->keys({"Enter"});
    ASSERT_TRUE(t->wait_for(" C?X.TXT ", 20)) << t->screen();
    t->keys({"Down", "Down"});
    ASSERT_TRUE(shows_entry(*t, "C:\\ODD\\C?X.TXT")) << t->screen();
    if (by_entry)
      t->keys({"Tab", "Tab", "Tab", "Tab", "Enter"});
    else
      t->keys({"Tab", "Tab", "Enter"});
    EXPECT_TRUE(menu_shows(*t, "C:\\ODD\\C?X.TXT")) << t->screen();
    EXPECT_EQ(t->screen().find("No such file"), std::string::npos) << t->screen();
  }
  quit(*t);
}

TEST_F(Selector, OkOnADriveWithoutADiskPicksItsRoot) {
  fs::path floppy = w.drive('A', "fd");
  auto t = start();
  fs::remove(floppy);  // the disk taken out after start
  t->keys({"Tab", "Tab", "Enter"});
  ASSERT_TRUE(t->wait_for(title, 20)) << t->screen();
  ASSERT_TRUE(shows_entry(*t, "A:\\")) << t->screen();
  t->keys({"Tab", "Tab", "Enter"});
  EXPECT_TRUE(menu_shows(*t, "A:\\")) << t->screen();
  quit(*t);
}

}  // namespace
