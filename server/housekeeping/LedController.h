#pragma once

#include <cstdint>

#include <log4cpp/Category.hh>

#include "CMutex.h"
#include "GpioLedController.h"
#include "I2cLedController.h"

class IMemAdapter;
class I2cCommunicator;
class GpioController;

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// Stand-in of the front-panel LED controller: holds the LED drivers and lights the
// identification LED on request; the LED rules, the blink and the group "Led" come later.
class LedController
{
public:
    // The state of one LED: 1 on (first drive bit), 5 off; the other states come with the rules.
    enum LedStatus_e : uint32_t
    {
        LED_STATUS_ON = 1,
        LED_STATUS_OFF = 5,
    };

    static constexpr uint32_t LED_REGISTER = 0x90018;
    static constexpr uint32_t ID_LED = 5;

    LedController(ZEL::CZelServer& server, IMemAdapter& fpga, I2cCommunicator& i2c, GpioController& gpio);
    ~LedController();
    LedController(const LedController&) = delete;
    LedController& operator=(const LedController&) = delete;

    // Lights (true) or switches off the identification LED at once, on the caller's thread.
    void SetIdLedStatus(bool on);
    LedStatus_e GetIdLedStatus() const;

private:
    log4cpp::Category& m_Log;
    ZEL::CServerDataEngine& m_Engine;
    IMemAdapter& m_Fpga;
    mutable QW::CMutex m_LedMutex;  // guards the LED register's read-modify-write and m_IdLedStatus
    LedStatus_e m_IdLedStatus = LED_STATUS_OFF;
    I2cLedController m_I2cLedController;
    GpioLedController m_GpioLedController;
};
