// Sections whose cost is known exactly, to prove the way scripts/bench.sh
// turns callgrind's dumps into instructions per op. One op is a block of 100
// no-ops and the loop's decrement and branch: 102 instructions on x86-64.
// Each section adds one of the costs a section's dump holds besides its ops:
//
//  - lazy initialisation on the first op (a million instructions);
//  - a set-up inside the section, once per run (51000 instructions);
//  - the ops done by another thread while the measuring thread waits;
//  - an untimed step between ops (paused, BenchSection::Paused).
//
// The names carry the expected figure ("[expect 102]"): the script compares
// and reports a mismatch as a fault of the counting. Natively the program
// only prints the wall time of an op.
#include "BenchSection.h"

#include <QElapsedTimer>

#include <cstdio>
#include <thread>

namespace {

#if defined(__x86_64__)
constexpr bool kKnownCost = true;

// n ops of exactly 102 instructions each.
__attribute__((noinline)) void ops(long long n)
{
    if (n <= 0)
        return;
    asm volatile("1:\n"
                 ".rept 100\n"
                 "nop\n"
                 ".endr\n"
                 "dec %0\n"
                 "jnz 1b\n"
                 : "+r"(n)
                 :
                 : "cc");
}
#else
constexpr bool kKnownCost = false;
void ops(long long) { }
#endif

// A table built on first use, as lazily initialised code does.
__attribute__((noinline)) void useTable()
{
    static const bool built = [] {
        ops(10000);
        return true;
    }();
    (void)built;
}

} // namespace

int main()
{
    if (!kKnownCost) {
        std::printf("calibration: the known-cost op needs x86-64; nothing measured\n");
        return 0;
    }
    constexpr long long n = 2000;

    for (BenchSection s :
         BenchSection::lengths("calibration, lazy initialisation [expect 102]", n)) {
        useTable();
        ops(s.ops());
    }

    for (BenchSection s :
         BenchSection::lengths("calibration, set-up in the section [expect 102]", n)) {
        ops(500);
        ops(s.ops());
    }

    for (BenchSection s :
         BenchSection::lengths("calibration, ops on another thread [expect 102]", 20 * n)) {
        std::thread worker([&s] { ops(s.ops()); });
        worker.join();
    }

    // 50 uncounted ops for each counted one: counted, they would read 5202.
    for (BenchSection s : BenchSection::lengths("calibration, paused step [expect 102]", n)) {
        {
            BenchSection::Paused untimed;
            ops(50 * s.ops());
        }
        ops(s.ops());
    }

    QElapsedTimer timer;
    timer.start();
    ops(10000000);
    std::printf("calibration op (102 instructions): %.3f ns\n", timer.nsecsElapsed() / 1e7);
    return 0;
}
