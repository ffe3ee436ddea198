/*
 * Each call first updates the run of equal samples, then either settles on the sample, which ends
 * the unsettled streak, or masks the sample into the held elements.
 */
#include "SafetyChainFilter.h"

ChainStep filterChainSample(SafetyChainFilter &filter, int sample)
{
    if (filter.run > 0 && sample == filter.last) {
        if (filter.run < SafetyChainFilter::SettleSamples)
            ++filter.run;
    } else {
        filter.run = 1;
    }
    filter.last = sample;
    if (filter.run >= SafetyChainFilter::SettleSamples) {
        filter.settled = sample;
        filter.held = sample;
        filter.unsettled = 0;
        return {ChainVerdict::Settled, sample};
    }
    if (filter.unsettled == 0)
        filter.held = filter.settled;
    filter.held &= sample;
    if (filter.unsettled <= SafetyChainFilter::OddSampleSpan)
        ++filter.unsettled;
    if (filter.unsettled > SafetyChainFilter::OddSampleSpan)
        return {ChainVerdict::Unsettled, filter.held};
    return {ChainVerdict::Pending, filter.settled};
}

void chainReadFailed(SafetyChainFilter &filter)
{
    filter.settled = 0;
    // Cleared too because a streak already under way does not reload it from the settled value.
    filter.held = 0;
}
