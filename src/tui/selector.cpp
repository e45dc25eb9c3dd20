#include "tui/selector.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "core/drive_list.h"
#include "core/printable.h"
#include "core/startup.h"
#include "runtime/files.h"
#include "tui/file_lists.h"
#include "tui/newt_handles.h"
#include "tui/message_box.h"
#include "tui/screen_failure.h"

namespace nimb {

namespace {

// Stands for the drive list wherever the dialog holds a path.
const char drive_list_path[] = "-/";

constexpr int key_escape = 27;
constexpr int timer_ms = 50;

void run_dialog() {
  std::string working = drive_list_path;
  dos::glob_t* listing = nullptr;
  int shown = -1;
  const char* text = nullptr;  // newt keeps it pointing at the entry's text
  // What the entry was set to for the shown item, and the path that stands for:
  // a name's control characters are shown as '?', yet Enter on it takes the name.
  std::string shown_text, shown_path;

  window_guard window(60, 18, "Select a File/Directory");
  form_ptr owner(newtForm(nullptr, nullptr, 0));  // takes its components with it
  newtComponent form = owner.get();
  newtComponent listbox = newtListbox(3, 2, 12, NEWT_FLAG_RETURNEXIT | NEWT_FLAG_SCROLL | NEWT_FLAG_BORDER);
  newtComponent select = newtButton(3, 14, "Select");
  newtComponent ok = newtButton(28, 14, "OK");
  newtComponent cancel = newtButton(47, 14, "Cancel");
  newtComponent entry = newtEntry(3, 1, nullptr, 54, &text, NEWT_FLAG_RETURNEXIT | NEWT_FLAG_SCROLL);
  newtFormAddComponents(form, listbox, select, ok, cancel, entry, nullptr);
  newtFormSetTimer(form, timer_ms);
  newtFormAddHotKey(form, key_escape);

  // The listing's entry i, or "" should newt hand back an index outside it.
  auto entry_at = [&](int i) -> const char* {
    if (i < 0 || static_cast<size_t>(i) >= listing->gl_pathc || static_cast<size_t>(i) >= listing->gl_pathv.size())
      return "";
    return listing->gl_pathv[static_cast<size_t>(i)].c_str();
  };

  // Replaces targets[0] with the working path, unless that is the drive list.
  // True when the dialog is done.
  auto store = [&]() {
    if (working == drive_list_path) {
      listing = nullptr;
      return false;
    }
    targets[0] = canonical_entry_path(working.c_str());
    targets_are_drive_list = false;
    return true;
  };

  for (;;) {
    if (!listing) {
      listing = build_file_list(working.c_str(), 0);
      if (!listing || listing->gl_pathc == 0) {
        win_message("Error", "OK", "Could not retrieve directory information");
        return;
      }
      fill_file_listbox(listbox, listing->gl_pathv, static_cast<int>(listing->gl_pathc));
      shown = -1;
    }

    // The entry follows the highlight; what the user typed stays until it moves.
    int i = static_cast<int>(reinterpret_cast<intptr_t>(newtListboxGetCurrent(listbox)));
    if (i != shown) {
      shown_path = canonical_entry_path(entry_at(i));
      if (shown_path == drive_list_path) shown_path = "..";
      std::string buffer;
      shown_text = printable(shown_path.c_str(), buffer);
      newtEntrySet(entry, shown_text.c_str(), 1);
      shown = i;
    }

    newtExitStruct exit{};
    run_form(form, &exit);
    // The highlight may have moved during the run; act on the item now shown.
    i = static_cast<int>(reinterpret_cast<intptr_t>(newtListboxGetCurrent(listbox)));

    switch (exit.reason) {
      case newtExitStruct::NEWT_EXIT_HOTKEY:
        if (exit.u.key == key_escape || exit.u.key == NEWT_KEY_F12) return;
        break;
      case newtExitStruct::NEWT_EXIT_COMPONENT:
        if (exit.u.co == entry) {
          const char* typed = text && shown_text == text ? shown_path.c_str() : text;
          if (dos::access(typed, dos::F_EXISTS) == 0) {
            working = canonical_entry_path(typed);
          } else {
            win_message("Error", "OK", "No such file");
          }
          if (store()) return;
        } else if (exit.u.co == ok || exit.u.co == listbox) {
          std::string p = canonical_entry_path(entry_at(i));
          // "." of the directory listed canonicalises to that directory.
          if (p == working) {
            if (store()) return;
            break;
          }
          working = std::move(p);
          if (working == drive_list_path || dos::access(working.c_str(), dos::D_OK) == 0) {
            listing = nullptr;
          } else if (store()) {
            return;
          }
        } else if (exit.u.co == select) {
          working = canonical_entry_path(entry_at(i));
          if (working == drive_list_path) {
            listing = nullptr;
          } else if (store()) {
            return;
          }
        } else if (exit.u.co == cancel) {
          return;
        }
        break;
      case newtExitStruct::NEWT_EXIT_FDREADY:
      case newtExitStruct::NEWT_EXIT_TIMER:
      default:  // newt's error exit never comes here: run_form ends the interface
        break;
    }
  }
}

}  // namespace

void select_target_dialog() {
  try {
    run_dialog();
  } catch (const std::bad_alloc&) {
    // The window is closed by now; the target stays as it was.
  }
}

std::string file_listbox_label(const std::string& entry) {
  std::string copy = entry;
  normalize_path(copy);
  bool cut = !copy.empty() && copy.back() == '\\';
  if (cut) copy.pop_back();
  const char* base = dos::basename(copy.c_str());
  // A bare X: has no last name; it shows whole.
  std::string label = base && *base ? base : copy;
  if (cut) label += '\\';
  std::string buffer;
  return printable(label.c_str(), buffer);
}

newtComponent fill_file_listbox(newtComponent listbox, const std::vector<std::string>& entries, int count) {
  if (listbox) {
    newtListboxClear(listbox);
  } else {
    listbox = newtListbox(3, 2, 12, NEWT_FLAG_RETURNEXIT | NEWT_FLAG_SCROLL | NEWT_FLAG_BORDER);
  }
  for (int i = 0; i < count && static_cast<size_t>(i) < entries.size(); ++i) {
    std::string label = file_listbox_label(entries[static_cast<size_t>(i)]);
    newtListboxAppendEntry(listbox, label.c_str(), reinterpret_cast<void*>(static_cast<intptr_t>(i)));
  }
  newtListboxSetWidth(listbox, 54);
  return listbox;
}

std::string canonical_entry_path(const char* path) {
  std::string_view given(path);
  // Only this exact form is the parent of a drive root; the others go to realpath.
  if (given.size() == 5 && given.substr(1) == ":\\..") return drive_list_path;
  std::string out;
  if (auto real = dos::realpath(path))
    out = std::move(*real);
  else
    out = given;
  normalize_path(out);
  return out;
}

}  // namespace nimb
