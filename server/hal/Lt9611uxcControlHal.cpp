#include "Lt9611uxcControlHal.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "CFs.h"
#include "CThread.h"
#include "LtCommon.h"
#include "lt9611uxc_driver.h"

namespace
{
using Guard = std::lock_guard<std::recursive_mutex>;
}  // namespace

// clang-format off
const std::array<uint8_t, Lt9611uxcControlHal::EDID_SIZE> Lt9611uxcControlHal::PLACEHOLDER_EDID = {
    0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x63, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x06, 0x16, 0x01, 0x03, 0x80, 0x00, 0x00, 0x00, 0x0A, 0xD7, 0xA5, 0xA2, 0x59, 0x4A, 0x96, 0x24,
    0x14, 0x50, 0x54, 0xAF, 0xCE, 0x00, 0xD1, 0xC0, 0xB3, 0x00, 0x81, 0x00, 0x81, 0x80, 0x81, 0x40,
    0x81, 0xC0, 0x01, 0x01, 0x01, 0x01, 0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58, 0x2C,
    0x45, 0x00, 0x3F, 0x43, 0x21, 0x00, 0x00, 0x1E, 0x66, 0x21, 0x50, 0xB0, 0x51, 0x00, 0x1B, 0x30,
    0x40, 0x70, 0x36, 0x00, 0x3F, 0x43, 0x21, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0xFD, 0x00, 0x32,
    0x4C, 0x1E, 0x50, 0x10, 0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x00, 0x00, 0x00, 0xFC,
    0x00, 0x41, 0x41, 0x41, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x01, 0x7A,
    0x02, 0x03, 0x22, 0x71, 0x50, 0x90, 0x05, 0x04, 0x03, 0x07, 0x02, 0x06, 0x01, 0x1F, 0x14, 0x13,
    0x12, 0x16, 0x11, 0x15, 0x20, 0x23, 0x09, 0x07, 0x07, 0x68, 0x03, 0x0C, 0x00, 0x10, 0x00, 0x88,
    0x20, 0xC0, 0x01, 0x1D, 0x00, 0x72, 0x51, 0xD0, 0x1E, 0x20, 0x6E, 0x28, 0x55, 0x00, 0xC4, 0x8E,
    0x21, 0x00, 0x00, 0x1E, 0x8C, 0x0A, 0xD0, 0x8A, 0x20, 0xE0, 0x2D, 0x10, 0x10, 0x3E, 0x96, 0x00,
    0xC4, 0x8E, 0x21, 0x00, 0x00, 0x7F, 0x01, 0x1D, 0x80, 0xD0, 0x72, 0x1C, 0x16, 0x20, 0x10, 0x2C,
    0x25, 0x80, 0xC4, 0x8E, 0x21, 0x00, 0x00, 0x9E, 0x01, 0x1D, 0x00, 0xBC, 0x52, 0xD0, 0x1E, 0x20,
    0xB8, 0x28, 0x55, 0x40, 0xC4, 0x8E, 0x21, 0x00, 0x00, 0x1E, 0x8C, 0x0A, 0xD0, 0x90, 0x20, 0x40,
    0x31, 0x20, 0x0C, 0x40, 0x55, 0x00, 0xC4, 0x8E, 0x21, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0xEA,
};
// clang-format on

Lt9611uxcControlHal::Lt9611uxcControlHal(I2cCommunicator& i2c, GpioController& gpio)
    : m_I2c(i2c),
      m_Gpio(gpio),
      m_DataConvertor(),
      m_Mutex(lt9611uxc_chip_lock()),
      m_Log(log4cpp::Category::getInstance("kvz.lt9611uxccontrolhal"))
{
    ResetPulse();
}

void Lt9611uxcControlHal::Write(uint8_t reg, uint8_t value)
{
    m_I2c.I2cWriteRegister(LT9611UXC_I2C_ADDR, reg, value);
}

uint8_t Lt9611uxcControlHal::Read(uint8_t reg)
{
    uint8_t value = 0;
    m_I2c.I2cReadRegister(LT9611UXC_I2C_ADDR, reg, &value);
    return value;
}

void Lt9611uxcControlHal::Enter(uint8_t page)
{
    Write(ENTER_REG, 1);
    Write(PAGE_SELECT_REG, page);
}

void Lt9611uxcControlHal::Leave()
{
    Write(PAGE_SELECT_REG, HOME_PAGE);
    Write(ENTER_REG, 0);
}

void Lt9611uxcControlHal::SendCecFrame(const std::vector<uint8_t>& frame)
{
    Guard guard(m_Mutex);
    Enter(CEC_EDID_PAGE);
    Write(CEC_LENGTH_REG, static_cast<uint8_t>(frame.size()));
    for (size_t i = 0; i < frame.size(); ++i)
        Write(static_cast<uint8_t>(CEC_FRAME_REG + i), frame[i]);
    Write(CEC_SEND_REG, CEC_SEND);
    Leave();
}

void Lt9611uxcControlHal::SetCecPower(Enable_e enable)
{
    SendCecFrame({CEC_HEADER, enable == LT9611UXC_ENABLE ? CEC_IMAGE_VIEW_ON : CEC_STANDBY});
}

void Lt9611uxcControlHal::SetCecAudioMute(Enable_e enable)
{
    SendCecFrame({CEC_HEADER, CEC_USER_CONTROL_PRESSED,
                  enable == LT9611UXC_ENABLE ? CEC_MUTE_FUNCTION : CEC_RESTORE_VOLUME_FUNCTION});
}

void Lt9611uxcControlHal::SetCecCustomCommand(const std::vector<uint8_t>& frame)
{
    // A longer frame would run the bytes past the chip's frame registers into its others.
    if (frame.empty() || frame.size() > CEC_MAX_FRAME)
    {
        m_Log.error("%s: a CEC frame of %zu bytes is refused, a frame holds 1 to %zu bytes", "SetCecCustomCommand",
                    frame.size(), CEC_MAX_FRAME);
        return;
    }
    SendCecFrame(frame);
}

uint8_t Lt9611uxcControlHal::GetMipiRxCrcFifoStatus()
{
    Guard guard(m_Mutex);
    Enter(MIPI_PAGE);
    const uint8_t status = Read(MIPI_CRC_FIFO_STATUS_REG);
    Leave();
    return status;
}

void Lt9611uxcControlHal::ClearMipiRxCrcFifoStatus()
{
    Guard guard(m_Mutex);
    Enter(MIPI_PAGE);
    Write(MIPI_STATUS_CLEAR_REG, 0x3F);
    Write(MIPI_STATUS_CLEAR_REG, 0x03);
    Leave();
}

void Lt9611uxcControlHal::PackageYuv444ToRgb888(Enable_e enable)
{
    Guard guard(m_Mutex);
    Enter(CEC_EDID_PAGE);
    Write(PACKING_REG, enable == LT9611UXC_ENABLE ? 1 : 0);
    Leave();
}

QW::CSlice<uint8_t> Lt9611uxcControlHal::GetDownstreamEdid()
{
    QW::CSlice<uint8_t> edid(EDID_SIZE);
    {
        Guard guard(m_Mutex);
        Enter(CEC_EDID_PAGE);
        Write(EDID_CONTROL_REG, EDID_READ);
        for (size_t i = 0; i < EDID_SIZE; ++i)
        {
            Write(EDID_OFFSET_REG, static_cast<uint8_t>(i));
            edid[i] = Read(EDID_DATA_REG);
        }
        Leave();
    }
    if (std::equal(edid.begin(), edid.end(), PLACEHOLDER_EDID.begin()))
        return QW::CSlice<uint8_t>();
    return edid;
}

void Lt9611uxcControlHal::ResetPulse()
{
    Guard guard(m_Mutex);
    m_Gpio.SetValue(LT9611UXC_RESET_PIN, LT9611UXC_RESET_PIN_TYPE, false);
    QW::CThread::Sleep(RESET_PULSE_MS);
    m_Gpio.SetValue(LT9611UXC_RESET_PIN, LT9611UXC_RESET_PIN_TYPE, true);
    QW::CThread::Sleep(RESET_PULSE_MS);
}

void Lt9611uxcControlHal::Enable()
{
    ResetPulse();
}

void Lt9611uxcControlHal::Disable()
{
    Guard guard(m_Mutex);
    m_Gpio.SetValue(LT9611UXC_RESET_PIN, LT9611UXC_RESET_PIN_TYPE, false);
}

void Lt9611uxcControlHal::Reset()
{
    ResetPulse();
}

std::vector<uint8_t> Lt9611uxcControlHal::TranslateTimingToRegData(const VideoTiming_t& t)
{
    auto high = [](uint16_t value) { return static_cast<uint8_t>(value >> 8); };
    auto low = [](uint16_t value) { return static_cast<uint8_t>(value & 0xFF); };
    auto highNibble = [](uint16_t value) { return static_cast<uint8_t>((value >> 8) & 0x0F); };
    return {high(t.vTotal),       low(t.vTotal),       high(t.vActive),     low(t.vActive),  high(t.hTotal),
            low(t.hTotal),        high(t.hActive),     low(t.hActive),      low(t.vSync),    highNibble(t.hSync),
            low(t.hSync),         highNibble(t.vFrontPorch), low(t.vFrontPorch), highNibble(t.hFrontPorch),
            low(t.hFrontPorch)};
}

void Lt9611uxcControlHal::SetVideoTiming(const VideoTiming_t& timing)
{
    const std::vector<uint8_t> bytes = TranslateTimingToRegData(timing);
    Guard guard(m_Mutex);
    Enter(MIPI_PAGE);
    for (size_t i = 0; i < bytes.size(); ++i)
        Write(static_cast<uint8_t>(MIPI_TIMING_REG + i), bytes[i]);
    Leave();
    Enter(CEC_EDID_PAGE);
    Write(TIMING_APPLY_REG, 0x80);
    Leave();
}

bool Lt9611uxcControlHal::VerifyChipId()
{
    Guard guard(m_Mutex);
    Enter(CHIP_ID_PAGE);
    const uint8_t id[3] = {Read(0x00), Read(0x01), Read(0x02)};
    Leave();
    if (std::equal(std::begin(id), std::end(id), std::begin(CHIP_ID)))
    {
        m_Log.debug("LT9611UX Chip ID = 0x%02x%02x%02x is correct", id[0], id[1], id[2]);
        return true;
    }
    m_Log.error("LT9611UX Chip ID = 0x%02x%02x%02x is incorrect, check with Reset timing or I2C communication", id[0],
                id[1], id[2]);
    return false;
}

int Lt9611uxcControlHal::WriteRegister(uint8_t reg, uint8_t value)
{
    Guard guard(m_Mutex);
    return m_I2c.I2cWriteRegister(LT9611UXC_I2C_ADDR, reg, value);
}

int Lt9611uxcControlHal::ReadRegister(uint8_t reg, uint8_t* value)
{
    if (value == nullptr)
        return -1;
    Guard guard(m_Mutex);
    return m_I2c.I2cReadRegister(LT9611UXC_I2C_ADDR, reg, value);
}

void Lt9611uxcControlHal::UpdateFirmware()
{
    uint8_t version[3] = {0, 0, 0};
    int size = 0;
    const std::string name = LtCommon::FirstEntryNamed(LONTIUM_FOLDER, "LT9611UXC");
    if (!name.empty())
    {
        int parts[3] = {0, 0, 0};
        std::sscanf(name.c_str(), "LT9611UXC_DSI_V%d.%d.%d_%*[^_]", &parts[0], &parts[1], &parts[2]);
        for (int i = 0; i < 3; ++i)
            version[i] = static_cast<uint8_t>(parts[i]);
        size = m_DataConvertor.HexToBin(LONTIUM_FOLDER + name, TEMP_IMAGE);
    }
    if (size > 0 && QW::CFs::FsNodeExists(TEMP_IMAGE))
    {
        Guard guard(m_Mutex);
        if (LT9611UX_Firmware_Upgrade(TEMP_IMAGE, version) == 0)
            ResetPulse();
    }
    QW::CFs::DelFile(TEMP_IMAGE);
}
