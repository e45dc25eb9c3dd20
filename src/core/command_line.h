#pragma once
// The command-line scan.

#include <string>
#include <vector>

#include <sys/stat.h>

namespace nimb {

/// Loads the engine, shows nimb.txt under /N, scans every target. Returns the
/// exit status: 0 clean, 1 infected (86 under /N), 2 load failure, a scan
/// error, or a place a walk could not read.
int run_command_line();

/// Scans each target in order (a directory by the walk, anything else as one
/// file), with a report after each under /R. 0, or -1 from the first failure
/// that ends the run: a target that cannot be scanned or read, or output that
/// no longer reaches the user. A file or place within a tree that cannot be
/// read is named and passed over.
int scan_targets(std::vector<std::string>& list);

/// The walk's callback: scans a regular file (flag 1) and acts on a virus;
/// names a place the walk cannot read (FTW_DNR). A file the walk listed that
/// is gone is passed over without a word. 0 to go on; -1 when the run ends: a
/// scan error on a file called directly, the walk's start unreadable, output
/// failed.
int scan_one_file(char* path, const struct stat* status, int flag);

/// Polls standard input once without waiting: 1 input waiting, 0 none, -1 failure.
int key_pending();

}  // namespace nimb
