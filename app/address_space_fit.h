#pragma once
// The program under a limit of its address space (ulimit -v). Such a limit counts what is
// reserved, not what is used: every thread reserves its stack and the allocator's first block of
// its own, and the toolkit paints with a pool of as many threads as the machine has cores, so a
// limit that leaves room for the window may leave none for the threads that draw a tree in it.
#include <QString>
#include <cstdint>
#include <optional>

// Address space the window still reserves once it is shown and painted, beyond what the program
// holds once it has made it: the toolkit's drawing, the window's buffers and the fonts.
extern const std::uint64_t kWindowAddressSpace;

// Fits the program into the limit, once the main window is made and before it is shown: gives
// the shared pool as many threads as half of the room left for work holds (four at least, as a
// monitor connection needs, never more than it has). Where the limit leaves no room for the
// window, those four threads and a small tree beside the margin: the line that says so, for
// standard error; else none. Does nothing without a limit.
std::optional<QString> FitToAddressSpace();
