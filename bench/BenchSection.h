#pragma once

// Marks one measured section of a benchmark for the instruction counts that
// scripts/bench.sh prints beside the wall times. Under callgrind the
// section's instructions are dumped as "section <name> ops=<n>" when it ends
// (the script divides by n); run natively, nothing happens.

#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define CORVANE_HAVE_CALLGRIND 1
#endif
#endif

#include <QByteArray>

class BenchSection
{
public:
    BenchSection(const char *name, long long ops)
        : m_label(QByteArray("section ") + name + " ops=" + QByteArray::number(ops))
    {
#ifdef CORVANE_HAVE_CALLGRIND
        CALLGRIND_ZERO_STATS;
#endif
    }
    ~BenchSection()
    {
#ifdef CORVANE_HAVE_CALLGRIND
        CALLGRIND_DUMP_STATS_AT(m_label.constData());
#endif
    }
    BenchSection(const BenchSection &) = delete;
    BenchSection &operator=(const BenchSection &) = delete;

    // Whether the program runs under valgrind: benchmarks may then do fewer
    // rounds (instruction counts need no repetition).
    static bool underValgrind()
    {
#ifdef CORVANE_HAVE_CALLGRIND
        return RUNNING_ON_VALGRIND != 0;
#else
        return false;
#endif
    }

private:
    QByteArray m_label;
};
