#pragma once

#include "MenuEntries.h"

#include <QList>
#include <QMetaType>
#include <QString>

class IFrameSettingsStore;

// The platform's system menu: 37 entries under the root folder "System". The
// folders Service, Administration and the hidden QRX below Password are the
// password levels; they are protected by the records of the settings
// database and locked at every start. The entry names are the action keys of
// the action handlers and the words shown in the menu.
class SystemFunctions : public NsMenuEntries::MenuEntriesBase
{
public:
    enum eSysFunc : int {
        System = 0,
        Data = 1,
        Information = 2,
        Setup = 3,
        ResetDefaultValues = 4,
        Update = 5,
        Password = 6,
        HardwareInfo = 7,
        SoftwareInfo = 8,
        SystemLog = 9,
        DateTime = 10,
        Display = 11,
        Keyboard = 12,
        Language = 13,
        Options = 14,
        DeleteMeasurements = 15,
        ExportData = 16,
        ImportData = 17,
        ExportCables = 18,
        Cable = 19,
        ExportSystemLog = 20,
        ViewMessageLog = 21,
        ViewServiceLog = 22,
        DeleteLogfiles = 23,
        Style = 24,
        Brightness = 25,
        Backlight = 26,
        QRX = 27,
        Administration = 28,
        Service = 29,
        EditConfiguration = 30,
        UpdateConfiguration = 31,
        ExportConfiguration = 32,
        CalibrationMode = 33,
        ConfigWizard = 34,
        SetSerialNumber = 35,
        SetAdminPassword = 36,
        SysFuncNone = 37
    };

    static constexpr int FunctionCount = 37;

    // Unless deferInit is set, builds the table at once, reading the password
    // records from the store (null: the registered settings database).
    explicit SystemFunctions(bool deferInit = false, IFrameSettingsStore *store = nullptr);
    ~SystemFunctions() override;

    // Builds the table once; later calls return at once.
    void init(int first, int last) override;

    QList<eSysFunc> getParents(int id) const;
    // SysFuncNone when no entry has exactly that name.
    eSysFunc findSysFunc(const QString &name) const;

    // Lock and unlock with the cascade of the password levels: QRX takes
    // Service and Administration with it, Service takes Administration.
    void lock(int id);
    void unlock(int id);

    // The menu type ("service_menu", "admin_menu", "qrx_menu") of a password
    // level; empty for every other id.
    static QString passwordType(int id);
    // The password level of a menu type; SysFuncNone for an unknown type.
    static eSysFunc passwordLevel(const QString &menuType);

    // Reads the record of every password level from the store again, so that
    // a record changed in the database takes effect at once. The levels are
    // locked afterwards. False when the store gave no record for a level.
    bool reloadPasswordRecords();

private:
    NsMenuEntries::stMenuEntry makeEntry(int id) const;
    IFrameSettingsStore *store() const;
    // The levels that a lock or unlock of the id affects, in order.
    static QList<int> cascade(int id);

    IFrameSettingsStore *const m_pStore; // not owned; null: the registered database
    bool m_initialised = false;
};

Q_DECLARE_METATYPE(SystemFunctions::eSysFunc)
