/*
 * Picks a worker count and spreads indexed tasks over threads, the caller's among them, that share
 * one atomic counter.
 */
#include "common/parallel.h"

#include <atomic>
#include <thread>
#include <vector>

unsigned worker_count(void)
{
    unsigned online = std::thread::hardware_concurrency();
    if (online == 0)
        return 1;
    return online < 4 ? online : 4;
}

void run_parallel(uint64_t count, unsigned workers, const std::function<void(uint64_t)> &task)
{
    std::atomic<uint64_t> next{0};
    auto work = [&] {
        // next++ hands each index to one thread only; a thread stops once the counter reaches
        // count.
        for (uint64_t i = next++; i < count; i = next++)
            task(i);
    };
    // Never more threads than tasks; with count 0 no helper starts and the caller's loop ends at
    // once.
    if (workers > count)
        workers = static_cast<unsigned>(count);
    std::vector<std::thread> helpers;
    // A thread that cannot be started leaves its share to the others.
    for (unsigned w = 1; w < workers; w++) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error &) {
            break;
        }
    }
    work();
    for (std::thread &helper : helpers)
        helper.join();
}
