/*
 * Turns data-model changes and polled USB facts into LED drive bits in one FPGA register.
 * HandleEvent records a change with its dirty bits and posts a delayed commit; CommitConfig then
 * works out and writes the dirtied LEDs, or holds them back while the identification blink runs.
 * Each commit also arms the periodic UpdateStatus, which publishes the LED states and posts a
 * commit when a USB fact has changed. The constructor's first commit starts this loop. Methods
 * that hold m_Mutex call SetLedStatus, which locks it again, so the mutex has to be recursive.
 */
#include "LedController.h"

#include <atomic>

#include "CServerDataEngine.h"
#include "CThread.h"
#include "CZelServer.h"
#include "HdmiInputSource.h"
#include "IMemAdapter.h"
#include "ProductConstants.h"
#include "Str.h"

namespace
{
constexpr uint32_t WRITE_BIT = 1u << 0;
constexpr uint32_t FIRST_DRIVE_BIT = 16;
constexpr uint32_t SECOND_DRIVE_BIT = 24;

constexpr uint8_t DIRTY_UID = 0x01;
constexpr uint8_t DIRTY_DARK = 0x02;
constexpr uint8_t DIRTY_STATUS = 0x04;
constexpr uint8_t DIRTY_STREAM = 0x08;
constexpr uint8_t DIRTY_HDMI = 0x10;
constexpr uint8_t DIRTY_USB = 0x20;
constexpr uint8_t DIRTY_HDCP = 0x40;
// A change of the blink applies every LED again once it stops.
constexpr uint8_t DIRTY_UID_ALL = 0x7D;

constexpr uint32_t ON = 1;
constexpr uint32_t OFF = 2;
constexpr uint32_t INPUT_USB_C = 2;
constexpr uint32_t UID_OFF = 2;
constexpr uint32_t UID_PHASE_STOPPED = 3;

const ZEL::COid UNIT_INST(".0");
const ZEL::COid AV_GROUP_1(".1");

// The watched variables, with the instance pattern of each subscription: the unit's own at every
// instance, the inputs' at theirs.
struct Watch_t
{
    const char* label;
    const char* inst;
};
constexpr Watch_t UNIT_WATCHED[] = {
    {"unitUidLed", ".%"},
    {"unitDarkMode", ".%"},
    {"unitStatus", ".%"},
    {"unitEconomyMode", ".%"},
};
constexpr Watch_t INPUT_WATCHED[] = {
    {"hdmiinputHotPlugStatus", ".1"}, {"hdmiinputConnectionStatus", ".1"}, {"videoencodeStatus", ".1"},
    {"hdmiinputVideoHdcp", ".1"},     {"inputselectionPrimary", ".0"},
};

// UpdateStatus indexes this by LedName_e, so the order has to follow the enum.
constexpr const char* PUBLISHED[LedController::LED_COUNT] = {"ledStatus", "ledStream", "ledHdmi",
                                                             "ledUsb",    "ledHdcp",   "ledId"};

// Both drive bits of one LED, cleared before a new state is set so that the old one does not
// linger: LED_HDMI (2) gives bits 18 and 26. The two ranges stay apart only while led is below 8.
uint32_t Bits(uint32_t led)
{
    return (1u << (FIRST_DRIVE_BIT + led)) | (1u << (SECOND_DRIVE_BIT + led));
}

// The drive bit of a steady state; none for off and for the flashing states.
uint32_t DriveBit(uint32_t led, LedController::LedStatus_e status)
{
    switch (status)
    {
        case LedController::LED_STATUS_ON:
            return 1u << (FIRST_DRIVE_BIT + led);
        case LedController::LED_STATUS_ON_SECOND:
            return 1u << (SECOND_DRIVE_BIT + led);
        default:
            return 0;
    }
}

LedController::LedStatus_e FirstOrSecond(bool first)
{
    return first ? LedController::LED_STATUS_ON : LedController::LED_STATUS_ON_SECOND;
}
}  // namespace

LedController::LedController(ZEL::CZelServer& server, IMemAdapter& fpga, I2cCommunicator& i2c,
                             GpioController& gpio)
    : m_Log(log4cpp::Category::getInstance("kvz.LedController")),
      m_Engine(server.GetDataEngine()),
      m_Schedule(),
      m_DbThread(m_Engine, QW::MakeFunctor(&m_Schedule, &QW::CSchedule::ProcessSchedule),
                 QW::CThread::GetPriority()),
      m_Fpga(fpga),
      m_Oid(1),
      m_I2cLedController(i2c),
      m_GpioLedController(gpio)
{
    // The array has no initial value and the thread started below may publish it, so it is filled
    // first.
    m_LedStatus.fill(LED_STATUS_OFF);
    // Cancel wakes the thread from its wait for the next event.
    m_DbThread.SetCancelHook(QW::MakeFunctor(&m_Schedule, &QW::CSchedule::Wake));
    m_DbThread.Run();
    for (const Watch_t& watched : UNIT_WATCHED)
    {
        m_Engine.Subscribe(watched.label, this, watched.inst);
    }
    m_Engine.CreateGroup("Led", m_Oid, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    for (const Watch_t& watched : INPUT_WATCHED)
    {
        m_Engine.Subscribe(watched.label, this, watched.inst);
    }
    // The subscriptions come before this read, so a change made in between arrives as an event
    // instead of being missed.
    UpdateVars();
    QW::CMutex::Guard guard(m_Mutex);
    // m_Dirty starts at 0xFF, so this first commit applies every rule to the values just read. It
    // also arms the status poll, which the constructor does not start itself.
    PostCommit(0);
}

LedController::~LedController()
{
    // The thread is cancelled before the events: the other way round, a commit still running on it
    // could arm new ones.
    m_DbThread.Cancel();
    {
        QW::CMutex::Guard guard(m_Mutex);
        m_StatusEvent.Cancel();
        m_CommitEvent.Cancel();
        m_UidEvent.Cancel();
        m_FlashingEvent.Cancel();
    }
    // Walks the constructor's tables, so each subscription is removed with the label and pattern
    // it was made with.
    for (const Watch_t& watched : UNIT_WATCHED)
    {
        m_Engine.Unsubscribe(watched.label, this, watched.inst);
    }
    for (const Watch_t& watched : INPUT_WATCHED)
    {
        m_Engine.Unsubscribe(watched.label, this, watched.inst);
    }
    m_Engine.UnregisterHandler(this);
}

// Bypasses the commit and writes the register directly; the stored state reaches "ledId" at a
// later poll. LED_ID (5) owns bits 21 and 29, of which only bit 21 is set here.
void LedController::SetIdLedStatus(bool on)
{
    QW::CMutex::Guard guard(m_Mutex);
    uint32_t value = m_Fpga.Read(LED_REGISTER);
    value &= ~(WRITE_BIT | Bits(LED_ID));
    value |= WRITE_BIT;
    if (on)
    {
        value |= DriveBit(LED_ID, LED_STATUS_ON);
    }
    m_Fpga.Write(LED_REGISTER, value);
    m_LedStatus[LED_ID] = on ? LED_STATUS_ON : LED_STATUS_OFF;
}

LedController::LedStatus_e LedController::GetIdLedStatus() const
{
    QW::CMutex::Guard guard(m_Mutex);
    return m_LedStatus[LED_ID];
}

// Writes the register only. m_LedStatus is left to the callers, so the on and off steps of the
// flashing do not show in the published state.
void LedController::SetLedStatus(LedName_e led, LedStatus_e status)
{
    // The register is not touched for these states, so the LED keeps its last level until
    // ProcessFlashingLed switches it.
    if (status == LED_STATUS_FLASHING || status == LED_STATUS_FLASHING_SECOND)
    {
        return;
    }
    QW::CMutex::Guard guard(m_Mutex);
    uint32_t value = m_Fpga.Read(LED_REGISTER);
    value &= ~Bits(led);
    value |= WRITE_BIT | DriveBit(led, status);
    m_Fpga.Write(LED_REGISTER, value);
}

// The whole list shares one read and one write, so the LEDs change together.
void LedController::SetLedStatus(const std::vector<LedName_e>& leds, LedStatus_e status)
{
    QW::CMutex::Guard guard(m_Mutex);
    uint32_t value = m_Fpga.Read(LED_REGISTER);
    for (const LedName_e led : leds)
    {
        value &= ~Bits(led);
        value |= DriveBit(led, status);
    }
    m_Fpga.Write(LED_REGISTER, value);
}

void LedController::HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                                const std::string& newValue, const ZEL::CParam&)
{
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), oldValue.c_str(), newValue.c_str());
    uint32_t value = 0;
    QW::Str::FromStr(newValue, value);
    // One lock covers recording and posting, because the recorded values and m_CommitEvent are
    // shared with the schedule's thread.
    QW::CMutex::Guard guard(m_Mutex);
    if (!Record(label, value))
    {
        return;
    }
    // A burst of changes leads to one commit, after the last of them.
    PostCommit(COMMIT_DELAY_MS);
}

bool LedController::Record(const std::string& label, uint32_t value)
{
    if (label == "unitUidLed")
    {
        m_IdLed = value != UID_OFF;
        if (!m_IdLed)
        {
            // Parks the phase outside the blink's cycle, so that a later blink starts from phase 0
            // and not from where this one stopped.
            m_UidPhase = UID_PHASE_STOPPED;
        }
        m_Dirty |= DIRTY_UID_ALL;
    }
    else if (label == "unitDarkMode")
    {
        m_DarkMode = value;
        m_Dirty |= DIRTY_DARK;
    }
    else if (label == "unitEconomyMode")
    {
        m_EconomyMode = value;
        m_Dirty |= DIRTY_DARK;
    }
    else if (label == "unitStatus")
    {
        m_UnitStatus = value;
        m_Dirty |= DIRTY_STATUS;
    }
    else if (label == "inputselectionPrimary")
    {
        m_PrimaryInput = value;
        m_Dirty |= DIRTY_HDMI | DIRTY_USB;
    }
    else if (label == "hdmiinputHotPlugStatus" || label == "hdmioutputHotPlugStatus")
    {
        // Any non-zero value counts as plugged: 3 is stored as 1 (ON), 0 as 2 (OFF).
        m_HdmiHotPlug = value != 0 ? ON : OFF;
        m_Dirty |= DIRTY_HDMI;
    }
    else if (label == "hdmiinputConnectionStatus" || label == "hdmioutputConnectionStatus")
    {
        m_HdmiConnection = value;
        // One value serves both LEDs, but the USB rule looks at it only when USB-C is the primary
        // input.
        m_UsbConnection = value;
        m_Dirty |= DIRTY_HDMI | DIRTY_USB;
    }
    else if (label == "videoencodeStatus" || label == "videodecodeStatus")
    {
        m_StreamStatus = value;
        m_Dirty |= DIRTY_STREAM;
    }
    else if (label == "hdmiinputVideoHdcp")
    {
        // The two HDCP labels use different scales: 0 gives OFF here, but ON for
        // "hdcpipreceiverHdcp", where only 1 means off.
        m_Hdcp = value > 1 ? ON : OFF;
        m_Dirty |= DIRTY_HDCP;
    }
    else if (label == "hdcpipreceiverHdcp")
    {
        m_Hdcp = value == 1 ? OFF : ON;
        m_Dirty |= DIRTY_HDCP;
    }
    else
    {
        return false;
    }
    return true;
}

void LedController::PostCommit(uint32_t delayMs)
{
    // Dropping the pending commit restarts the delay: changes at 0, 60 and 90 ms with a 100 ms
    // delay give one commit, at 190 ms. The earlier changes are kept, because their bits add up in
    // m_Dirty until a commit clears them.
    m_CommitEvent.Cancel();
    m_CommitEvent = m_Schedule.AddEvent(QW::MakeFunctor(this, &LedController::CommitConfig), delayMs, false);
}

void LedController::CommitConfig()
{
    m_Log.debug("%s", "CommitConfig");
    QW::CMutex::Guard guard(m_Mutex);
    if ((m_Dirty & DIRTY_UID) != 0)
    {
        m_Dirty &= uint8_t(~DIRTY_UID);
        // The old timer goes in both cases: a stopped blink has to end, and a restarted one on two
        // timers would run through its phases twice as fast.
        m_UidEvent.Cancel();
        if (m_IdLed)
        {
            m_UidEvent = m_Schedule.AddEvent(QW::MakeFunctor(this, &LedController::ProcessUidLed),
                                             UID_LED_INTERVAL, true);
        }
    }
    if (m_IdLed)
    {
        // The rules wait while the blink runs; their dirty bits stay set for when it stops.
        m_StatusEvent.Cancel();
        // Left running, the flashing would write the USB LED in the middle of the blink.
        m_FlashingEvent.Cancel();
        // The poll stays armed during the blink, so publishing and the USB checks go on; a USB
        // change then just leaves its dirty bit set.
        m_StatusEvent =
            m_Schedule.AddEvent(QW::MakeFunctor(this, &LedController::UpdateStatus), STATUS_PERIOD_MS, true);
        return;
    }
    if ((m_Dirty & DIRTY_STATUS) != 0)
    {
        m_Dirty &= uint8_t(~DIRTY_STATUS);
        m_LedStatus[LED_STATUS] = FirstOrSecond(m_UnitStatus == 1);
        SetLedStatus(LED_STATUS, m_LedStatus[LED_STATUS]);
    }
    // Both timers are dropped here and armed again below, so repeated commits do not pile them up.
    m_StatusEvent.Cancel();
    m_FlashingEvent.Cancel();
    if ((m_Dirty & DIRTY_STREAM) != 0)
    {
        m_Dirty &= uint8_t(~DIRTY_STREAM);
        m_LedStatus[LED_STREAM] = FirstOrSecond(m_StreamStatus == 1);
        SetLedStatus(LED_STREAM, m_LedStatus[LED_STREAM]);
    }
    if ((m_Dirty & DIRTY_HDMI) != 0)
    {
        m_Dirty &= uint8_t(~DIRTY_HDMI);
        // Without a hot plug the connection does not count. With one, connection 1 lights the
        // first drive bit and any other value the second.
        m_LedStatus[LED_HDMI] = m_HdmiHotPlug != ON ? LED_STATUS_OFF : FirstOrSecond(m_HdmiConnection == 1);
        SetLedStatus(LED_HDMI, m_LedStatus[LED_HDMI]);
    }
    if ((m_Dirty & DIRTY_USB) != 0)
    {
        m_Dirty &= uint8_t(~DIRTY_USB);
        // The old entry goes first because UsbLedStatus may add a new one. Left in place, it would
        // keep switching an LED whose rule now gives a steady state.
        RemoveLedFlashingInfo(LED_USB);
        m_LedStatus[LED_USB] = UsbLedStatus();
        SetLedStatus(LED_USB, m_LedStatus[LED_USB]);
    }
    if ((m_Dirty & DIRTY_HDCP) != 0)
    {
        m_Dirty &= uint8_t(~DIRTY_HDCP);
        m_LedStatus[LED_HDCP] = m_Hdcp == ON ? LED_STATUS_ON : LED_STATUS_OFF;
        SetLedStatus(LED_HDCP, m_LedStatus[LED_HDCP]);
    }
    if (!m_Flashing.empty())
    {
        m_FlashingEvent = m_Schedule.AddEvent(QW::MakeFunctor(this, &LedController::ProcessFlashingLed),
                                              FLASHING_LED_INTERVAL, true);
    }
    m_StatusEvent =
        m_Schedule.AddEvent(QW::MakeFunctor(this, &LedController::UpdateStatus), STATUS_PERIOD_MS, true);
}

LedController::LedStatus_e LedController::UsbLedStatus()
{
    if (m_UsbHotPlug != ON)
    {
        return LED_STATUS_OFF;
    }
    // With another primary input only the USB devices count. With USB-C as primary, connection 1
    // and data 1 light the first drive bit, 2 and 2 the second, and a mixed pair such as
    // connection 1 and data 2 flashes.
    if (m_PrimaryInput != INPUT_USB_C)
    {
        return FirstOrSecond(m_UsbData == ON);
    }
    if (m_UsbConnection == 1 && m_UsbData == ON)
    {
        return LED_STATUS_ON;
    }
    if (m_UsbConnection == 2 && m_UsbData == OFF)
    {
        return LED_STATUS_ON_SECOND;
    }
    // The USB-C input's video and its USB devices disagree.
    m_Flashing.push_back({LED_USB, LED_STATUS_FLASHING, 0});
    return LED_STATUS_FLASHING;
}

void LedController::RemoveLedFlashingInfo(LedName_e led)
{
    std::erase_if(m_Flashing, [led](const LedFlashingInfo& info) { return info.led == led; });
}

void LedController::ProcessFlashingLed()
{
    QW::CMutex::Guard guard(m_Mutex);
    for (LedFlashingInfo& info : m_Flashing)
    {
        if (info.status != LED_STATUS_FLASHING && info.status != LED_STATUS_FLASHING_SECOND)
        {
            continue;
        }
        // The first drive bit flashes through phases 0 and 1, the second through 4 and 5; any
        // other phase starts the cycle without a write.
        const bool first = info.status == LED_STATUS_FLASHING;
        const uint32_t onPhase = first ? 0 : 4;
        // Each 500 ms tick takes one step, so the phase runs 0, 1, 0: on for one tick, off for the
        // next, a full cycle in one second.
        if (info.phase == onPhase)
        {
            SetLedStatus(info.led, FirstOrSecond(first));
            info.phase = onPhase + 1;
        }
        else if (info.phase == onPhase + 1)
        {
            SetLedStatus(info.led, LED_STATUS_OFF);
            info.phase = onPhase;
        }
        else
        {
            info.phase = onPhase;
        }
    }
}

void LedController::ProcessUidLed()
{
    // LED_ID is left out, so the blink does not disturb what SetIdLedStatus wrote.
    static const std::vector<LedName_e> blinking = {LED_STATUS, LED_STREAM, LED_HDMI, LED_USB, LED_HDCP};
    QW::CMutex::Guard guard(m_Mutex);
    // Four ticks of 250 ms make a one-second cycle: first drive bit (bits 16 to 20), dark, second
    // drive bit (bits 24 to 28), dark. From the stopped phase 3 the first tick only moves to 0, so
    // the light comes one tick later. m_LedStatus is not changed, so the published states stay
    // those of the rules.
    switch (m_UidPhase)
    {
        case 0:
            SetLedStatus(blinking, LED_STATUS_ON);
            m_UidPhase = 1;
            break;
        case 1:
            SetLedStatus(blinking, LED_STATUS_OFF);
            m_UidPhase = 4;
            break;
        case 4:
            SetLedStatus(blinking, LED_STATUS_ON_SECOND);
            m_UidPhase = 5;
            break;
        case 5:
            SetLedStatus(blinking, LED_STATUS_OFF);
            m_UidPhase = 0;
            break;
        default:
            m_UidPhase = 0;
            break;
    }
}

void LedController::UpdateStatus()
{
    ZEL::CParam tables(ZEL::CParam::PT_LIST);
    tables.Append(ZEL::CParam("UsbDevice"));
    // Read before the lock is taken, so a slow table read does not hold up HandleEvent or
    // SetIdLedStatus.
    const size_t devices = m_Engine.ReadTables(DB_AUTH_USER, tables, UNIT_INST).Val()["UsbDevice"].Length();
    // Connected gives 2 - 1 = 1 (ON), disconnected 2 - 0 = 2 (OFF), the coding m_UsbHotPlug uses.
    const uint32_t usbHotPlug = 2 - (g_usbConnectStatus.load() ? 1u : 0u);
    const uint32_t usbData = devices > 0 ? ON : OFF;

    std::array<LedStatus_e, LED_COUNT> published;
    bool changed = false;
    {
        QW::CMutex::Guard guard(m_Mutex);
        if (usbHotPlug != m_UsbHotPlug)
        {
            m_Log.debug("%s The usb hpd state is changed, from %u to %u", "UpdateStatus", m_UsbHotPlug,
                        usbHotPlug);
            m_UsbHotPlug = usbHotPlug;
            m_Dirty |= DIRTY_USB;
            changed = true;
        }
        if (usbData != m_UsbData)
        {
            m_Log.debug("%s The usb data status is changed, from %u to %u", "UpdateStatus", m_UsbData,
                        usbData);
            m_UsbData = usbData;
            m_Dirty |= DIRTY_USB;
            changed = true;
        }
        // The copy lets the publishing below run without the lock. It is taken before the commit
        // posted at the end, so the LED state that follows from a USB change is published at a
        // later poll.
        published = m_LedStatus;
    }
    for (size_t led = 0; led < LED_COUNT; ++led)
    {
        Publish(PUBLISHED[led], published[led]);
    }
    if (changed)
    {
        QW::CMutex::Guard guard(m_Mutex);
        // With no delay this also brings forward a commit that was still waiting, along with the
        // changes recorded for it.
        PostCommit(0);
    }
}

void LedController::Publish(const char* label, LedStatus_e status)
{
    m_Engine.UpdateVar(label, m_Oid, std::to_string(uint32_t(status)), false,
                       ZEL::CParam(ZEL::CParam::PT_NULL), true);
}

void LedController::UpdateVars()
{
    auto read = [this](const char* label, const ZEL::COid& inst)
    { return m_Engine.GetVar(DB_AUTH_USER, label, inst).Val(); };
    // A value of 0 means no blink, hot plug and HDCP OFF, and the second drive bit for the stream
    // LED.
    QW::CMutex::Guard guard(m_Mutex);
    m_IdLed = read("unitUidLed", UNIT_INST).ToInt32(0) == 1;
    m_DarkMode = uint32_t(read("unitDarkMode", UNIT_INST).ToInt32(0));
    m_EconomyMode = uint32_t(read("unitEconomyMode", UNIT_INST).ToInt32(0));
    m_PrimaryInput = uint32_t(read("inputselectionPrimary", UNIT_INST).ToInt32(0));
    m_HdmiHotPlug = read("hdmiinputHotPlugStatus", AV_GROUP_1).ToUInt32(0) != 0 ? ON : OFF;
    m_HdmiConnection = read("hdmiinputConnectionStatus", AV_GROUP_1).ToUInt32(0);
    m_StreamStatus = read("videoencodeStatus", AV_GROUP_1).ToUInt32(0);
    // The same threshold as in Record: 0 and 1 give OFF, 2 and above ON.
    m_Hdcp = read("hdmiinputVideoHdcp", AV_GROUP_1).ToUInt32(0) < 2 ? OFF : ON;
}
