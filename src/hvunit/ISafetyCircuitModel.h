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

    // Bit n set while element n of the chain is closed.
    virtual void setSafetyCircuitState(int elementBits) = 0;
    // The reader runs and reads (true), or cannot run or its reads fail.
    virtual void setSafetyCircuitDriverEnabled(bool enabled) = 0;
    // A read failed: what the chain looks like is unknown, which counts as
    // open.
    virtual void setSafetyCircuitReadError() = 0;
    // The driver output as last switched; known false when a switch failed.
    virtual void setSafetyCircuitDriverOutput(bool known, bool on) = 0;
};
