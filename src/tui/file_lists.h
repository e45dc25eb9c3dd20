#pragma once
// The file lists of the full-screen interface: directory listings, the drive
// list and scan lists, held by turns in one list.

#include <cstdint>

#include <sys/stat.h>

#include "runtime/glob.h"

namespace nimb {

/// The one list; valid until the next build_file_list.
extern dos::glob_t file_list;
/// The sum of the sizes of the files of the last scan list.
extern int64_t scan_total_bytes;

/// Builds a listing (for_scan 0), a scan list (1), or for exactly "-/" the
/// drive list. Returns &file_list, or null on failure.
dos::glob_t* build_file_list(const char* path, int for_scan);

/// The walk's callback that fills a scan list. 0, or -1 when memory runs out.
int collect_scan_file(char* path, const struct stat* status, int flag);

/// The size of a file in bytes; 0 when it cannot be measured.
uint32_t file_size(const char* path);

}  // namespace nimb
