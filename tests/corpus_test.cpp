// The clamav-testfiles corpus through the real program: every format the
// library reads must reach the same verdict as the library's own scanner.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "test_world.h"

namespace {

namespace fs = std::filesystem;

// The test skips itself when this directory is absent.
const fs::path corpus = "/usr/share/clamav-testfiles";

// Returns the first PATH entry holding an executable with this name, searching "/usr/bin:/bin" if
// PATH is unset, or an empty path if none matches.
fs::path find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0) return fs::path(dir) / name;
  return {};
}

// Runs the command through the shell and collects its whole standard output, 4096 bytes at a time;
// returns an empty string if popen fails.
std::string output_of(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// Wraps the path in single quotes so spaces in it survive the shell command line.
std::string quoted(const fs::path& p) {
  std::string out(1, '\'');
  out += p.string();
  out += '\'';
  return out;
}

TEST(Corpus, EveryFileIsInfectedWithTheNameClamscanGives) {
  fs::path clamscan = find_program("clamscan");
  if (!fs::is_directory(corpus) || clamscan.empty()) GTEST_SKIP() << "needs clamav-testfiles and clamscan";

  test::world w;
  w.install();
  w.signatures(w.host('C', "lib"));
  fs::path copy = w.host('C', "CORPUS");
  // The program under test and clamscan both scan this copy, using the same signature directory.
  fs::copy(corpus, copy, fs::copy_options::recursive);

  // File name -> virus name, from each scanner's own output form.
  std::map<std::string, std::string> expected;
  std::stringstream reference(output_of(quoted(clamscan) + " --no-summary -d " + quoted(w.host('C', "lib")) +
                                        " " + quoted(copy) + " 2>/dev/null"));
  const std::string found = " FOUND";
  for (std::string line; std::getline(reference, line);) {
    // The last ": " separates path from verdict, so "/t/C/CORPUS/a.exe: Eicar-Test FOUND" gives
    // name "a.exe" and virus "Eicar-Test"; lines not ending in " FOUND" are ignored.
    auto colon = line.rfind(": ");
    if (colon == std::string::npos || line.size() < found.size() ||
        line.compare(line.size() - found.size(), found.size(), found) != 0)
      continue;
    // Keyed by bare file name, so files with the same name in different subdirectories share one
    // entry.
    std::string name = fs::path(line.substr(0, colon)).filename().string();
    expected[name] = line.substr(colon + 2, line.size() - found.size() - colon - 2);
  }

  auto r = w.run({"/P", "C:\\CORPUS"});
  ASSERT_EQ(r.status, 1) << r.out;
  std::map<std::string, std::string> got;
  std::stringstream lines(r.out);
  std::string line;
  std::getline(lines, line);  // the banner
  const std::string prefix = "Scanning C:\\CORPUS\\", verdict = ": INFECTED with ";
  while (std::getline(lines, line)) {
    auto at = line.find(verdict);
    // Every line after the banner must be an infection report; any other output fails the test.
    ASSERT_TRUE(line.rfind(prefix, 0) == 0 && at != std::string::npos) << line;
    got[line.substr(prefix.size(), at - prefix.size())] = line.substr(at + verdict.size());
  }

  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(copy))
    if (entry.is_regular_file()) {
      ++files;
      EXPECT_TRUE(got.count(entry.path().filename().string())) << entry.path().filename() << " not infected";
    }
  // Checks that the number of reported names equals the number of regular files in the copy.
  EXPECT_EQ(got.size(), files);
  EXPECT_EQ(got, expected);
}

}  // namespace
