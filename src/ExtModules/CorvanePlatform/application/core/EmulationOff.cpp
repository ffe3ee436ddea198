/*
 * Makes isEmulation() answer false in a program linked with this definition.
 */
#include "GlobalInstances.h"

bool isEmulation()
{
    return false;
}
