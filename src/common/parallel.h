// Running independent tasks side by side: the start-up checks hash and
// checksum an image of hundreds of MiB, which one core does at half speed.
#ifndef HFX_COMMON_PARALLEL_H
#define HFX_COMMON_PARALLEL_H

#include <cstdint>
#include <functional>

// The workers worth starting on this machine: its processors, at most 4
// (each decoding worker may hold 8 MiB, so memory stays small on big hosts).
unsigned worker_count(void);

// Calls `task(i)` once for every i below `count`, on up to `workers` threads
// (the caller's own among them), each taking the next index when it is done.
// Returns when every task has returned.  Tasks must not print or exit: they
// leave their results where the caller reads them afterwards.
void run_parallel(uint64_t count, unsigned workers, const std::function<void(uint64_t)> &task);

#endif
