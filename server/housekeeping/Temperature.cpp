#include "Temperature.h"

#include <cmath>
#include <limits>
#include <string>

#include "CServerDataEngine.h"

namespace
{
// Degrees Celsius to hundredths, truncated toward zero to 32 bits and narrowed to 16.
short ToReading(double celsius)
{
    const double hundredths = std::trunc(celsius * 100.0);
    int32_t wide = 0;
    // Outside 32 bits (or not a number) the conversion would be undefined; the sensor's formula
    // never gets there, so such a value reads as the nearest limit.
    if (std::isnan(hundredths))
    {
        wide = 0;
    }
    else if (hundredths >= double(std::numeric_limits<int32_t>::max()))
    {
        wide = std::numeric_limits<int32_t>::max();
    }
    else if (hundredths <= double(std::numeric_limits<int32_t>::min()))
    {
        wide = std::numeric_limits<int32_t>::min();
    }
    else
    {
        wide = static_cast<int32_t>(hundredths);
    }
    return static_cast<short>(wide);
}
}  // namespace

Temperature::Temperature(ZEL::CServerDataEngine& engine, QW::CSchedule& schedule)
    : m_Engine(engine),
      m_Schedule(schedule),
      m_AmsControl(SENSOR_FILE),
      m_Oid(0),
      m_Log(log4cpp::Category::getInstance("kvz.Temperature"))
{
    BuildDataGroup();
    m_PollEvent = m_Work.Post([this] { UpdateTemp(); }, POLL_PERIOD_MS, true);
}

Temperature::~Temperature()
{
    m_Work.Close();
    m_PollEvent.Cancel();
    m_Subscribers.Clear();
}

void Temperature::Subscribe(const Subscriber_t& functor)
{
    m_Subscribers.Subscribe(functor);
}

void Temperature::Unsubscribe(const Subscriber_t& functor)
{
    m_Subscribers.Unsubscribe(functor);
}

void Temperature::BuildDataGroup()
{
    m_Engine.CreateGroup("Temps", m_Oid, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
}

void Temperature::UpdateTemp()
{
    const short reading = ToReading(m_AmsControl.GetTempValue());
    m_Engine.UpdateVar("tempReading", m_Oid, std::to_string(reading), false,
                       ZEL::CParam(ZEL::CParam::PT_NULL), true);
    m_Subscribers(reading);
}
