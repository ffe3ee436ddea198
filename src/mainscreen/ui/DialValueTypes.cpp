// The main screen's editors name the dial's value types by number (the rules
// library has no widgets); here the numbers are checked against the dial's.
#include "ParameterEntry.h"
#include "ValueModel.h"

static_assert(int(ParameterEntry::VT_Voltage) == int(ValueModel::VT_Voltage) &&
                      int(ParameterEntry::VT_VoltageFactor) == int(ValueModel::VT_VoltageFactor) &&
                      int(ParameterEntry::VT_User) == int(ValueModel::VT_User) &&
                      int(ParameterEntry::VT_VoltageU0) == int(ValueModel::VT_VoltageU0),
              "ParameterEntry::ValueType follows the dial's value types");
