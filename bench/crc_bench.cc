// Checksum benchmark: crc_buf over data in memory and crc() over a file in
// the page cache, against the system cksum over the same file, and the
// slicing tables against a byte-at-a-time table.  Everything is measured in
// this one run and reported as ratios; the best of several runs counts.
//
// usage: crc_bench [--scratch DIR] [--mib N] [--runs N] [--cksum PROGRAM]
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "payload/crc.h"
#include "payload/crc_impl.h"

extern char **environ;

namespace
{

struct Options {
    std::string scratch = "/tmp";
    uint64_t mib = 512;
    int runs = 5;
    std::string cksum = "cksum";
};

// The same bytes twice: once where the kernel may back them with huge pages
// (as its own copy of the page cache is mapped, which cksum reads through),
// once on 4 KiB pages only, to show what the page size alone costs.
struct Buffers {
    unsigned char *huge;
    unsigned char *small_pages;
    uint64_t size;
};

struct Sample {
    double seconds;  // < 0: not measured
    uint32_t value;  // the checksum, so that the work cannot be skipped
};

typedef uint32_t (*BufFn)(uint32_t, const void *, uint64_t);

double now(void)
{
    auto t = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(t).count();
}

int parse_options(int argc, char **argv, Options *o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--scratch") == 0)
            o->scratch = argv[i + 1];
        else if (strcmp(argv[i], "--mib") == 0)
            o->mib = strtoull(argv[i + 1], nullptr, 10);
        else if (strcmp(argv[i], "--runs") == 0)
            o->runs = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--cksum") == 0)
            o->cksum = argv[i + 1];
        else
            return 0;
    }
    return argc % 2 == 1 && o->mib > 0 && o->runs > 0;
}

unsigned char *map_buffer(uint64_t size, int advice)
{
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    madvise(p, size, advice);  // only a hint; the figures say what it gave
    return static_cast<unsigned char *>(p);
}

// Incompressible, reproducible content (xorshift64*).
void fill(unsigned char *p, uint64_t size)
{
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (uint64_t i = 0; i + 8 <= size; i += 8) {
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        uint64_t v = x * 0x2545F4914F6CDD1Dull;
        memcpy(p + i, &v, 8);
    }
}

int make_buffers(uint64_t size, Buffers *b)
{
    b->size = size;
    b->huge = map_buffer(size, MADV_HUGEPAGE);
    b->small_pages = map_buffer(size, MADV_NOHUGEPAGE);
    if (!b->huge || !b->small_pages)
        return 0;
    fill(b->huge, size);
    memcpy(b->small_pages, b->huge, size);
    return 1;
}

// Written and synced, so that no write-back runs during the measurements;
// the pages stay in the page cache.
int write_file(const std::string &path, const unsigned char *p, uint64_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return 0;
    uint64_t done = 0;
    while (done < size) {
        uint64_t want = size - done < (1u << 30) ? size - done : (1u << 30);
        ssize_t n = write(fd, p + done, want);
        if (n <= 0)
            break;
        done += static_cast<uint64_t>(n);
    }
    int synced = fsync(fd) == 0;
    return close(fd) == 0 && synced && done == size;
}

uint32_t complete(uint32_t reg, uint64_t length)
{
    for (; length != 0; length >>= 8)
        reg = crc_byte(reg, static_cast<unsigned int>(length & 0xFF));
    return ~reg;
}

Sample time_buf(BufFn fn, const unsigned char *p, uint64_t size)
{
    double t0 = now();
    uint32_t reg = fn(0, p, size);
    double s = now() - t0;
    return {s, complete(reg, size)};
}

// The installer checksums its payload one chunk at a time, so the cost of
// each call shows here and not in one large call.
Sample time_chunked(const unsigned char *p, uint64_t size)
{
    const uint64_t piece = 64512;
    double t0 = now();
    uint32_t reg = 0;
    for (uint64_t done = 0; done < size; done += piece)
        reg = crc_buf(reg, p + done, size - done < piece ? size - done : piece);
    double s = now() - t0;
    return {s, complete(reg, size)};
}

Sample time_crc_fd(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return {-1, 0};
    uint32_t value = 0;
    uint64_t length = 0;
    double t0 = now();
    int rc = crc(fd, &value, &length);
    double s = now() - t0;
    close(fd);
    return {rc == 0 ? s : -1, value};
}

// One run of `cksum PATH`, spawned directly (no shell), its first field read
// from a pipe; the time runs from spawn to exit.
Sample time_cksum(const std::string &program, const std::string &path)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {-1, 0};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    char *args[] = {const_cast<char *>(program.c_str()), const_cast<char *>(path.c_str()), nullptr};
    pid_t pid;
    double t0 = now();
    int rc = posix_spawnp(&pid, program.c_str(), &fa, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    char out[256] = "";
    ssize_t n = rc == 0 ? read(fds[0], out, sizeof out - 1) : -1;
    int status = 0;
    if (rc == 0)
        waitpid(pid, &status, 0);
    double s = now() - t0;
    close(fds[0]);
    if (rc != 0 || n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {-1, 0};
    return {s, static_cast<uint32_t>(strtoul(out, nullptr, 10))};
}

// Keeps the fastest run; one failed run fails the measurement.
void keep_best(Sample *best, Sample s, int first)
{
    if (first || (best->seconds >= 0 && (s.seconds < 0 || s.seconds < best->seconds)))
        *best = s;
}

void print_rate(const char *what, Sample s, uint64_t size)
{
    double rate = static_cast<double>(size) / s.seconds / 1e9;
    printf("  %-44s %8.4f s %7.2f GB/s\n", what, s.seconds, rate);
}

void print_ratio(const char *what, double ratio, double goal)
{
    if (goal > 0)
        printf("  %-44s %6.2fx  (goal >= %.0fx: %s)\n", what, ratio, goal,
               ratio >= goal ? "met" : "NOT MET");
    else
        printf("  %-44s %6.2fx\n", what, ratio);
}

// Every figure must be about the same checksum, or the comparison means nothing.
int check_same(const char *what, Sample s, uint32_t want)
{
    if (s.seconds < 0) {
        fprintf(stderr, "crc_bench: %s failed\n", what);
        return 0;
    }
    if (s.value == want)
        return 1;
    fprintf(stderr, "crc_bench: %s gave %u, expected %u\n", what, s.value, want);
    return 0;
}

// cksum and our figures are taken in alternating rounds, so that a burst of
// load from other processes hits both alike.
int bench_peer(const Options &o, const Buffers &b, const std::string &path, uint32_t want)
{
    Sample peer = {-1, 0}, mem = {-1, 0}, small = {-1, 0}, chunked = {-1, 0}, file = {-1, 0};
    for (int r = 0; r < o.runs; r++) {
        keep_best(&peer, time_cksum(o.cksum, path), r == 0);
        keep_best(&mem, time_buf(crc_buf, b.huge, b.size), r == 0);
        keep_best(&small, time_buf(crc_buf, b.small_pages, b.size), r == 0);
        keep_best(&chunked, time_chunked(b.huge, b.size), r == 0);
        keep_best(&file, time_crc_fd(path), r == 0);
    }
    if (!check_same(o.cksum.c_str(), peer, want) || !check_same("crc_buf", mem, want) ||
        !check_same("crc_buf", small, want) || !check_same("crc_buf", chunked, want) ||
        !check_same("crc()", file, want))
        return 0;
    print_rate("crc_buf (memory)", mem, b.size);
    print_rate("crc_buf (memory, 4 KiB pages only)", small, b.size);
    print_rate("crc_buf (memory, 64512-byte calls)", chunked, b.size);
    print_rate("crc() over the file (page cache)", file, b.size);
    print_rate("cksum over the file (page cache)", peer, b.size);
    printf("\nratios (higher is faster):\n");
    print_ratio("crc_buf (memory) vs cksum (file)", peer.seconds / mem.seconds, 2);
    print_ratio("crc_buf (4 KiB pages) vs cksum (file)", peer.seconds / small.seconds, 0);
    print_ratio("crc() (file) vs cksum (file)", peer.seconds / file.seconds, 0);
    return 1;
}

// Every implementation this CPU can run, on the same bytes.
int bench_variants(const Options &o, const Buffers &b, uint32_t want)
{
    const struct {
        const char *name;
        BufFn fn;
        int available;
    } variants[] = {
        {"crc_buf_fold512", crc_buf_fold512, crc_fold512_supported()},
        {"crc_buf_fold128", crc_buf_fold128, crc_fold128_supported()},
        {"crc_buf_sliced", crc_buf_sliced, 1},
    };
    printf("\nimplementations, %llu MiB in memory:\n",
           static_cast<unsigned long long>(b.size >> 20));
    for (const auto &v : variants) {
        if (!v.available)
            continue;
        Sample best = {-1, 0};
        for (int r = 0; r < o.runs; r++)
            keep_best(&best, time_buf(v.fn, b.huge, b.size), r == 0);
        if (!check_same(v.name, best, want))
            return 0;
        print_rate(v.name, best, b.size);
    }
    return 1;
}

// The tables against one byte per step, on a slice that keeps the slow loop short.
int bench_tables(const Options &o, const Buffers &b)
{
    uint64_t n = b.size < (64ull << 20) ? b.size : (64ull << 20);
    Sample sliced = {-1, 0}, bytewise = {-1, 0};
    for (int r = 0; r < o.runs; r++) {
        keep_best(&sliced, time_buf(crc_buf_sliced, b.huge, n), r == 0);
        keep_best(&bytewise, time_buf(crc_buf_bytewise, b.huge, n), r == 0);
    }
    if (!check_same("crc_buf_bytewise", bytewise, sliced.value))
        return 0;
    printf("\ntables, %llu MiB in memory:\n", static_cast<unsigned long long>(n >> 20));
    print_rate("crc_buf_sliced (slice-by-16)", sliced, n);
    print_rate("crc_buf_bytewise (one byte per step)", bytewise, n);
    print_ratio("sliced vs byte-at-a-time", bytewise.seconds / sliced.seconds, 4);
    return 1;
}

void print_header(const Options &o, uint64_t size)
{
    char load[64] = "?";
    FILE *f = fopen("/proc/loadavg", "r");
    if (f) {
        if (!fgets(load, sizeof load, f))
            load[0] = '\0';
        fclose(f);
        load[strcspn(load, " ")] = '\0';
    }
    printf("checksum implementation: %s\n", crc_implementation());
    printf("data: %llu MiB, best of %d runs; load average %s on %ld CPUs\n\n",
           static_cast<unsigned long long>(size >> 20), o.runs, load,
           sysconf(_SC_NPROCESSORS_ONLN));
}

int bench_all(const Options &o, const Buffers &b, const std::string &path)
{
    uint32_t want = complete(crc_buf_bytewise(0, b.huge, b.size), b.size);
    print_header(o, b.size);
    return bench_peer(o, b, path, want) && bench_variants(o, b, want) && bench_tables(o, b);
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!parse_options(argc, argv, &o)) {
        fprintf(stderr,
                "usage: crc_bench [--scratch DIR] [--mib N] [--runs N] [--cksum PROGRAM]\n");
        return 2;
    }
    Buffers b;
    uint64_t size = o.mib << 20;
    if (!make_buffers(size, &b)) {
        fprintf(stderr, "crc_bench: cannot map 2 x %llu MiB\n",
                static_cast<unsigned long long>(o.mib));
        return 1;
    }
    std::string path = o.scratch + "/crc_bench.dat";
    int ok = write_file(path, b.huge, size);
    if (!ok)
        fprintf(stderr, "crc_bench: cannot write %s: %s\n", path.c_str(), strerror(errno));
    else
        ok = bench_all(o, b, path);
    unlink(path.c_str());
    munmap(b.huge, size);
    munmap(b.small_pages, size);
    return ok ? 0 : 1;
}
