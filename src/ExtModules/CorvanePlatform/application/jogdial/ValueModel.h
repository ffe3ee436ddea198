#pragma once

#include "ValueFormatter.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// What the round value editor edits, without any drawing: three parameter
// records (one per mode), the step ranges of the continuous mode, the value
// list of the list modes, the texts and the formatter. The editor widget
// shows it and forwards the knob to step().
class ValueModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool speedup READ speedup WRITE setSpeedup)
    Q_PROPERTY(uint speedupfactor READ speedupFactor WRITE setSpeedupFactor)
    Q_PROPERTY(ValueModes valueMode READ valueMode)
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(int value READ value WRITE setValue)
    Q_PROPERTY(int scale READ scale WRITE setScale)
    Q_PROPERTY(int step READ step WRITE setStep)
    Q_PROPERTY(int decimals READ decimals WRITE setDecimals)
    Q_PROPERTY(ValueTypes valuetype READ valueType WRITE setValueType)
    Q_PROPERTY(QString measurement READ measurement WRITE setMeasurement)
    Q_PROPERTY(QString zeroRepresentation READ zeroRepresentation WRITE setZeroRepresentation)
    Q_PROPERTY(QStringList valueList READ valueList WRITE setValueList)
    Q_PROPERTY(QList<QVariant> stepRanges READ stepRanges WRITE setStepRanges)

public:
    enum ValueModes { Continous = 0, Discrete = 1, DiscreteCont = 2, numValueModes = 3 };
    Q_ENUM(ValueModes)

    enum ValueTypes {
        VT_Meter = 0,
        VT_Feet = 1,
        VT_Seconds = 2,
        VT_Time = 3,
        VT_Voltage = 4,
        VT_VoltageRMS = 5,
        VT_VoltagePEAK = 6,
        VT_VoltageFactor = 7,
        VT_User = 8,
        VT_VoltageU0 = 9,
        VT_None = 10
    };
    Q_ENUM(ValueTypes)

    struct ValueParameters
    {
        int minimum;
        int maximum;
        int value;
        int scale;
        int step;
        int stepCount;
        int decimals;
        int baseValue;
        bool autoDecimals;
        bool speedup;
        unsigned speedupfactor;
    };

    struct StepRange
    {
        int from;
        int until;
        int step;
        int count;
        int userDefined;
        int requestedUntil;
    };

    explicit ValueModel(QObject *parent = nullptr);

    ValueModes valueMode() const;
    const ValueParameters &parameters() const; // of the current mode
    const ValueParameters &parameters(ValueModes mode) const;
    const QVector<StepRange> &ranges() const;

    bool speedup() const;
    unsigned speedupFactor() const;
    int minimum() const;
    int maximum() const;
    int value() const;
    int scale() const;
    int step() const;
    int stepCount() const;
    int decimals() const; // -1 while the decimals follow the scale
    int baseValue() const;
    ValueTypes valueType() const;
    QString measurement() const;
    QString zeroRepresentation() const;
    QString valueText() const;
    QStringList valueList() const;
    QList<QVariant> stepRanges() const;
    const ValueFormatter &formatter() const;

    // One knob step: direction +1, -1 or 0, factor from the dial's speed-up.
    void step(int direction, int factor);
    // The value a push selects: value x scale, or the list index.
    int selectedValue() const;

    // The value as the user-defined type writes it (number / scale).
    QString userText(int number, bool trimmed) const;

signals:
    void valueListChanged();
    void minimumChanged(int minimum);
    void maximumChanged(int maximum);
    void valueChanged(int value);
    void scaleChanged(int scale);
    void stepChanged(int step);
    void decimalsChanged(int decimals);
    void reachedMinMaxValue(int value);
    void exceededMinMaxValue(int value);
    void modeChanged(ValueModel::ValueModes mode);
    // Anything shown changed.
    void changed();

public slots:
    void setSpeedup(bool on);
    void setSpeedupFactor(uint factor);
    void setBaseValue(int value);
    void setMinimum(int minimum);
    void setMaximum(int maximum);
    void setScale(int scale);
    void setStep(int step);
    bool setStepRanges(const QList<QVariant> &list);
    void setDecimals(int decimals);
    void setValue(int value);
    void setValueList(const QStringList &list, ValueModel::ValueModes mode = Discrete);
    void setValueType(ValueModel::ValueTypes type);
    void setMeasurement(const QString &text);
    void setZeroRepresentation(const QString &text);
    void setValueText(const QString &text);

private:
    ValueParameters &record();
    void setMode(ValueModes mode);
    int addStepRange(int from, int until, int step, bool userDefined);
    void rebuildRanges();
    int snapped(int value) const;
    int walk(int value, int steps) const;

    ValueParameters m_records[numValueModes];
    int m_mode = -1;
    ValueTypes m_type = VT_User;
    QVector<StepRange> m_ranges;
    QString m_measurement;
    QString m_zeroRepresentation;
    QString m_valueText;
    QStringList m_valueList;
    ValueFormatter m_formatter {0};
};
