#pragma once
// Start-up and dispatch: the targets and the program's derived file names.

#include <string>
#include <vector>

namespace nimb {

/// The paths to scan, normalised, in command-line order (or the drive list, or
/// the root of the current drive).
extern std::vector<std::string> targets;

/// The program's own DOS path, lower-cased.
extern std::string program_path;
/// Its directory ("." when it has none).
extern std::string program_dir;
extern std::string options_file_path;  ///< ".ini"
extern std::string quarantine_dir;     ///< ".000"
extern std::string help_file_path;     ///< ".hlp"
extern std::string log_file_path;      ///< ".log" under /LOG, else "NUL"

/// The program path with its first ".exe" replaced by `extension`, dropping what
/// followed it; with no ".exe" the extension is appended.
std::string derived_name(const std::string& program, const char* extension);

/// The program's entry: argv[0] is the program's DOS path. Returns the exit status.
int main(int argc, char** argv);

}  // namespace nimb
