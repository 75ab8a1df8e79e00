#pragma once

#include <log4cpp/Category.hh>

// A placeholder among the root's hardware-access objects: it holds its log category and does
// nothing else.
class HardwareController
{
public:
    HardwareController();
    HardwareController(const HardwareController&) = delete;
    HardwareController& operator=(const HardwareController&) = delete;

private:
    log4cpp::Category& m_Log;
};
