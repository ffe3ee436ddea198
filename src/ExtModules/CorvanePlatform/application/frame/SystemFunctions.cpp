/*
 * Builds the platform's system menu from one constant table whose row number is the function id.
 * init() passes each row through makeEntry() and appends the result to the base class, which holds
 * the entries from then on. Three rows carry a password type; their records are read from the
 * settings store when the entry is made and again in reloadPasswordRecords(). lock() and unlock()
 * widen an id into a list of levels through cascade() and call the base class for each of them.
 */
#include "SystemFunctions.h"

#include "FrameSettingsStore.h"
#include "MenuIcons.h"

namespace {

// The row has no id of its own: its index in the table is the id, and parent is such an index too.
struct SysFuncRow
{
    const char *name;
    const char *icon;
    int parent; // -1: the root
    int position;
    bool folder;
    const char *passwordType; // null: not protected
};

// The order must match eSysFunc, since the id indexes this array. For example, row 22,
// ViewServiceLog, has parent 29 and so hangs below Service at position 3. Inserting a row shifts
// every later id and the parent numbers that refer to them.
const SysFuncRow kSysFuncs[SystemFunctions::FunctionCount] = {
        {"System", "system.png", -1, 0, true, nullptr},
        {"Data", "data.png", 0, 1, true, nullptr},
        {"Information", "systeminfo.png", 0, 2, true, nullptr},
        {"Setup", "setup.png", 0, 3, true, nullptr},
        {"ResetDefaultValues", "resetsettings.png", 0, 4, false, nullptr},
        {"Update", "update.png", 0, 5, false, nullptr},
        {"Password", "pwd.png", 0, 6, true, nullptr},
        {"HardwareInfo", "hwinfo.png", 2, 1, false, nullptr},
        {"SoftwareInfo", "swinfo.png", 2, 2, false, nullptr},
        {"SystemLog", "systemlog.png", 2, 3, true, nullptr},
        {"DateTime", "datetime.png", 3, 3, false, nullptr},
        {"Display", "display.png", 3, 2, true, nullptr},
        {"Keyboard", "keyboard.png", 3, 4, false, nullptr},
        {"Language", "language.png", 3, 1, false, nullptr},
        {"Options", "options.png", 3, 5, false, nullptr},
        {"DeleteMeasurements", "deldata.png", 1, 1, false, nullptr},
        {"ExportData", "dalmiex.png", 1, 2, false, nullptr},
        {"ImportData", "dalmiim.png", 1, 3, false, nullptr},
        {"ExportCables", "cableexp.png", 1, 5, false, nullptr},
        {"Cable", "cable.png", 1, 4, false, nullptr},
        {"ExportSystemLog", "exportlog.png", 9, 1, false, nullptr},
        {"ViewMessageLog", "systemlog.png", 9, 2, false, nullptr},
        {"ViewServiceLog", "systemlog.png", 29, 3, false, nullptr},
        {"DeleteLogfiles", "delsystemlog.png", 27, 3, false, nullptr},
        {"Style", "display.png", 11, 1, false, nullptr},
        {"Brightness", "brightness.png", 11, 2, false, nullptr},
        {"Backlight", "lightbulb.png", 11, 3, false, nullptr},
        {"QRX", "admin.png", 6, 3, true, "qrx_menu"},
        {"Administration", "admin.png", 6, 2, true, "admin_menu"},
        {"Service", "servicemenue.png", 6, 1, true, "service_menu"},
        {"EditConfiguration", "configuration.png", 27, 2, false, nullptr},
        {"UpdateConfiguration", "loadsettings.png", 29, 1, false, nullptr},
        {"ExportConfiguration", "savesettings.png", 29, 2, false, nullptr},
        {"CalibrationMode", "calibrate.png", 29, 4, false, nullptr},
        {"ConfigWizard", "wizard.png", 29, 5, false, nullptr},
        {"SetSerialNumber", "serialnumber.png", 27, 1, false, nullptr},
        {"SetAdminPassword", "pwd.png", 28, 1, false, nullptr},
};

} // namespace

SystemFunctions::SystemFunctions(bool deferInit, IFrameSettingsStore *store)
    : m_pStore(store)
{
    // In a constructor the virtual call runs this class's init(), even when a derived class
    // overrides it.
    if (!deferInit)
        init(System, SetAdminPassword);
}

SystemFunctions::~SystemFunctions() = default;

IFrameSettingsStore *SystemFunctions::store() const
{
    // Without a store of its own the object asks for the database at each call and keeps no
    // pointer to it.
    return m_pStore ? m_pStore : databaseSettingsStore();
}

QString SystemFunctions::passwordType(int id)
{
    // The range test must come first because id indexes the table. SysFuncNone is 37, equal to
    // FunctionCount, and so gives the empty text.
    if (id < 0 || id >= FunctionCount || !kSysFuncs[id].passwordType)
        return QString();
    return QString::fromLatin1(kSysFuncs[id].passwordType);
}

SystemFunctions::eSysFunc SystemFunctions::passwordLevel(const QString &menuType)
{
    // The reverse of passwordType(), searched over the three protected rows, so the type names
    // stand only in the table.
    for (int id : {QRX, Administration, Service}) {
        if (passwordType(id) == menuType)
            return static_cast<eSysFunc>(id);
    }
    return SysFuncNone;
}

// The id must lie in 0 to FunctionCount - 1; it is not checked here.
NsMenuEntries::stMenuEntry SystemFunctions::makeEntry(int id) const
{
    const SysFuncRow &row = kSysFuncs[id];
    NsMenuEntries::stMenuEntry entry(id);
    entry.name = QString::fromLatin1(row.name);
    // A folder named "Data" gets the path "/Data/"; for other entries the path stays as the
    // constructor left it.
    if (row.folder)
        entry.path = QStringLiteral("/%1/").arg(entry.name);
    entry.position = row.position;
    if (row.parent >= 0)
        entry.parents.append(row.parent);
    if (row.passwordType)
        entry.password.setRecord(store()->getPassword(QString::fromLatin1(row.passwordType)));
    entry.hidden = (id == QRX);
    entry.icon = MenuIcons::load(QString::fromLatin1(row.icon));
    entry.enabled = true;
    return entry;
}

void SystemFunctions::init(int first, int last)
{
    // A second run would append the whole table again.
    if (m_initialised)
        return;
    // first and last go only to setRange(); the loop below appends all the rows whatever they are.
    setRange(first, last);
    m_initialised = true;
    for (int id = 0; id < FunctionCount; ++id)
        appendEntry(makeEntry(id));
}

QList<SystemFunctions::eSysFunc> SystemFunctions::getParents(int id) const
{
    QList<eSysFunc> result;
    // The base class must be named: unqualified, the call would find this method and recurse
    // without end. The same holds in lock() and unlock().
    const QList<int> parents = MenuEntriesBase::getParents(id);
    for (int parent : parents)
        result.append(static_cast<eSysFunc>(parent));
    return result;
}

SystemFunctions::eSysFunc SystemFunctions::findSysFunc(const QString &name) const
{
    const int id = findId(name);
    return id < 0 ? SysFuncNone : static_cast<eSysFunc>(id);
}

QList<int> SystemFunctions::cascade(int id)
{
    // The id itself comes first, then the levels it takes along: QRX (27) gives 27, 29, 28.
    // Administration falls to the default and affects only itself.
    switch (id) {
    case QRX:
        return {QRX, Service, Administration};
    case Service:
        return {Service, Administration};
    default:
        return {id};
    }
}

void SystemFunctions::lock(int id)
{
    for (int level : cascade(id))
        MenuEntriesBase::lock(level);
}

void SystemFunctions::unlock(int id)
{
    for (int level : cascade(id))
        MenuEntriesBase::unlock(level);
}

bool SystemFunctions::reloadPasswordRecords()
{
    bool complete = true;
    for (int id : {QRX, Administration, Service}) {
        // An id that the base class does not accept is skipped and does not make the result false.
        if (!isValidId(id))
            continue;
        const QString record = store()->getPassword(passwordType(id));
        // A refused record does not end the loop. Only this level is locked, without the cascade,
        // as each of the others is judged by its own record.
        if (!setPasswordRecord(id, record)) {
            // The old record must not keep opening the level.
            MenuEntriesBase::lock(id);
            complete = false;
        }
    }
    return complete;
}
