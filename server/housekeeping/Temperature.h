#pragma once

#include <log4cpp/Category.hh>

#include "AmsControl.h"

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CServerDataEngine;
}

// Stand-in of the temperature reader: keeps its arguments, holds the die temperature sensor and
// journals its life (StandInJournal); the readings and their group come later.
class Temperature
{
public:
    static constexpr const char* SENSOR_FILE = "/sys/bus/iio/devices/iio:device0/in_temp7_raw";

    Temperature(ZEL::CServerDataEngine& engine, QW::CSchedule& schedule);
    ~Temperature();
    Temperature(const Temperature&) = delete;
    Temperature& operator=(const Temperature&) = delete;

private:
    log4cpp::Category& m_Log;
    [[maybe_unused]] ZEL::CServerDataEngine& m_Engine;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    AmsControl m_AmsControl;
};
