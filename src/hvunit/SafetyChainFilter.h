#pragma once

// How the safety-circuit reader turns its raw samples of the chain into the
// picture the rest of the device works with. A sample is the chain's element
// bits (bit n set while element n is closed), one per read. A value counts
// once it was read SettleSamples times in a row: the chain is then settled at
// it, and a single odd sample in between never reaches the picture. A chain
// that gives no settled sample for longer than one odd sample explains (it
// chatters) is not trusted with its last settled value: it counts as open
// beyond the elements that stayed closed in that value and in every sample
// since. The rule counts samples, not time, so a poll that comes late
// neither hides a chattering chain nor turns a single odd sample into one.
struct SafetyChainFilter
{
    // Equal samples in a row that settle the chain.
    static constexpr unsigned SettleSamples = 3;
    // Samples without a settled one that a single odd sample explains: the
    // odd one and the two equal ones after it, the next one settles again.
    static constexpr unsigned OddSampleSpan = SettleSamples;

    int settled = 0;        // the last settled value; nothing settled yet: all open
    int last = 0;           // the last sample
    unsigned run = 0;       // samples in a row equal to `last`, at most SettleSamples
    unsigned unsettled = 0; // samples since the last settled one, at most OddSampleSpan + 1
    int held = 0;           // `settled` and every sample since, element by element
};

enum class ChainVerdict {
    Settled,  // the sample settled the chain: the picture is the sample
    Pending,  // not settled, within what one odd sample explains: the picture stays
    Unsettled // no settled sample for too long: the chain counts as open
};

struct ChainStep
{
    ChainVerdict verdict;
    // The picture after the sample: the sample when settled, the last settled
    // value while pending, and the elements closed throughout when unsettled
    // (never more than the last settled value, so no element closes by it).
    int elements;
};

// Takes one sample into the filter and gives the picture it leaves.
ChainStep filterChainSample(SafetyChainFilter &filter, int sample);
// A read failed: what the chain looks like is unknown, which is open, until a
// value settles again. The run of equal samples goes on across the outage.
void chainReadFailed(SafetyChainFilter &filter);
