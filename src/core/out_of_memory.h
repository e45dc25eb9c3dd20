#pragma once
// Out of memory anywhere: the terminal given back, "Out of Memory!", status 2.

namespace nimb {

/// Sets memory aside, once, and makes a failed `new` give it back as it throws
/// std::bad_alloc: the exception, the unwinding and the message then have
/// room even when the heap cannot grow at all (the C++ runtime's own reserve
/// for exceptions is made at load time, and is missing when the heap could
/// not grow then). When nothing could be set aside, a failed `new` ends the
/// program itself, as out_of_memory says. Call it first thing, and again
/// where the run goes on after memory was found short.
void keep_memory_reserve();

/// Gives the terminal back when the full-screen interface has it, prints
/// "Out of Memory!" and gives 2, the status to end with.
int out_of_memory();

}  // namespace nimb
