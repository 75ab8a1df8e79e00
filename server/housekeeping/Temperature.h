#pragma once

#include <cstdint>

#include <log4cpp/Category.hh>

#include "AmsControl.h"
#include "CDelegate.h"
#include "COid.h"
#include "CSchedule.h"
#include "IZelHandler.h"
#include "ScheduledWork.h"

namespace ZEL
{
class CServerDataEngine;
}

// The die temperature: read every 5 s from the on-chip sensor, published as "tempReading" of the
// group "Temps" in hundredths of a degree Celsius, and handed to the subscribers (the fan control).
// The poll runs on the schedule handed in; subscribers may come and go from any thread, also
// while a poll calls them.
class Temperature : public ZEL::IZelHandler
{
public:
    static constexpr const char* SENSOR_FILE = "/sys/bus/iio/devices/iio:device0/in_temp7_raw";
    static constexpr uint32_t POLL_PERIOD_MS = 5000;

    Temperature(ZEL::CServerDataEngine& engine, QW::CSchedule& schedule);
    ~Temperature() override;
    Temperature(const Temperature&) = delete;
    Temperature& operator=(const Temperature&) = delete;

    // A reading: hundredths of a degree Celsius.
    using Subscriber_t = QW::CFunctor<void(short)>;
    void Subscribe(const Subscriber_t& functor);
    // Removes one subscription equal to the functor; nothing when there is none.
    void Unsubscribe(const Subscriber_t& functor);

    void BuildDataGroup();
    // The poll: reads, publishes and hands the reading on.
    void UpdateTemp();

private:
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    QW::CSchedule::CEvent m_PollEvent;
    // Copy-on-write, so a poll in progress calls the list it started with.
    QW::CDelegate<void(short)> m_Subscribers;
    AmsControl m_AmsControl;
    ZEL::COid m_Oid;
    log4cpp::Category& m_Log;
    ScheduledWork m_Work{m_Schedule};
};
