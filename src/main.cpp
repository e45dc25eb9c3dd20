// The host's entry: sets up the DOS world, then hands over to the program's
// own main with argument word 0 as the program's DOS path.

#include <cstdio>
#include <string>
#include <vector>

#include "core/startup.h"
#include "runtime/dos_path.h"
#include "runtime/drive_table.h"

int main(int argc, char** argv) {
  if (auto error = dos::load_drive_table()) {
    std::fprintf(stderr, "nimb: %s\n", error->c_str());
    return 2;
  }
  auto program = dos::program_path();
  if (!program) {
    std::fprintf(stderr, "nimb: the program's own directory lies on no drive; map it in NIMB_DRIVES\n");
    return 2;
  }
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  args[0] = program->data();
  return nimb::main(argc, args.data());
}
