#include "tui/options_dialog.h"

#include <newt.h>

#include "core/options.h"
#include "tui/newt_handles.h"
#include "tui/screen_failure.h"

namespace nimb {

namespace {

// Indices 0 to 6 fill the left column, 7 to 12 the right one.
int box_left(int index) { return index < 7 ? 1 : 30; }
int box_top(int index) { return index < 7 ? index + 1 : index - 6; }

}  // namespace

void options_dialog() {
  // newt keeps each box's current state in these characters while the form lives.
  char state[option_count];

  window_guard window(60, 13, "Options");
  form_ptr form(newtForm(nullptr, nullptr, 0));
  newtFormAddHotKey(form.get(), 27);

  for (int i = 0; i < option_count; ++i) {
    state[i] = option_table[i].value ? 'X' : ' ';
    newtComponent box = newtCheckbox(box_left(i), box_top(i), option_table[i].label, state[i], " X", &state[i]);
    newtFormAddComponent(form.get(), box);
  }

  newtComponent ok = newtButton(10, 9, "OK");
  newtComponent cancel = newtButton(40, 9, "Cancel");
  newtFormAddComponents(form.get(), ok, cancel, nullptr);

  newtExitStruct exit{};
  run_form(form.get(), &exit);

  // Only OK takes the boxes over; Cancel, Esc and F12 leave the table alone.
  if (exit.reason == newtExitStruct::NEWT_EXIT_COMPONENT && exit.u.co == ok) {
    for (int i = 0; i < option_count; ++i) option_table[i].value = state[i] != ' ' ? 1 : 0;
  }
}

}  // namespace nimb
