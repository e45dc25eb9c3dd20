/*
 * Shows a modal newt box of printf-formatted text with one, two or three buttons and reports which
 * button ended it. Each public function formats its text and hands it to run_box. run_box reflows
 * the text, stacks a text box above a button bar in a grid, and wraps a window around the grid. It
 * then runs a form over the components and maps the exit to 1, 2 or 3 for a button, or 0 for any
 * other exit.
 */
#include "tui/message_box.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <newt.h>

#include "tui/newt_handles.h"
#include "tui/screen_failure.h"
#include "tui/typed_keys.h"

namespace nimb {

namespace {

// Measures with a first vsnprintf pass, then writes with a copy of the list, because the first
// pass consumes `args`; a negative or zero size yields an empty string.
std::string format_text(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int size = std::vsnprintf(nullptr, 0, format, args);
  std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// The second argument 1 frees subgrids too, so the button bar goes with the outer grid.
struct grid_freer {
  void operator()(newtGrid grid) const { newtGridFree(grid, 1); }
};

// newt's own layout: the text reflowed to about 35 columns (60 when that
// makes it taller than 6 rows), at most 12 rows and scrolled beyond, above a
// bar of the buttons; the first button holds the focus.
int run_box(const char* title, std::string text, const char* button1, const char* button2 = nullptr,
            const char* button3 = nullptr) {
  check_terminal();  // before anything is made that a throw would leave behind
  int width = 0, height = 0;
  std::unique_ptr<char, decltype(&std::free)> flowed(newtReflowText(text.data(), 35, 5, 5, &width, &height),
                                                     &std::free);
  // For example, text that is 8 rows tall at 35 columns is reflowed again at 60.
  if (height > 6) flowed.reset(newtReflowText(text.data(), 60, 5, 5, &width, &height));
  int scroll = 0;
  // A 20-row text shows 12 rows and scrolls.
  if (height > 12) {
    height = 12;
    scroll = NEWT_FLAG_SCROLL;
  }
  newtComponent textbox = newtTextbox(-1, -1, width, height, NEWT_FLAG_WRAP | scroll);
  newtTextboxSetText(textbox, flowed.get());

  newtComponent buttons[3] = {};
  char* label1 = detail::text(button1);
  char* label2 = detail::text(button2);
  char* label3 = detail::text(button3);
  newtGrid bar = button3   ? newtButtonBar(label1, &buttons[0], label2, &buttons[1], label3, &buttons[2], nullptr)
                 : button2 ? newtButtonBar(label1, &buttons[0], label2, &buttons[1], nullptr)
                           : newtButtonBar(label1, &buttons[0], nullptr);
  // Puts one column of right padding after the first button when a second follows it.
  newtGridSetField(bar, 0, 0, NEWT_GRID_COMPONENT, buttons[0], 0, 0, button2 ? 1 : 0, 0, 0, 0);
  std::unique_ptr<struct grid_s, grid_freer> grid(newtCreateGrid(1, 2));
  newtGridSetField(grid.get(), 0, 0, NEWT_GRID_COMPONENT, textbox, 0, 0, 0, 0, 0, 0);
  // The one row of top padding separates the buttons from the text.
  newtGridSetField(grid.get(), 0, 1, NEWT_GRID_SUBGRID, bar, 0, 1, 0, 0, 0, NEWT_GRID_FLAG_GROWX);

  newtGridWrappedWindow(grid.get(), detail::text(title));
  // The window closes on every way out, including a terminal_lost throw from run_form; `form`,
  // declared later, is destroyed first.
  struct closer {
    ~closer() { close_window(); }
  } window;
  form_ptr form(newtForm(nullptr, nullptr, 0));
  newtFormAddComponents(form.get(), textbox, buttons[0], nullptr);
  for (newtComponent button : {buttons[1], buttons[2]})
    if (button) newtFormAddComponent(form.get(), button);
  grid.reset();  // the form holds the components now

  newtExitStruct exit{};
  run_form(form.get(), &exit);
  // Only a button exit counts; Escape, hotkeys and timers give 0.
  if (exit.reason == newtExitStruct::NEWT_EXIT_COMPONENT)
    for (int i = 0; i < 3; ++i)
      if (buttons[i] && exit.u.co == buttons[i]) return i + 1;
  return 0;
}

}  // namespace

void win_message(const char* title, const char* button, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  run_box(title, std::move(text), button);
}

int win_choice(const char* title, const char* button1, const char* button2, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  return run_box(title, std::move(text), button1, button2);
}

int win_ternary(const char* title, const char* button1, const char* button2, const char* button3,
                const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  return run_box(title, std::move(text), button1, button2, button3);
}

}  // namespace nimb
