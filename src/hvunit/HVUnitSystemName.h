#pragma once

#include "HVIdentification.h"

// The HV unit's type text becomes the system name, and so a directory on the
// USB stick. The data model hands every new identification here instead of
// calling GlobalFuncs::setSystemName with the text itself: a text that does not
// pass the system name's character check (after the usual removal of blanks,
// "/" and "\") leaves the current name in place and is logged. True when the
// type text is now the system name.
bool adoptHVUnitTypeAsSystemName(const stHVIdentification &identification);
