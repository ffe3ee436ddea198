#include "NrpCommandTable.h"

namespace {

using G = NrpHandlerGroup;
using S = NrpRequestShape;
using R = NrpStateRule;

// Keys in ascending order (group, then command). A command whose handler
// must look at something before the request's length (the key handshake,
// the release of control, which happens whatever the payload) has the shape
// Any here and checks the length itself.
const NrpCommandEntry kTable[] = {
        // group, command, name, handler, control, shape, size, state, secret, polled
        {1, 0, "(MINIMAL,IDENTIFY)", G::Test, false, S::Empty, 0, R::Any, false, false},
        {1, 1, "(MINIMAL,PARAMS)", G::Test, false, S::Empty, 0, R::Any, false, false},
        {1, 2, "(MINIMAL,RESET)", G::Test, true, S::Exactly, 2, R::Any, false, false},
        {1, 3, "(MINIMAL,SAFETYCIRCUIT_STATE)", G::Test, false, S::Empty, 0, R::Any, false, true},
        {1, 4, "(MINIMAL,START_TEST)", G::Test, true, S::Empty, 0, R::Idle, false, false},
        // One byte 1 asks for a soft stop; every other payload is a full stop.
        {1, 5, "(MINIMAL,STOP_TEST)", G::Test, true, S::Any, 0, R::Any, false, false},
        {1, 6, "(MINIMAL,STATE)", G::Connection, false, S::Empty, 0, R::Any, false, false},
        // Empty without a configured key, else the 32-byte answer to the challenge.
        {1, 7, "(MINIMAL,REQUEST_CONTROL)", G::Connection, false, S::Any, 0, R::Any, true, false},
        // Control is given back before the length is looked at.
        {1, 8, "(MINIMAL,RELEASE_CONTROL)", G::Connection, false, S::Any, 0, R::Any, false, false},
        // NOT_SUPPORTED without a configured key, whatever the length.
        {1, 9, "(MINIMAL,CONTROL_CHALLENGE)", G::Connection, false, S::Any, 0, R::Any, true, false},
        {2, 0, "(COMMON,GET_EXPORTSTATE)", G::Transfer, true, S::Empty, 0, R::Any, false, false},
        {2, 1, "(COMMON,INIT_EXPORT)", G::Transfer, true, S::Exactly, 2, R::Any, false, false},
        {2, 2, "(COMMON,GET_EXPORT_FILESIZE)", G::Transfer, true, S::Empty, 0, R::Any, false,
         false},
        {2, 3, "(COMMON,SEND_EXPORT)", G::Transfer, true, S::Empty, 0, R::Any, false, false},
        {2, 4, "(COMMON,SET_DATETIME)", G::Settings, true, S::Exactly, 7, R::Any, false, false},
        {3, 0, "(VLFWAVOR,TEST_SETUP)", G::Setup, true, S::Exactly, 13, R::Any, false, false},
        {3, 1, "(VLFWAVOR,GET_STATE)", G::Setup, false, S::Empty, 0, R::Any, false, false},
        // Reading the result confirms it.
        {3, 2, "(VLFWAVOR,TEST_RESULT)", G::Test, true, S::Empty, 0, R::Any, false, false},
        {3, 3, "(VLFWAVOR,GET_MEASUREMENT)", G::Test, false, S::Empty, 0, R::TestRunning, false,
         false},
        // The log is not transferred: the answer is the status word alone.
        {3, 4, "(VLFWAVOR,GET_LOG)", G::Connection, false, S::Empty, 0, R::Any, false, false},
        {3, 5, "(VLFWAVOR,GET_CALIBRATION)", G::Settings, false, S::Empty, 0, R::Any, false, false},
        {3, 6, "(VLFWAVOR,SET_CALIBRATION)", G::Settings, true, S::Exactly, 4, R::Any, false,
         false},
        {3, 7, "(VLFWAVOR,GET_UPDATESTATE)", G::Transfer, false, S::Empty, 0, R::Any, false, false},
        {3, 8, "(VLFWAVOR,INIT_UPDATE)", G::Transfer, true, S::Exactly, 12, R::Any, false, false},
        {3, 9, "(VLFWAVOR,SEND_UPDATE)", G::Transfer, true, S::NotEmpty, 0, R::Any, false, false},
        {3, 10, "(VLFWAVOR,MODIFY_VOLTAGE)", G::Test, true, S::Exactly, 4, R::Any, false, false},
        {3, 11, "(VLFWAVOR,SET_COMTIMEOUT)", G::Settings, true, S::Exactly, 4, R::Any, false,
         false},
        {3, 12, "(VLFWAVOR,GET_TESTSETTINGS)", G::Setup, false, S::Empty, 0, R::Any, false, false},
        {3, 13, "(VLFWAVOR,SET_TESTSETTINGS)", G::Setup, true, S::NotEmpty, 0, R::Any, false,
         false},
        {3, 14, "(VLFWAVOR,GET_CALIBRATIONVALUES)", G::Settings, false, S::Empty, 0, R::Any, false,
         false},
        // Idle or TestFinished only; checked by the handler after its busy test.
        {3, 15, "(VLFWAVOR,SET_CALIBRATIONVALUES)", G::Settings, true, S::NotEmpty, 0, R::Any,
         false, false},
        {3, 16, "(VLFWAVOR,GET_MEASUREMENTVALUES)", G::Test, false, S::Empty, 0, R::TestRunning,
         false, false},
        // Reading the result information confirms the result.
        {3, 17, "(VLFWAVOR,GET_TESTRESULTINFO)", G::Test, true, S::Empty, 0, R::Any, false, false},
        {3, 18, "(VLFWAVOR,GET_DEVSETTINGS)", G::Settings, false, S::Any, 0, R::Any, false, false},
        {3, 19, "(VLFWAVOR,SET_DEVSETTINGS)", G::Settings, true, S::NotEmpty, 0, R::Any, false,
         false},
        {3, 20, "(VLFWAVOR,GET_TESTBOOSTSTATE)", G::Test, false, S::Empty, 0, R::Any, false, false},
        {3, 21, "(VLFWAVOR,DAC_SHOT)", G::Test, true, S::Any, 0, R::Any, false, false},
        // The last three have no log name of their own.
        {3, 22, nullptr, G::Settings, true, S::NotEmpty, 0, R::Any, false, false},
        {3, 24, nullptr, G::Settings, false, S::Empty, 0, R::Any, false, false},
        {3, 29, nullptr, G::Transfer, true, S::NotEmpty, 0, R::Any, false, false},
};

} // namespace

const NrpCommandEntry *nrpCommandTable(std::size_t *count)
{
    if (count)
        *count = sizeof kTable / sizeof kTable[0];
    return kTable;
}

const NrpCommandEntry *nrpCommandEntry(int group, int command)
{
    for (const NrpCommandEntry &entry : kTable) {
        if (entry.group == group && entry.command == command)
            return &entry;
    }
    return nullptr;
}

bool nrpRequestFits(const NrpCommandEntry &entry, int requestSize)
{
    switch (entry.shape) {
    case NrpRequestShape::Any:
        return true;
    case NrpRequestShape::Empty:
        return requestSize == 0;
    case NrpRequestShape::Exactly:
        return requestSize == entry.size;
    case NrpRequestShape::NotEmpty:
        return requestSize > 0;
    }
    return false;
}

bool nrpStateAdmits(NrpStateRule rule, int stateCode)
{
    switch (rule) {
    case NrpStateRule::Any:
        return true;
    case NrpStateRule::Idle:
        return stateCode == 1;
    case NrpStateRule::TestRunning:
        return stateCode == 8;
    }
    return false;
}

QString nrpCommandName(int group, int command)
{
    const NrpCommandEntry *entry = nrpCommandEntry(group, command);
    if (entry && entry->name)
        return QString::fromLatin1(entry->name);
    return QStringLiteral("UNKNOWN COMMAND {group: %1, command: %2}").arg(group).arg(command);
}
