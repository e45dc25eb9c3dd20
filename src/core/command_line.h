#pragma once
// The command-line scan.

#include <string>
#include <vector>

#include <sys/stat.h>

namespace nimb {

/// Loads the engine, shows nimb.txt under /N, scans every target. Returns the
/// exit status: 0 clean, 1 infected (86 under /N), 2 load failure or scan error.
int run_command_line();

/// Scans each target in order (a directory by the walk, anything else as one
/// file), with a report after each under /R. 0, or -1 from the first failure.
int scan_targets(std::vector<std::string>& list);

/// The walk's callback: scans a regular file (flag 1) and acts on a virus.
/// 0 to go on, -1 after a scan error.
int scan_one_file(char* path, const struct stat* status, int flag);

/// Polls standard input once without waiting: 1 input waiting, 0 none, -1 failure.
int key_pending();

}  // namespace nimb
