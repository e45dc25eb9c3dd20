#pragma once
// A temporary DOS world for tests: drives on temporary host directories, the
// program installed as C:\NIMB\NIMB.EXE, and runs of it with captured output.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace test {

namespace fs = std::filesystem;

struct run_result {
  std::string out;  ///< standard output
  int status;       ///< exit status, or -signal when killed
};

class world {
 public:
  world();
  ~world();
  world(const world&) = delete;
  world& operator=(const world&) = delete;

  /// The host directory of a drive letter, made on first use (type "hd").
  fs::path drive(char letter, const std::string& type = "hd");
  /// The host path of a DOS-like relative path on a drive ("NIMB/NIMB.EXE").
  fs::path host(char letter, const std::string& relative) { return drive(letter) / relative; }
  /// Writes a file (making its directories) and returns its host path.
  fs::path file(char letter, const std::string& relative, const std::string& content = "clean\n");
  /// Copies the program to C:\NIMB\NIMB.EXE (or another relative path).
  fs::path install(const std::string& relative = "NIMB/NIMB.EXE");
  /// The test signatures in a directory (".hdb" of clam.exe, ".ndb" of the test string).
  void signatures(const fs::path& dir);
  /// The value of NIMB_DRIVES for this world.
  std::string drives_spec() const;

  /// Runs the installed program with the given words, from host directory
  /// `cwd` (default: C:\), with extra environment entries ("NAME=value";
  /// "NAME" alone removes a variable). `as_user` runs it as nobody.
  run_result run(const std::vector<std::string>& args, const fs::path& cwd = {},
                 const std::vector<std::string>& env = {}, bool as_user = false) const;

  fs::path root;       ///< the temporary directory holding everything
  fs::path program;    ///< host path of the installed program

 private:
  std::map<char, std::pair<fs::path, std::string>> drives_;
};

/// The whole text of a host file ("" when missing).
std::string read_file(const fs::path& path);

/// The standard antivirus test string.
std::string eicar();

/// The names of a directory's entries in the order the host lists them.
std::vector<std::string> listing_order(const fs::path& dir);

}  // namespace test
