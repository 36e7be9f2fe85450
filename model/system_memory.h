#pragma once
// How much memory the process can still take, reckoned as the system reckons it. Three things
// bound it: the address-space limit (ulimit -v), which counts what is reserved, not what is used;
// the memory limits of the control groups the process is in, at every level up to the root,
// where a group's file cache that the kernel reclaims before it refuses memory is not counted as
// used; and the memory and swap the system has available. Each is read from the system's own
// files; the group and system readings take the folder those files are read under, so that a
// test can lay out a system of its own.
#include <QString>
#include <cstdint>
#include <optional>

namespace kestrix {

// The least room the memory limits of the process's control groups leave (cgroup version 2, and
// the memory controller of version 1), read under `root` ("" for the running system): at each
// level from the process's own group up to the hierarchy's root, the limit less the group's use
// without its inactive file cache. None where no level has a limit ("max" or no file).
std::optional<std::uint64_t> controlGroupRoom(const QString& root = QString());

// The memory and swap the system can still give without taking it from others (MemAvailable plus
// SwapFree), read under `root`; none when /proc/meminfo cannot be read.
std::optional<std::uint64_t> systemMemoryRoom(const QString& root = QString());

// Address space one more thread of the program reserves: its stack and the allocator's first
// block for it.
std::uint64_t threadAddressSpace();

// Threads the shared pool may still start: its most less those that run now.
int poolThreadsToCome();

// What the process's address-space limit leaves: the limit less what is reserved now and less
// what `threads` threads still to start will reserve. None without a limit.
std::optional<std::uint64_t> addressSpaceRoom(int threads);

// Address space a tree view's build maps without memory behind it and gives up as soon as an
// allocation fails (graph/BuildMemoryReserve). It is counted as taken at all times, so that the
// judgement before a build sees the room the looks during it will see.
inline constexpr std::uint64_t kBuildReserveBytes = std::uint64_t(96) << 20;
// How much of that reserve is mapped now, and so already in the address space taken.
void setBuildReserveMapped(std::uint64_t bytes);

// Address space the program will still reserve that it has not reserved yet, counted as taken:
// the window's own, while the start opens a file before the window is shown.
void setAddressSpaceToCome(std::uint64_t bytes);

// The least of the three, where the address space is to hold the threads of the shared pool that
// do not run yet (the toolkit paints with them, and the program's own parallel work runs on them)
// and `threadsToStart` threads a job starts of its own; none when none of them can be read.
std::optional<std::uint64_t> memoryAtHand(int threadsToStart = 0);

}  // namespace kestrix
