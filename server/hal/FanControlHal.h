#pragma once

#include "IMemAdapter.h"

#include <log4cpp/Category.hh>

#include <cstdint>
#include <map>

// The fan's PWM register in the FPGA: set by work-mode level or by percentage, read back as a
// percentage.
class FanControlHal
{
public:
    enum FanWorkMode_e : uint32_t
    {
        FAN_WORK_MODE_10 = 0,  // about 10 %
        FAN_WORK_MODE_25 = 1,
        FAN_WORK_MODE_40 = 2,  // about 40 %
        FAN_WORK_MODE_50 = 3,
        FAN_WORK_MODE_75 = 4,
        FAN_WORK_MODE_FULL = 5,
    };

    static constexpr uint32_t REG_FAN_PWM = 0x90140;  // 10 bits, 1023 full speed

    // The PWM value of each work mode.
    static const std::map<FanWorkMode_e, uint32_t> m_FanSpeed;

    explicit FanControlHal(IMemAdapter& mem);

    void SetFanSpeed(FanWorkMode_e mode);
    // A mode outside the table takes the value of mode 1.
    uint32_t GetFanRegisterValue(FanWorkMode_e mode) const;
    // The share of full speed, to the nearest PWM step (halves away from zero).
    void SetFanSpeedManual(uint32_t percent);
    uint32_t GetFanSpeedPercentage();
    // By fan speed in revolutions per minute.
    void SetFanSpeed(uint32_t rpm);
    uint32_t GetFanRegisterValue(uint32_t rpm) const;

private:
    log4cpp::Category& m_Log;
    IMemAdapter& m_Mem;
};
