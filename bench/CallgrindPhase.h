#pragma once

// Marks a measured part of a benchmark for callgrind. Run under
//   valgrind --tool=callgrind --instr-atstart=no <bench>
// each phase zeroes the counts at its start and dumps them at its end under
// the name "<phase> /<count>", so the instructions of one operation are the
// dump's total divided by count (all threads together). Outside valgrind the
// marks cost nothing.

#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define CORVANE_HAVE_CALLGRIND 1
#endif
#endif

#include <cstdio>
#include <string>

class CallgrindPhase
{
public:
    CallgrindPhase(const char *name, long count)
        : m_name(std::string(name) + " /" + std::to_string(count))
    {
#ifdef CORVANE_HAVE_CALLGRIND
        CALLGRIND_ZERO_STATS;
        CALLGRIND_START_INSTRUMENTATION;
#endif
    }
    ~CallgrindPhase()
    {
#ifdef CORVANE_HAVE_CALLGRIND
        CALLGRIND_DUMP_STATS_AT(m_name.c_str());
        CALLGRIND_STOP_INSTRUMENTATION;
#endif
    }
    CallgrindPhase(const CallgrindPhase &) = delete;
    CallgrindPhase &operator=(const CallgrindPhase &) = delete;

    static bool underValgrind()
    {
#ifdef CORVANE_HAVE_CALLGRIND
        return RUNNING_ON_VALGRIND != 0;
#else
        return false;
#endif
    }

private:
    std::string m_name;
};
