#pragma once
// Ownership of newt's forms and windows: a form is destroyed (with every
// component added to it) before the window it stands in is closed.

#include <memory>

#include <newt.h>

#include "tui/screen_failure.h"
#include "tui/typed_keys.h"

namespace nimb {

struct form_destroyer {
  void operator()(newtComponent form) const { newtFormDestroy(form); }
};

/// A newt form, destroyed when the handle goes.
using form_ptr = std::unique_ptr<struct newtComponent_struct, form_destroyer>;

/// A centred window, closed when the guard goes (with the keys typed at it);
/// declare it before the forms that stand in it.
class window_guard {
 public:
  window_guard(int width, int height, const char* title) { open_window(width, height, title); }
  ~window_guard() { close_window(); }
  window_guard(const window_guard&) = delete;
  window_guard& operator=(const window_guard&) = delete;
};

}  // namespace nimb
