// Memory that runs out, wherever it does: "Out of Memory!" and status 2, never
// an abort, also when the heap cannot grow at all from the start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_world.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// The lowest address-space limit (to 4 KiB) under which the program gets past
// the loader and runs its own code; the loader's failures give 127.
long long lowest_limit_that_loads(test::world& w, const std::vector<std::string>& args) {
  long long low = 1LL << 20, high = 1LL << 36;
  while (high - low > 4096) {
    long long mid = (low + high) / 2;
    w.address_space_limit = mid;
    (w.run(args).status == 127 ? low : high) = mid;
  }
  return high;
}

TEST(OutOfMemory, EveryLimitAboveLoadingEndsWithTheMessageOrRunsNormally) {
  if (sanitized) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  std::vector<std::string> many{"/P"};
  for (int i = 0; i < 15; ++i) many.push_back("C:\\" + std::string(100000, 'A') + std::to_string(i));
  struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {{"one small target", {"/P", "C:\\T"}}, {"15 targets of 100 KB", many}};
  for (const auto& c : cases) {
    test::world w;
    w.install();
    w.file('C', "T/A.TXT");
    w.time_limit = 60;
    const long long base = lowest_limit_that_loads(w, c.args);
    // Fine steps just above loading, where the heap cannot grow at all, then
    // coarse ones up to where the start-up's own needs are met.
    int out_of_memory = 0;
    for (long long extra = 0; extra < (2LL << 20); extra += extra < (256 << 10) ? 8 << 10 : 64 << 10) {
      w.address_space_limit = base + extra;
      test::run_result r = w.run(c.args);
      std::string label = std::string(c.name) + ", limit " + std::to_string(base + extra);
      EXPECT_FALSE(r.timed_out) << label;
      EXPECT_GE(r.status, 0) << label << "\n" << r.err;  // not killed by a signal
      if (r.out.find("Out of Memory!") == std::string::npos) continue;
      ++out_of_memory;
      EXPECT_EQ(r.status, 2) << label;
      EXPECT_TRUE(r.out == "Out of Memory!\n" || r.out == "Nimbro Anti-Virus 0.2.1\nOut of Memory!\n")
          << label << "\n" << r.out;
    }
    EXPECT_GT(out_of_memory, 0) << c.name << ": no limit ran out of memory";
  }
}

}  // namespace
