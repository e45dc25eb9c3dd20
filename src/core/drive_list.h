#pragma once
// Path normalisation and the list of drive roots.

#include <string>
#include <vector>

namespace nimb {

/// In place: upper-cases the drive letter (a-z first, ':' second) and turns
/// every '/' into '\'. A ':' anywhere else is part of a name ("c:/a/x:v.com"
/// becomes "C:\a\x:v.com").
void normalize_path(char* path);
void normalize_path(std::string& path);

constexpr int drives_floppy = 1;  ///< mask bit: keep "fd" drives
constexpr int drives_subst = 2;   ///< mask bit: keep "subst" and "join" drives
constexpr int drives_net = 4;     ///< mask bit: keep "net" drives

/// The normalised roots ("C:\") of the drives that the mask keeps, in letter
/// order; empty when none passes. Throws std::bad_alloc when memory runs out.
std::vector<std::string> list_drives(int mask);

/// Before a run's scan: what its walks leave to others, so that each file is
/// scanned once and nothing below a target is left out. The roots of the
/// drives that `list` names (however it names them) are left to their own
/// scan; with `drive_list` (the targets are the drive list of /A, /L) so is
/// every drive's root but a substituted or joined drive's: a listed drive is
/// scanned as itself, and one the user left out by its type stays out. A
/// substituted or joined drive's files are scanned where a walk first meets
/// them. Throws std::bad_alloc when memory runs out.
void leave_target_drives_to_their_scan(const std::vector<std::string>& list, bool drive_list);

}  // namespace nimb
