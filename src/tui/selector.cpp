#include "tui/selector.h"

namespace nimb {

void select_target_dialog() {}

newtComponent fill_file_listbox(newtComponent listbox, const std::vector<std::string>&, int) { return listbox; }

std::string canonical_entry_path(const char* path) { return path; }

}  // namespace nimb
