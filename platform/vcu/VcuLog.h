#pragma once

#include <log4cpp/Category.hh>

// The library's own log category.
inline log4cpp::Category& VcuLog()
{
    return log4cpp::Category::getInstance("vcu");
}

// Opens a codec device through the board root; -1, logged, when it cannot be opened.
int VcuOpenDevice(const char* device);
