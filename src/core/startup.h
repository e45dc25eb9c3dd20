#pragma once
// Start-up and dispatch: the targets and the program's derived file names.

#include <string>
#include <string_view>
#include <vector>

namespace nimb {

/// The paths to scan, normalised, in command-line order (or the drive list, or
/// the root of the current drive).
extern std::vector<std::string> targets;
/// Whether `targets` is the drive list (/A or /L, no target named).
extern bool targets_are_drive_list;

/// The program's own DOS path, lower-cased.
extern std::string program_path;
/// Its directory ("." when it has none).
extern std::string program_dir;
extern std::string options_file_path;  ///< ".ini"
extern std::string quarantine_dir;     ///< ".000"
extern std::string help_file_path;     ///< ".hlp"
extern std::string log_file_path;      ///< ".log" under /LOG, else "NUL"

/// The program path with the first ".exe" of its last name replaced by
/// `extension`, dropping what followed it; with none there the extension is
/// appended to the whole path.
std::string derived_name(const std::string& program, const char* extension);

/// The first thing the process does. A descriptor 0, 1 or 2 that was closed at
/// start is taken by the null device, read-only: no file the program opens can
/// become standard output, and a write to a closed standard output fails. A
/// write past a file size limit fails (EFBIG) instead of ending the process.
void prepare_process();

/// Writes `message` to the standard error the program was started with: the
/// stream itself leads to the log or the null device once the run has begun.
void tell_caller(std::string_view message);

/// True once a write to standard output has failed; the run then ends with
/// status 2.
bool output_failed();

/// The program's entry: argv[0] is the program's DOS path. Returns the exit
/// status, 2 when standard output could not take everything written to it.
int main(int argc, char** argv);

}  // namespace nimb
