#pragma once

// Marks the measured sections of a benchmark for the instruction counts that
// scripts/bench.sh prints beside the wall times. Run natively, nothing
// happens.
//
// Under callgrind a section starts with a dump ("begin <name>"), which resets
// the counters of every thread, and ends with a dump labelled
// "section <name> ops=<n>[ run=<k>/3]". Zeroing the counters instead (the
// ZERO_STATS request) resets the calling thread only: the first section of a
// program then also counted what the other threads (logging, database,
// watchers) had done since the program started, many times the section's own
// cost.
//
// What a dump still holds besides the ops: lazy initialisation the first op
// triggers, work a section does once (a set-up inside it), and the requests
// themselves. A section therefore runs at two lengths (BenchSection::lengths):
// n ops once to warm up, n ops again and 2n ops, each dumped on its own; the
// script reports (cost(2n) - cost(n)) / n, the first run's excess as the cost
// of lazy initialisation, and flags a section whose per-op figures at n and 2n
// differ by more than its tolerance (a fixed cost per run, or a cost per op
// that grows with the run). A section constructed directly runs at one length
// and is reported as not checked.
//
//     for (BenchSection s : BenchSection::lengths("append", 200))
//         for (long long i = 0; i < s.ops(); ++i)
//             chart.append(...);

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
    // A section counted at one length: not checked by the script.
    BenchSection(const char *name, long long ops)
        : BenchSection(name, ops, QByteArray())
    { }
    ~BenchSection()
    {
#ifdef CORVANE_HAVE_CALLGRIND
        CALLGRIND_DUMP_STATS_AT(m_label.constData());
#endif
    }
    BenchSection(const BenchSection &) = delete;
    BenchSection &operator=(const BenchSection &) = delete;

    // How many ops this run of the section is to do.
    long long ops() const
    {
        return m_ops;
    }

    // The runs of a section measured at two lengths: natively one run of n
    // ops (the wall time is taken from it); under valgrind n (warm-up), n and
    // 2n. Iterate by value: each run is a section of its own, started when
    // the loop variable is made and dumped when it goes.
    class Lengths
    {
    public:
        class Iterator
        {
        public:
            BenchSection operator*() const { return m_lengths->run(m_index); }
            Iterator &operator++()
            {
                ++m_index;
                return *this;
            }
            bool operator!=(const Iterator &other) const { return m_index != other.m_index; }

        private:
            friend class Lengths;
            Iterator(const Lengths *lengths, int index)
                : m_lengths(lengths)
                , m_index(index)
            { }
            const Lengths *m_lengths;
            int m_index;
        };
        Iterator begin() const { return Iterator(this, 0); }
        Iterator end() const { return Iterator(this, underValgrind() ? 3 : 1); }

    private:
        friend class BenchSection;
        Lengths(const char *name, long long ops)
            : m_name(name)
            , m_ops(ops)
        { }
        BenchSection run(int index) const
        {
            if (!underValgrind())
                return BenchSection(m_name.constData(), m_ops, QByteArray());
            return BenchSection(m_name.constData(), index == 2 ? 2 * m_ops : m_ops,
                                " run=" + QByteArray::number(index + 1) + "/3");
        }
        QByteArray m_name; // a copy: the name may be a temporary of the loop's head
        long long m_ops;
    };
    static Lengths lengths(const char *name, long long ops)
    {
        return Lengths(name, ops);
    }

    // Work inside a section that is not part of its ops (an untimed step
    // between two ops, done by the calling thread): not counted while this
    // lives.
    class Paused
    {
    public:
        Paused()
        {
#ifdef CORVANE_HAVE_CALLGRIND
            CALLGRIND_TOGGLE_COLLECT;
#endif
        }
        ~Paused()
        {
#ifdef CORVANE_HAVE_CALLGRIND
            CALLGRIND_TOGGLE_COLLECT;
#endif
        }
        Paused(const Paused &) = delete;
        Paused &operator=(const Paused &) = delete;
    };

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
    BenchSection(const char *name, long long ops, const QByteArray &run)
        : m_label(QByteArray("section ") + name + " ops=" + QByteArray::number(ops) + run)
        , m_ops(ops)
    {
#ifdef CORVANE_HAVE_CALLGRIND
        const QByteArray begin = QByteArray("begin ") + name;
        CALLGRIND_DUMP_STATS_AT(begin.constData());
#endif
    }

    QByteArray m_label;
    long long m_ops;
};
