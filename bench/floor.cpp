// The floor of the benchmark: the least a scanner built on libclamav can do for
// a tree. Loads a signature directory as nimb does, walks the tree without
// following links or leaving the file system, and scans every regular file
// with nimb's scan options and engine limits. Prints "PATH: NAME FOUND" per
// infected file, as clamscan --infected does.
//
//   floor SIGDIR TREE MAXBYTES
//
// MAXBYTES is the largest file, and the most data of one file, that the engine
// scans.
//
// Status: 0 nothing found, 1 something found, 2 an error.

#include <cstdio>
#include <cstdlib>

#include <clamav.h>
#include <ftw.h>

namespace {

cl_engine* engine = nullptr;
cl_scan_options options{};
unsigned long blocks = 0;
bool found = false;
bool failed = false;

int scan(const char* path, const struct stat*, int type, FTW*) {
  if (type != FTW_F) return 0;
  const char* name = nullptr;
  cl_error_t r = cl_scanfile(path, &name, &blocks, engine, &options);
  if (r == CL_VIRUS) {
    std::printf("%s: %s FOUND\n", path, name);
    found = true;
  } else if (r != CL_CLEAN) {
    std::fprintf(stderr, "%s: %s ERROR\n", path, cl_strerror(r));
    failed = true;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: floor SIGDIR TREE MAXBYTES\n");
    return 2;
  }
  long long max_bytes = std::atoll(argv[3]);
  unsigned int signatures = 0;
  cl_error_t r = cl_init(CL_INIT_DEFAULT);
  if (r == CL_SUCCESS) {
    engine = cl_engine_new();
    if (!engine) return 2;
    r = cl_engine_set_num(engine, CL_ENGINE_MAX_FILESIZE, max_bytes);
    if (r == CL_SUCCESS) r = cl_engine_set_num(engine, CL_ENGINE_MAX_SCANSIZE, max_bytes);
  }
  if (r == CL_SUCCESS) {
    r = cl_load(argv[1], engine, &signatures, CL_DB_STDOPT | CL_DB_PUA);
  }
  if (r == CL_SUCCESS) r = cl_engine_compile(engine);
  if (r != CL_SUCCESS) {
    std::fprintf(stderr, "load: %s\n", cl_strerror(r));
    return 2;
  }
  // nimb's options: every parser, heuristics, the anti-stealth phishing checks,
  // and an alert for what goes past the limits.
  options.parse = ~0u;
  options.general = CL_SCAN_GENERAL_HEURISTICS;
  options.heuristic = CL_SCAN_HEURISTIC_PHISHING_SSL_MISMATCH | CL_SCAN_HEURISTIC_PHISHING_CLOAK |
                      CL_SCAN_HEURISTIC_EXCEEDS_MAX;
  if (nftw(argv[2], scan, 16, FTW_PHYS | FTW_MOUNT) != 0) {
    std::perror(argv[2]);
    failed = true;
  }
  cl_engine_free(engine);
  return failed ? 2 : found ? 1 : 0;
}
