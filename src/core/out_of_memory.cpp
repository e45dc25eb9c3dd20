#include "core/out_of_memory.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/quarantine.h"
#include "tui/full_screen.h"

namespace nimb {

namespace {

// Enough for an exception, its unwinding and a stdio buffer for the message.
constexpr size_t reserve_size = 64 * 1024;
void* reserve = nullptr;

void on_failed_allocation() {
  if (reserve) {
    std::free(reserve);
    reserve = nullptr;
    throw std::bad_alloc();
  }
  // Without a reserve an exception may not even be made: end here.
  int status = out_of_memory();
  discard_partial_copy();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

void keep_memory_reserve() {
  if (reserve) return;
  reserve = std::malloc(reserve_size);
  std::set_new_handler(on_failed_allocation);
}

int out_of_memory() {
  // The message belongs on the user's screen, not on newt's, which is about to go.
  restore_screen_at_exit();
  std::printf("Out of Memory!\n");
  return 2;
}

}  // namespace nimb
