#include "tui/file_lists.h"

namespace nimb {

dos::glob_t file_list;
int64_t scan_total_bytes = 0;

dos::glob_t* build_file_list(const char*, int) { return nullptr; }

int collect_scan_file(char*, const struct stat*, int) { return 0; }

uint32_t file_size(const char*) { return 0; }

}  // namespace nimb
