// The host's entry: sets up the DOS world, then hands over to the program's
// own main with argument word 0 as the program's DOS path.

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "core/fatal_signals.h"
#include "core/out_of_memory.h"
#include "core/startup.h"
#include "runtime/dos_path.h"
#include "runtime/drive_table.h"

namespace {

int run(int argc, char** argv) {
  if (auto error = dos::load_drive_table()) {
    std::fprintf(stderr, "nimb: %s\n", error->c_str());
    return 2;
  }
  auto program = dos::program_path();
  if (!program) {
    std::fprintf(stderr, "nimb: the program's own directory lies on no drive; map it in NIMB_DRIVES\n");
    return 2;
  }
  // A signal must not leave a half-written quarantine copy behind; the
  // full-screen interface puts its own handler in place of this one.
  nimb::guard_against_fatal_signals();
  // Word 0 is the program's DOS path whatever the caller passed, even nothing.
  std::vector<char*> args{program->data()};
  if (argc > 1) args.insert(args.end(), argv + 1, argv + argc);
  args.push_back(nullptr);
  return nimb::main(static_cast<int>(args.size()) - 1, args.data());
}

}  // namespace

int main(int argc, char** argv) {
  nimb::prepare_process();
  nimb::keep_memory_reserve();
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return nimb::out_of_memory();
  }
}
