#include "runtime/glob.h"

namespace dos {

int glob(const char*, int, int (*)(const char*, int), glob_t*) { return 1; }

void globfree(glob_t* result) { *result = glob_t{}; }

}  // namespace dos
