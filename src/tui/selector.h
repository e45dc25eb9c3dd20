#pragma once
// The file and directory selector.

#include <string>
#include <vector>

#include <newt.h>

#include "runtime/glob.h"

namespace nimb {

/// Runs the selector; a pick replaces targets[0].
void select_target_dialog();

/// Fills (or, given none, makes) the selector's list box with the labels of
/// the first `count` entries, each item's data its index; 54 columns wide.
/// Returns the list box.
newtComponent fill_file_listbox(newtComponent listbox, const std::vector<std::string>& entries, int count);

/// The label of a listed path: "." and ".." for a directory's first two
/// entries, "SUB\" for a subdirectory, a file's name, a drive root whole ("C:\");
/// control characters in it shown as '?'.
std::string file_listbox_label(const std::string& entry);

/// The canonical form of a listed or typed path: "-/" for exactly "X:\..", else
/// the normalised realpath (the normalised path itself when realpath fails).
std::string canonical_entry_path(const char* path);

}  // namespace nimb
