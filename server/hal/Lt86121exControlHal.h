#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include <log4cpp/Category.hh>

#include "DataConvertor.h"
#include "FormatTypes.h"
#include "GpioController.h"
#include "I2cCommunicator.h"
#include "LtCommon.h"

// The LT86121EX, the last stage of the unit's HDMI output (address 0x4D of "/dev/i2c-0"). Its
// firmware takes settings as commands through a mailbox of registers on page 0xE0: the host
// announces a write (0xDE = 1, echoed by the chip in 0xAE), fills the header 'W' 'F' command ':'
// into 0xB0..0xB3 and up to 30 payload bytes from 0xB4, announces the end (0xDE = 2, echoed) and
// reads the chip's 34-byte response from 0x85. Outside the mailbox the HAL writes the audio
// InfoFrame (page 0xEB), drives the chip's reset line and the HDMI connector's +5 V supply.
//
// Register accesses ignore their results (the bus layer prints failures); every read goes into a
// byte cleared first, so a chip that does not answer reads as zeros and its handshakes time out.
// Each operation holds the chip's lock, which the chip's flash driver holds too, around its
// register sequence, so sequences of other threads never interleave with it.
class Lt86121exControlHal
{
public:
    static constexpr uint8_t LT86121EX_I2C_ADDR = 0x4D;
    static constexpr uint8_t HOME_PAGE = 0xE0;
    static constexpr uint8_t CHIP_ID_PAGE = 0xE1;
    static constexpr uint8_t AUDIO_INFOFRAME_PAGE = 0xEB;
    static constexpr uint8_t PAGE_SELECT_REG = 0xFF;
    static constexpr uint8_t ENTER_REG = 0xEE;
    static constexpr unsigned LT86121EX_RESET_PIN = 8;
    static constexpr GpioController::GpioPinType_e LT86121EX_RESET_PIN_TYPE = GpioController::GPIO_PIN_TYPE_EMIO;
    static constexpr unsigned HDMI_5V_PIN = 7;
    static constexpr GpioController::GpioPinType_e HDMI_5V_PIN_TYPE = GpioController::GPIO_PIN_TYPE_MIO;
    static constexpr uint32_t RESET_PULSE_MS = 100;
    // Registers 0x00..0x02 of page 0xE1.
    static constexpr uint8_t CHIP_ID[3] = {0x19, 0x01, 0xE2};

    // The mailbox on page 0xE0.
    static constexpr uint8_t WRITE_FLAG_REG = 0xDE;
    static constexpr uint8_t WRITE_FLAG_ECHO_REG = 0xAE;
    static constexpr uint8_t MAILBOX_FIRST_REG = 0xB0;
    static constexpr uint8_t MAILBOX_LAST_REG = 0xD1;
    static constexpr uint8_t PAYLOAD_FIRST_REG = 0xB4;
    static constexpr size_t PAYLOAD_SIZE = 30;
    static constexpr uint8_t RESPONSE_FIRST_REG = 0x85;
    static constexpr size_t RESPONSE_SIZE = 34;
    static constexpr unsigned HANDSHAKE_POLLS = 51;
    static constexpr uint32_t HANDSHAKE_POLL_MS = 10;
    static constexpr uint8_t HOT_PLUG_STATUS_REG = 0xA7;
    // The audio InfoFrame goes into 0xB1..0xBE of page 0xEB.
    static constexpr uint8_t AUDIO_INFOFRAME_REG = 0xB0;

    static constexpr const char* LONTIUM_FOLDER = "/srv/lontium/";
    static constexpr const char* TEMP_IMAGE = "/tmp/lt86121ex.bin";

    enum Lt86121exWriteFlag_e : uint8_t
    {
        LT86121EX_WRITE_START = 1,
        LT86121EX_WRITE_FINISH = 2,
    };
    // The ASCII code of one character.
    enum Lt86121exCommand_e : uint8_t
    {
        LT86121EX_CMD_AUDIO_SAMPLE_RATE = '3',
        LT86121EX_CMD_AVI_INFOFRAME = '4',
        LT86121EX_CMD_HDR_ON = '7',
        LT86121EX_CMD_HDR_OFF = '8',
        LT86121EX_CMD_AUDIO_MODE = '9',
        LT86121EX_CMD_COLON = ':',
        LT86121EX_CMD_COLOR_CONVERT = ';',
    };
    // The byte codes of the payloads, written as given.
    enum Lt86121exAudioMode_e : uint8_t
    {
    };
    enum Lt86121exAudioSampleRate_e : uint8_t
    {
    };
    enum ColorFormatConvert_e : uint8_t
    {
    };

    // Releases the chip from reset (a pulse) and switches the +5 V supply on.
    Lt86121exControlHal(I2cCommunicator& i2c, GpioController& gpio);
    Lt86121exControlHal(const Lt86121exControlHal&) = delete;
    Lt86121exControlHal& operator=(const Lt86121exControlHal&) = delete;

    // One mailbox exchange. The payload is one byte for '3', '9', ':' and ';', a byte vector for
    // '4' (its first 30 bytes fit), an LtCommon::HdrMetaData_t for '7', nothing for the others; a
    // command whose payload is missing is refused. False when a handshake timed out: after the
    // first nothing is written, after the second the response is not read.
    bool Config(Lt86121exCommand_e command, const void* payload);
    void WriteAudioInfoFrame(LtCommon::AudioInfoFrame_u frame);
    // 1 switches the supply on, any other value off.
    void SetHdmi5vPower(Enable_e enable);
    // A reset pulse; the chip forgets the commands sent before.
    void Enable();
    // Holds the chip in reset.
    void Disable();

    // The steps of Config.
    bool SetI2cCommunication(Lt86121exWriteFlag_e flag);
    void WriteCommand(Lt86121exCommand_e command);
    void ConfigAviPacket(const std::vector<uint8_t>* packet);
    void ReadResponseData();

    // No component calls these.
    bool VerifyChipId();
    bool GetHotPlugStatus();
    LtCommon::DownstreamHdcpType_e GetDownstreamHdcpType();
    void WriteHdrData(const LtCommon::HdrMetaData_t* data);
    void SwitchAudioMode(const Lt86121exAudioMode_e* mode);
    void SwitchHdcpType(const LtCommon::HdmiOutputHdcp_e* type);
    void ColorFormatConvert(const ColorFormatConvert_e* convert);
    void ConfigAudioSampleRate(const Lt86121exAudioSampleRate_e* rate);
    void WipeData();
    void Reset();
    // One register of the current page: 0, or -1 when the transfer failed.
    int WriteRegister(uint8_t reg, uint8_t value);
    int ReadRegister(uint8_t reg, uint8_t* value);
    // Programs the first "LT86121EX_V<major>.<minor>_..." HEX file of "/srv/lontium/" unless the
    // chip runs that version, and restarts the chip after a verified programming.
    void UpdateFirmware();

private:
    void Write(uint8_t reg, uint8_t value);
    uint8_t Read(uint8_t reg);
    void SelectHomePage();
    // Writes one byte into the first payload register.
    void WritePayloadByte(const void* byte);
    void ResetPulse();

    I2cCommunicator& m_I2c;
    GpioController& m_Gpio;
    DataConvertor m_DataConvertor;
    // The chip's lock, shared with its flash driver; recursive.
    std::recursive_mutex& m_Mutex;
    log4cpp::Category& m_Log;
};
