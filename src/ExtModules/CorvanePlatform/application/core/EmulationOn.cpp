/*
 * Makes isEmulation() answer true in a program linked with this definition.
 */
#include "GlobalInstances.h"

bool isEmulation()
{
    return true;
}
