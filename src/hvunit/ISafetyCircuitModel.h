#pragma once

// What the safety-circuit reader needs of the device data model: where an
// accepted sample goes (the data model stores it and turns rising edges of
// elements 6, 8 and 9 into application events) and whether the reader runs.
// Called from the reader's thread (the GUI thread); an implementation guards
// its own data.
class ISafetyCircuitModel
{
public:
    virtual ~ISafetyCircuitModel() = default;

    // A settled sample: bit n set while element n of the chain is closed.
    virtual void setSafetyCircuitState(int elementBits) = 0;
    // A sample that did not settle the chain: elementBits is the picture it
    // leaves, the last settled one while the sample may be a single odd one,
    // and only the elements closed throughout once the chain has not settled
    // for longer (it chatters, which counts as open). Never more closed than
    // the last settled picture.
    virtual void setSafetyCircuitUnsettled(int elementBits) = 0;
    // The reader runs and reads (true), or cannot run or its reads fail.
    virtual void setSafetyCircuitDriverEnabled(bool enabled) = 0;
    // A read failed: what the chain looks like is unknown, which counts as
    // open.
    virtual void setSafetyCircuitReadError() = 0;
    // The driver output as last switched; known false when a switch failed.
    virtual void setSafetyCircuitDriverOutput(bool known, bool on) = 0;
};
