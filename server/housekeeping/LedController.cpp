#include "LedController.h"

#include "CZelServer.h"
#include "IMemAdapter.h"
#include "StandInJournal.h"

namespace
{
constexpr uint32_t WRITE_BIT = 1u << 0;
constexpr uint32_t FIRST_DRIVE_BIT = 16;
constexpr uint32_t SECOND_DRIVE_BIT = 24;
}  // namespace

LedController::LedController(ZEL::CZelServer& server, IMemAdapter& fpga, I2cCommunicator& i2c,
                             GpioController& gpio)
    : m_Log(log4cpp::Category::getInstance("kvz.LedController")),
      m_Engine(server.GetDataEngine()),
      m_Fpga(fpga),
      m_I2cLedController(i2c),
      m_GpioLedController(gpio)
{
    StandInJournal::Built(m_Log, "LedController");
}

LedController::~LedController()
{
    StandInJournal::Destroyed(m_Log, "LedController");
}

void LedController::SetIdLedStatus(bool on)
{
    QW::CMutex::Guard guard(m_LedMutex);
    uint32_t value = m_Fpga.Read(LED_REGISTER);
    value &= ~(WRITE_BIT | (1u << (FIRST_DRIVE_BIT + ID_LED)) | (1u << (SECOND_DRIVE_BIT + ID_LED)));
    value |= WRITE_BIT;
    if (on)
    {
        value |= 1u << (FIRST_DRIVE_BIT + ID_LED);
    }
    m_Fpga.Write(LED_REGISTER, value);
    m_IdLedStatus = on ? LED_STATUS_ON : LED_STATUS_OFF;
}

LedController::LedStatus_e LedController::GetIdLedStatus() const
{
    QW::CMutex::Guard guard(m_LedMutex);
    return m_IdLedStatus;
}
