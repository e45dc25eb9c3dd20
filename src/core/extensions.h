#pragma once
// The extension filter used while Check All Files is off.

namespace nimb {

/// The 63 extensions that are scanned, upper case; a null entry ends the list.
extern const char* const scan_extensions[64];

/// 1 when the path has no '.' or the text after its last '.' equals a listed
/// extension (A-Z folded); 0 otherwise.
int has_scanned_extension(const char* path);

/// Whether a file is scanned at all: Check All Files on, else only one whose
/// extension has_scanned_extension lists.
bool is_scan_candidate(const char* path);

}  // namespace nimb
