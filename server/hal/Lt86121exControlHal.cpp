#include "Lt86121exControlHal.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "CFs.h"
#include "CThread.h"
#include "lt86121ex_driver.h"

namespace
{
using Guard = std::lock_guard<std::recursive_mutex>;
}  // namespace

Lt86121exControlHal::Lt86121exControlHal(I2cCommunicator& i2c, GpioController& gpio)
    : m_I2c(i2c),
      m_Gpio(gpio),
      m_DataConvertor(),
      m_Mutex(lt86121ex_chip_lock()),
      m_Log(log4cpp::Category::getInstance("kvz.lt86121excontrolhal"))
{
    ResetPulse();
    SetHdmi5vPower(ENABLE_ON);
}

void Lt86121exControlHal::Write(uint8_t reg, uint8_t value)
{
    m_I2c.I2cWriteRegister(LT86121EX_I2C_ADDR, reg, value);
}

uint8_t Lt86121exControlHal::Read(uint8_t reg)
{
    uint8_t value = 0;
    m_I2c.I2cReadRegister(LT86121EX_I2C_ADDR, reg, &value);
    return value;
}

void Lt86121exControlHal::SelectHomePage()
{
    Write(PAGE_SELECT_REG, HOME_PAGE);
}

bool Lt86121exControlHal::Config(Lt86121exCommand_e command, const void* payload)
{
    Guard guard(m_Mutex);
    const bool needsPayload = command == LT86121EX_CMD_AUDIO_SAMPLE_RATE || command == LT86121EX_CMD_AUDIO_MODE ||
                              command == LT86121EX_CMD_COLON || command == LT86121EX_CMD_COLOR_CONVERT ||
                              command == LT86121EX_CMD_AVI_INFOFRAME || command == LT86121EX_CMD_HDR_ON;
    if (needsPayload && payload == nullptr)
    {
        m_Log.error("%s: command '%c' needs a payload, nothing is sent", "Config", char(command));
        return false;
    }
    if (!SetI2cCommunication(LT86121EX_WRITE_START))
        return false;
    WipeData();
    WriteCommand(command);
    switch (command)
    {
        case LT86121EX_CMD_AUDIO_SAMPLE_RATE:
        case LT86121EX_CMD_AUDIO_MODE:
        case LT86121EX_CMD_COLON:
        case LT86121EX_CMD_COLOR_CONVERT:
            WritePayloadByte(payload);
            break;
        case LT86121EX_CMD_AVI_INFOFRAME:
            ConfigAviPacket(static_cast<const std::vector<uint8_t>*>(payload));
            break;
        case LT86121EX_CMD_HDR_ON:
            WriteHdrData(static_cast<const LtCommon::HdrMetaData_t*>(payload));
            break;
        default:
            break;
    }
    if (!SetI2cCommunication(LT86121EX_WRITE_FINISH))
        return false;
    ReadResponseData();
    return true;
}

bool Lt86121exControlHal::SetI2cCommunication(Lt86121exWriteFlag_e flag)
{
    Guard guard(m_Mutex);
    SelectHomePage();
    Write(WRITE_FLAG_REG, flag);
    uint8_t echo = 0;
    for (unsigned poll = 0; poll < HANDSHAKE_POLLS; ++poll)
    {
        echo = Read(WRITE_FLAG_ECHO_REG);
        if (echo == flag)
            return true;
        QW::CThread::Sleep(HANDSHAKE_POLL_MS);
    }
    m_Log.error("%s: Lt86121ex i2c not ready[value=%u], return.", "SetI2cCommunication", unsigned(echo));
    return false;
}

void Lt86121exControlHal::WriteCommand(Lt86121exCommand_e command)
{
    Guard guard(m_Mutex);
    SelectHomePage();
    Write(MAILBOX_FIRST_REG, 'W');
    Write(MAILBOX_FIRST_REG + 1, 'F');
    Write(MAILBOX_FIRST_REG + 2, command);
    Write(MAILBOX_FIRST_REG + 3, ':');
}

void Lt86121exControlHal::WritePayloadByte(const void* byte)
{
    SelectHomePage();
    Write(PAYLOAD_FIRST_REG, *static_cast<const uint8_t*>(byte));
}

void Lt86121exControlHal::ConfigAviPacket(const std::vector<uint8_t>* packet)
{
    if (packet == nullptr)
        return;
    // More would run past the mailbox into the write flag and the chip's other registers.
    if (packet->size() > PAYLOAD_SIZE)
    {
        m_Log.warn("%s: %zu bytes given, the first %zu are sent", "ConfigAviPacket", packet->size(), PAYLOAD_SIZE);
    }
    const size_t count = std::min(packet->size(), PAYLOAD_SIZE);
    Guard guard(m_Mutex);
    SelectHomePage();
    for (size_t i = 0; i < count; ++i)
        Write(static_cast<uint8_t>(PAYLOAD_FIRST_REG + i), (*packet)[i]);
}

void Lt86121exControlHal::ReadResponseData()
{
    uint8_t response[RESPONSE_SIZE] = {};
    {
        Guard guard(m_Mutex);
        SelectHomePage();
        for (size_t i = 0; i < RESPONSE_SIZE; ++i)
            response[i] = Read(static_cast<uint8_t>(RESPONSE_FIRST_REG + i));
    }
    m_Log.debug("Config LT86121EX success, get the response data:");
    m_Log.debug("%s", LtCommon::FormatArrayToString(response, RESPONSE_SIZE).c_str());
}

void Lt86121exControlHal::WriteAudioInfoFrame(LtCommon::AudioInfoFrame_u frame)
{
    Guard guard(m_Mutex);
    Write(ENTER_REG, 1);
    Write(PAGE_SELECT_REG, AUDIO_INFOFRAME_PAGE);
    for (unsigned i = 1; i <= LtCommon::AUDIO_INFOFRAME_SIZE; ++i)
    {
        Write(static_cast<uint8_t>(AUDIO_INFOFRAME_REG + i), frame.bytes[i - 1]);
        m_Log.debug("Config LT86121EX audio infoframe success, EBB%x=0x%x", i, unsigned(frame.bytes[i - 1]));
    }
    SelectHomePage();
    Write(ENTER_REG, 0);
}

void Lt86121exControlHal::SetHdmi5vPower(Enable_e enable)
{
    const bool on = enable == ENABLE_ON;
    // The supply switch is active low.
    m_Gpio.SetValue(HDMI_5V_PIN, HDMI_5V_PIN_TYPE, !on);
    m_Log.debug("Set HDMI 5V type:%d, num:%d, %s", int(HDMI_5V_PIN_TYPE), int(HDMI_5V_PIN), on ? "enabled" : "disabled");
}

void Lt86121exControlHal::ResetPulse()
{
    Guard guard(m_Mutex);
    m_Gpio.SetValue(LT86121EX_RESET_PIN, LT86121EX_RESET_PIN_TYPE, false);
    QW::CThread::Sleep(RESET_PULSE_MS);
    m_Gpio.SetValue(LT86121EX_RESET_PIN, LT86121EX_RESET_PIN_TYPE, true);
    QW::CThread::Sleep(RESET_PULSE_MS);
}

void Lt86121exControlHal::Enable()
{
    ResetPulse();
}

void Lt86121exControlHal::Disable()
{
    Guard guard(m_Mutex);
    m_Gpio.SetValue(LT86121EX_RESET_PIN, LT86121EX_RESET_PIN_TYPE, false);
}

void Lt86121exControlHal::Reset()
{
    ResetPulse();
}

bool Lt86121exControlHal::VerifyChipId()
{
    uint8_t id[3];
    {
        Guard guard(m_Mutex);
        Write(ENTER_REG, 1);
        Write(PAGE_SELECT_REG, CHIP_ID_PAGE);
        for (uint8_t i = 0; i < 3; ++i)
            id[i] = Read(i);
        SelectHomePage();
        Write(ENTER_REG, 0);
    }
    if (std::equal(std::begin(id), std::end(id), std::begin(CHIP_ID)))
    {
        m_Log.debug("LT86121EX chip ID = 0x%02x%02x%02x is correct", id[0], id[1], id[2]);
        return true;
    }
    m_Log.error("LT86121EX chip ID = 0x%02x%02x%02x is incorrect, check with Reset timing or I2C communication", id[0],
                id[1], id[2]);
    return false;
}

bool Lt86121exControlHal::GetHotPlugStatus()
{
    Guard guard(m_Mutex);
    SelectHomePage();
    return (Read(HOT_PLUG_STATUS_REG) & 0x01) != 0;
}

LtCommon::DownstreamHdcpType_e Lt86121exControlHal::GetDownstreamHdcpType()
{
    Guard guard(m_Mutex);
    SelectHomePage();
    return static_cast<LtCommon::DownstreamHdcpType_e>(Read(HOT_PLUG_STATUS_REG) >> 1);
}

void Lt86121exControlHal::WriteHdrData(const LtCommon::HdrMetaData_t* data)
{
    if (data == nullptr)
        return;
    Guard guard(m_Mutex);
    SelectHomePage();
    for (size_t i = 0; i < LtCommon::HDR_INFOFRAME_SIZE; ++i)
        Write(static_cast<uint8_t>(PAYLOAD_FIRST_REG + i), data->bytes[i]);
}

void Lt86121exControlHal::SwitchAudioMode(const Lt86121exAudioMode_e* mode)
{
    if (mode != nullptr)
    {
        Guard guard(m_Mutex);
        WritePayloadByte(mode);
    }
}

void Lt86121exControlHal::SwitchHdcpType(const LtCommon::HdmiOutputHdcp_e* type)
{
    if (type != nullptr)
    {
        Guard guard(m_Mutex);
        WritePayloadByte(type);
    }
}

void Lt86121exControlHal::ColorFormatConvert(const ColorFormatConvert_e* convert)
{
    if (convert != nullptr)
    {
        Guard guard(m_Mutex);
        WritePayloadByte(convert);
    }
}

void Lt86121exControlHal::ConfigAudioSampleRate(const Lt86121exAudioSampleRate_e* rate)
{
    if (rate != nullptr)
    {
        Guard guard(m_Mutex);
        WritePayloadByte(rate);
    }
}

void Lt86121exControlHal::WipeData()
{
    Guard guard(m_Mutex);
    SelectHomePage();
    for (unsigned reg = MAILBOX_FIRST_REG; reg <= MAILBOX_LAST_REG; ++reg)
        Write(static_cast<uint8_t>(reg), 0);
}

int Lt86121exControlHal::WriteRegister(uint8_t reg, uint8_t value)
{
    Guard guard(m_Mutex);
    return m_I2c.I2cWriteRegister(LT86121EX_I2C_ADDR, reg, value);
}

int Lt86121exControlHal::ReadRegister(uint8_t reg, uint8_t* value)
{
    if (value == nullptr)
        return -1;
    Guard guard(m_Mutex);
    return m_I2c.I2cReadRegister(LT86121EX_I2C_ADDR, reg, value);
}

void Lt86121exControlHal::UpdateFirmware()
{
    uint8_t version[2] = {0, 0};
    int size = 0;
    const std::string name = LtCommon::FirstEntryNamed(LONTIUM_FOLDER, "LT86121EX");
    if (!name.empty())
    {
        int major = 0;
        int minor = 0;
        std::sscanf(name.c_str(), "LT86121EX_V%d.%d_%*[^_]", &major, &minor);
        version[0] = static_cast<uint8_t>(major);
        version[1] = static_cast<uint8_t>(minor);
        size = m_DataConvertor.HexToBin(LONTIUM_FOLDER + name, TEMP_IMAGE);
    }
    if (size > 0 && QW::CFs::FsNodeExists(TEMP_IMAGE))
    {
        Guard guard(m_Mutex);
        if (lt86121ex_get_driver_address_table()->update_firmware(TEMP_IMAGE, version) == 0)
            ResetPulse();
    }
    QW::CFs::DelFile(TEMP_IMAGE);
}
