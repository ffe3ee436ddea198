/*
 * Builds a capture input with values that are easily lost on the way to a file: numbers beyond 32
 * bits, negative ones, padded text and a missing tan delta. The caller gets its own copy and can
 * change fields before using it. The stick helper works on a device root the test has set up.
 */
#pragma once

// Shared fixtures of the result-file tests: a capture input as a finished test
// leaves it in the data model.

#include "CaptureInput.h"
#include "TestDeviceRoot.h"

#include <cstring>

inline TestChart::CaptureInput sampleInput(int mode, int samples = 3)
{
    TestChart::CaptureInput in;
    in.operatingMode = mode;
    // The blanks on both sides show whether a reader of the name trims it.
    std::strcpy(in.hvIdentification.typeName, "  HV 62-1  ");
    in.hvIdentification.hwVersionMajor = 2;
    in.hvIdentification.hwVersionMinor = 65535;
    in.hvIdentification.fwVersionMajor = 7;
    in.hvIdentification.fwVersionMinor = 12;
    in.hvIdentification.features = stHVIdentification::FeatureTanDeltaE4;
    in.hardwareId = QStringLiteral("HW-3");
    in.serialNumber = QStringLiteral("12345");
    in.voltage = 12000000;
    in.voltagePolarity = 1;
    in.testTimeMinutes = 15;
    in.testTimeSeconds = 30;
    in.frequency = 100;
    in.phases = 5;
    in.burnMode = 0;
    in.rampMode = 1;
    in.vlfCosRectType = 2;
    in.evaluationCriterion = 2;
    in.insulationType = 3;
    in.voltageSteps = 3;
    in.valuesPerVoltageStep = 8;
    in.voltageFactors = {50, 100, 150};
    in.setupTime = QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7, 42));
    in.effectiveFrequency = 98;
    in.currentPhase = 1;
    in.testResult = 1;
    // Padded with blanks to 30 characters, 16 of them after the text.
    in.testDescription = QStringLiteral("Feeder 7 north").leftJustified(30);
    in.hasLoadDetection = true;
    // Below the 32-bit range, while the capacitance on the next line fits 32 bits only without a
    // sign.
    in.cableResistance = -5000000000LL;
    in.cableCapacitance = 3000000000u;
    in.faultValues.faultTime = 61000;
    in.faultValues.faultVoltage = -9000000;
    in.faultValues.current = 0x123456789LL;
    for (int i = 0; i < samples; ++i) {
        stMeasurementSample m;
        m.elapsedTime = quint32(i) * 100;
        m.voltage = 1000 * i - 500;
        // Sample 1 needs more than 32 bits; cut to 32 it would read 5. The other currents are zero
        // or negative.
        m.current = i == 1 ? qint64(0x100000005LL) : -qint64(i);
        in.measurements.append(m);
        stPeriodicMeasurementValues p;
        p.voltage = 8000000 + i;
        p.current = 70 + i;
        // The first record carries the marker for no value, the later ones 401, 402 and so on.
        p.tanDelta = i == 0 ? stPeriodicMeasurementValues::NoTanDelta : quint32(400 + i);
        p.time = quint32(i) * 10000;
        in.periodic.append(p);
    }
    // last() must not be called on an empty list, so with no samples lastMeasurement keeps its
    // initial values.
    if (samples > 0) {
        in.lastMeasurement.elapsedTime = in.measurements.last().elapsedTime;
        in.lastMeasurement.voltage = in.measurements.last().voltage;
        in.lastMeasurement.current = in.measurements.last().current;
    }
    return in;
}

// A stick mounted at /USB in the device root's mount table: the stick's
// files are written only while the table lists it.
inline bool mountStick(const TestDeviceRoot &root)
{
    // Keeps the entries already in the table and adds the stick's line after them.
    return root.writeFile(QStringLiteral("/proc/mounts"),
                          root.readFile(QStringLiteral("/proc/mounts")) +
                                  "/dev/sda1 /USB vfat rw 0 0\n");
}
