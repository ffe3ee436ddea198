#pragma once

#include "ExtPortDevice.h"
#include "ITestBoostModel.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class ExtPortManager;

// One known test-boost model: its article number comes from the
// configuration, its limits are the model's own.
struct stKnownTestBoost
{
    QString articleNumber;
    int minVoltage = 0; // mV
    int maxVoltage = 0; // mV
    int minCableCapacitance = 0;
};

// The three known models in table order. The article numbers are configured
// (one text per model, in order); without them no unit is known.
QList<stKnownTestBoost> knownTestBoostDevices(const QStringList &articleNumbers);

// Recognises the unit on the ext port (or stands for an emulated one) and
// reports its state and identity to the data model. Lives in the GUI thread.
class TestBoostManager : public QObject
{
    Q_OBJECT

public:
    explicit TestBoostManager(QObject *parent = nullptr)
        : QObject(parent)
    { }

public slots:
    void safetyCircuitChanged() { onSafetyCircuitChanged(); }
    // States as the state machine's numbers.
    void appStateChanged(int oldState, int newState) { onAppStateChanged(oldState, newState); }
    void operatingModeChanged(int mode) { onOperatingModeChanged(mode); }
    void updateTBDate(int which, const QDateTime &date) { onUpdateTBDate(which, date); }

signals:
    // 1 communication, 2 power, 3 input bits.
    void testBoostError(int code);
    // Message category (MC_Error, MC_Info), context, key, cancel and OK buttons.
    void showMessageDlg(int category, const QString &context, const QString &key, bool cancel,
                        bool ok);

protected:
    virtual void onSafetyCircuitChanged() = 0;
    virtual void onAppStateChanged(int oldState, int newState) = 0;
    virtual void onOperatingModeChanged(int mode) = 0;
    virtual void onUpdateTBDate(int which, const QDateTime &date) = 0;
};

// An emulated unit, always present and ready, of the second known model.
class TestBoostManagerVirtual : public TestBoostManager
{
    Q_OBJECT

public:
    TestBoostManagerVirtual(ITestBoostModel *model, const QList<stKnownTestBoost> &known,
                            QObject *parent = nullptr);

protected:
    void onSafetyCircuitChanged() override { }
    void onAppStateChanged(int, int) override { }
    void onOperatingModeChanged(int) override { }
    void onUpdateTBDate(int, const QDateTime &) override { }
};

class TestBoostManagerExtPort : public TestBoostManager
{
    Q_OBJECT

public:
    static constexpr int PollIntervalMs = 100;

    // None of the pointers is owned.
    TestBoostManagerExtPort(ITestBoostPort *port, ITestBoostModel *model,
                            const QList<stKnownTestBoost> &known, QObject *parent = nullptr);

    bool isTestBoostActive() const;
    void setPolling(bool on);
    bool isPolling() const { return m_pollTimer.isActive(); }
    void setEnableLine(bool on);
    void setModeLine(bool on);
    void activateTestBoost(int row);

    qint16 communicationErrors() const { return m_comErrorCount; }

public slots:
    void detectedExtPortDevice(const stExtPortDevice &device, bool attached);
    void checkTestBoostState();

protected:
    void onSafetyCircuitChanged() override;
    void onAppStateChanged(int oldState, int newState) override;
    void onOperatingModeChanged(int mode) override;
    void onUpdateTBDate(int which, const QDateTime &date) override;

private:
    bool modeLineByRemoteRule(int inputBits) const;
    void countMessage(const char *what, int count, const char *kind, bool failed);

    ITestBoostPort *m_port;
    ITestBoostModel *m_model;
    QList<stKnownTestBoost> m_known;
    QTimer m_pollTimer;
    stExtPortDevice m_device;
    qint16 m_comErrorCount = 0;
    qint16 m_powerErrorCount = 0;
    qint16 m_inputErrorCount = 0;
    int m_lastState = 0;
    int m_lastInputBits = 0;
    qint16 m_stabilityCount = 3;
    bool m_inTest = false;
};

// The ext-port manager's lines and dates for the test-boost manager.
class ExtPortTestBoostPort : public ITestBoostPort
{
public:
    explicit ExtPortTestBoostPort(ExtPortManager *manager)
        : m_manager(manager)
    { }

    bool getPIO(unsigned line, bool *active) override;
    bool portControlStatus() const override;
    bool setEepromPIO(unsigned line, bool active) override;
    bool setMaintenanceDate(const stExtPortDevice &device, const QDateTime &date) override;

private:
    ExtPortManager *m_manager; // not owned
};
