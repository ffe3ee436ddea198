#pragma once

// What an operation of the HV-unit link (TPOF) answers. The numbers are the
// link's codes as its logs show them. Every caller either acts on the result
// or says why it may go unread: a dropped result does not compile.
// (The attribute has a declaration of its own: the formatter misreads it
// before an enumerator list.)
enum class [[nodiscard]] HVLinkResult : int;
enum class HVLinkResult : int {
    Ok = 0,
    // Not a failure: the call came in the link's own thread while one of its
    // operations let that thread's events run; it runs once that operation
    // has returned.
    Deferred = 100,
    // No echo, no reply, a wrong letter or a wrong checksum after the last try.
    ComFailed = -100,
    // A reply that cannot be decoded, a bad argument, or a letter the
    // operation does not take.
    FormatError = -200,
    // The HV unit's firmware does not know the command.
    NotSupported = -300,
    // The HV unit reports that storing failed.
    StoreFailed = -400,
    // The HV unit stayed busy storing for too long.
    BusyTooLong = -500,
    // The value read back differs from the value written.
    ReadBackDiffers = -600,
    // The parameter is read-only.
    ReadOnly = -700,
    // Not sent: the unit was stopped or restarted since the caller's set-up
    // began (TPOF::stopEpoch), or the program ends.
    Stopped = -800,
    // An HV application image transfer named no image file.
    NoImageFile = -900,
    // Not a failure: no image transfer has ended since its result was last
    // taken (TPOF::TakeUpdateState).
    NoResult = 200,
};
