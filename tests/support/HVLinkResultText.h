/*
 * Lets test tables carry link results as data and makes a failed comparison print a result by
 * name.
 */
#pragma once

#include "HVLinkResult.h"

#include <QByteArray>
#include <QMetaType>

// Link results as columns of test tables.
Q_DECLARE_METATYPE(HVLinkResult)

// A failed QCOMPARE of two link results names both (QtTest finds this by
// argument-dependent lookup).
inline char *toString(HVLinkResult result)
{
    // Stays in place for a value outside the enumerators below. As the switch has no default
    // label, compilers that check enum switches can warn when a new enumerator is not handled
    // here.
    const char *name = "unknown link result";
    switch (result) {
    case HVLinkResult::Ok:
        name = "Ok";
        break;
    case HVLinkResult::Deferred:
        name = "Deferred";
        break;
    case HVLinkResult::ComFailed:
        name = "ComFailed";
        break;
    case HVLinkResult::FormatError:
        name = "FormatError";
        break;
    case HVLinkResult::NotSupported:
        name = "NotSupported";
        break;
    case HVLinkResult::StoreFailed:
        name = "StoreFailed";
        break;
    case HVLinkResult::BusyTooLong:
        name = "BusyTooLong";
        break;
    case HVLinkResult::ReadBackDiffers:
        name = "ReadBackDiffers";
        break;
    case HVLinkResult::ReadOnly:
        name = "ReadOnly";
        break;
    case HVLinkResult::Stopped:
        name = "Stopped";
        break;
    case HVLinkResult::NoImageFile:
        name = "NoImageFile";
        break;
    case HVLinkResult::NoResult:
        name = "NoResult";
        break;
    }
    // QtTest frees the returned text with delete[], so it must be a heap copy, not the literal
    // itself.
    return qstrdup(name);
}
