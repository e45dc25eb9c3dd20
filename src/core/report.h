#pragma once
// The report file NIMB.RPT and the counters it reports.

#include <cstdint>
#include <ctime>

namespace nimb {

/// Counts of the target being scanned; the scans set them back to 0 per target.
extern int32_t files_checked;
extern int32_t viruses_found;
extern int32_t viruses_removed;

/// Appends the 13-line report for `target` to NIMB.RPT in the root of the
/// target's drive. 0 when written; -1 when the target cannot be resolved, the
/// file cannot be opened or is not the running user's own (another user owns
/// it, or it has more than one link; it is then left as it is), or the report
/// could not be stored in full (the file is then cut back to its earlier
/// content).
int write_report(const char* target);

/// The same for a given moment.
int write_report(const char* target, std::time_t moment);

}  // namespace nimb
