#pragma once

#include <log4cpp/Category.hh>

// The library's own log category.
inline log4cpp::Category& VcuLog()
{
    return log4cpp::Category::getInstance("vcu");
}

// Opens a codec device through the board root; -1, logged, when it cannot be opened.
int VcuOpenDevice(const char* device);

// Lets the calling thread run on every CPU of the machine. The codec unit's work runs in hardware
// on the board; here its coding threads (and the coder's own, which inherit their mask) must not
// share the one CPU that a caller pinned itself to.
void VcuRunOnEveryCpu();
