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
/// `count` entries. Returns the list box.
newtComponent fill_file_listbox(newtComponent listbox, const std::vector<std::string>& entries, int count);

/// The canonical form of a listed or typed path; "-/" for the parent of a root.
std::string canonical_entry_path(const char* path);

}  // namespace nimb
