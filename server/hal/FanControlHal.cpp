#include "FanControlHal.h"

#include <cmath>

const std::map<FanControlHal::FanWorkMode_e, uint32_t> FanControlHal::m_FanSpeed = {
    {FAN_WORK_MODE_10, 103}, {FAN_WORK_MODE_25, 256}, {FAN_WORK_MODE_40, 410},
    {FAN_WORK_MODE_50, 512}, {FAN_WORK_MODE_75, 768}, {FAN_WORK_MODE_FULL, 1023},
};

FanControlHal::FanControlHal(IMemAdapter& mem)
    : m_Log(log4cpp::Category::getInstance("korvalen.FanControlHal")), m_Mem(mem)
{
}

void FanControlHal::SetFanSpeed(FanWorkMode_e mode)
{
    m_Mem.Write(REG_FAN_PWM, GetFanRegisterValue(mode));
}

uint32_t FanControlHal::GetFanRegisterValue(FanWorkMode_e mode) const
{
    const auto found = m_FanSpeed.find(mode);
    return found != m_FanSpeed.end() ? found->second : m_FanSpeed.at(FAN_WORK_MODE_25);
}

void FanControlHal::SetFanSpeedManual(uint32_t percent)
{
    const double value = static_cast<double>(m_FanSpeed.at(FAN_WORK_MODE_FULL)) * percent / 100.0;
    m_Mem.Write(REG_FAN_PWM, static_cast<uint32_t>(std::lround(value)));
}

uint32_t FanControlHal::GetFanSpeedPercentage()
{
    const double value = m_Mem.Read(REG_FAN_PWM) * 100.0 / m_FanSpeed.at(FAN_WORK_MODE_FULL);
    return static_cast<uint32_t>(std::lround(value));
}

void FanControlHal::SetFanSpeed(uint32_t rpm)
{
    m_Mem.Write(REG_FAN_PWM, GetFanRegisterValue(rpm));
}

uint32_t FanControlHal::GetFanRegisterValue(uint32_t rpm) const
{
    return static_cast<uint32_t>((rpm + 399.3) * 1024 / 8659);
}
