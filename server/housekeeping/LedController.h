#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <log4cpp/Category.hh>

#include "CDbThread.h"
#include "CMutex.h"
#include "COid.h"
#include "CSchedule.h"
#include "CUncopyable.h"
#include "GpioLedController.h"
#include "I2cLedController.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"

class IMemAdapter;
class I2cCommunicator;
class GpioController;

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// The six front-panel LEDs (status, stream, HDMI, USB, HDCP, identification), driven through one
// register of the FPGA window. Each follows a fixed rule on the unit's state in the data model
// and on two USB facts polled every second; the USB LED flashes while the USB-C input's video
// and its USB devices disagree, and an identification blink runs over the first five LEDs while
// the user asks for it. Every LED's state is published in the group "Led".
//
// Changes arrive on the data engine's thread and are applied on the controller's own schedule
// 100 ms after the last one; the root lights the identification LED from its own thread.
class LedController : public ZEL::IManagedEventSink, public ZEL::IZelHandler, public QW::CUncopyable
{
public:
    enum LedName_e : uint32_t
    {
        LED_STATUS = 0,
        LED_STREAM = 1,
        LED_HDMI = 2,
        LED_USB = 3,
        LED_HDCP = 4,
        LED_ID = 5,
        LED_COUNT = 6,
    };

    // The state of one LED.
    enum LedStatus_e : uint32_t
    {
        LED_STATUS_ON = 1,               // on, first drive bit
        LED_STATUS_ON_SECOND = 2,        // on, second drive bit
        LED_STATUS_FLASHING = 3,         // on and off every 500 ms on the first drive bit
        LED_STATUS_FLASHING_SECOND = 4,  // the same on the second
        LED_STATUS_OFF = 5,
    };

    // One LED that flashes: its flashing state (3 or 4) and where the flashing stands.
    struct LedFlashingInfo
    {
        LedName_e led;
        LedStatus_e status;
        uint32_t phase;
    };

    static constexpr uint32_t LED_REGISTER = 0x90018;
    static constexpr uint32_t ID_LED = LED_ID;
    static constexpr uint32_t FLASHING_LED_INTERVAL = 500;
    static constexpr uint32_t UID_LED_INTERVAL = 250;
    static constexpr uint32_t COMMIT_DELAY_MS = 100;
    static constexpr uint32_t STATUS_PERIOD_MS = 1000;

    LedController(ZEL::CZelServer& server, IMemAdapter& fpga, I2cCommunicator& i2c, GpioController& gpio);
    ~LedController() override;

    // Lights (true) or switches off the identification LED at once, on the caller's thread.
    void SetIdLedStatus(bool on);
    LedStatus_e GetIdLedStatus() const;

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;

    // One LED in its state (3 and 4 write nothing: the flashing switches the LED), or several
    // at once with one register write.
    void SetLedStatus(LedName_e led, LedStatus_e status);
    void SetLedStatus(const std::vector<LedName_e>& leds, LedStatus_e status);

    // The controller's schedule, on which every rule, the blink, the flashing and the poll run.
    QW::CSchedule& Schedule() { return m_Schedule; }

private:
    void CommitConfig();
    void UpdateStatus();
    void ProcessFlashingLed();
    void ProcessUidLed();
    void UpdateVars();
    void RemoveLedFlashingInfo(LedName_e led);
    // The USB LED's state by its rule; a disagreement on the USB-C input also enters the
    // flashing (the lock held).
    LedStatus_e UsbLedStatus();
    // Records a changed input and the LEDs it dirties; false for a label the controller does not
    // follow (the lock held).
    bool Record(const std::string& label, uint32_t value);
    // Replaces the pending commit with one due in delayMs (the lock held).
    void PostCommit(uint32_t delayMs);
    void Publish(const char* label, LedStatus_e status);

    log4cpp::Category& m_Log;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule m_Schedule;
    ZEL::CDbThread m_DbThread;
    // Guards every member below (the register's read-modify-writes included): the data engine's
    // thread records, the schedule's thread applies, the root's thread lights the identification LED.
    mutable QW::CMutex m_Mutex{"LedController"};
    QW::CSchedule::CEvent m_StatusEvent;
    QW::CSchedule::CEvent m_CommitEvent;
    QW::CSchedule::CEvent m_UidEvent;
    QW::CSchedule::CEvent m_FlashingEvent;
    IMemAdapter& m_Fpga;
    uint32_t m_UidPhase = 3;
    uint32_t m_UnitStatus = 1;
    ZEL::COid m_Oid;
    bool m_IdLed = false;
    uint32_t m_DarkMode = 2;
    uint32_t m_EconomyMode = 2;
    uint32_t m_PrimaryInput = 1;
    uint32_t m_HdmiHotPlug = 2;
    uint32_t m_HdmiConnection = 2;
    uint32_t m_UsbHotPlug = 2;
    uint32_t m_UsbConnection = 2;
    uint32_t m_UsbData = 2;
    uint32_t m_StreamStatus = 2;
    uint32_t m_Hdcp = 2;
    uint8_t m_Dirty = 0xFF;
    std::array<LedStatus_e, LED_COUNT> m_LedStatus;
    std::vector<LedFlashingInfo> m_Flashing;
    I2cLedController m_I2cLedController;
    GpioLedController m_GpioLedController;
};
