#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include <log4cpp/Category.hh>

#include "CSlice.h"
#include "DataConvertor.h"
#include "GpioController.h"
#include "I2cCommunicator.h"

// The LT9611UXC transmitter (address 0x2B of "/dev/i2c-0"), which turns the FPGA's MIPI DSI output
// into the unit's HDMI output: HDMI-CEC messages to the display, the display's EDID, the MIPI
// receive error status, the packing of YUV 4:4:4 into RGB888, and the chip's reset line. It also
// carries a timing setter, a chip-id check and a firmware update that no component calls.
//
// Register accesses ignore their results (the bus layer prints failures); every read goes into a
// byte cleared first, so a chip that does not answer reads as zeros. Each operation holds the
// chip's lock, which the chip's firmware driver holds too, around its register sequence, so
// sequences of two threads never interleave on the chip's page register. Operations that leave the home page 0x80 enter through register 0xEE and
// select the home page again when they are done.
class Lt9611uxcControlHal
{
public:
    static constexpr uint8_t LT9611UXC_I2C_ADDR = 0x2B;
    static constexpr uint8_t HOME_PAGE = 0x80;
    static constexpr uint8_t CHIP_ID_PAGE = 0x81;
    static constexpr uint8_t CEC_EDID_PAGE = 0xB0;
    static constexpr uint8_t MIPI_PAGE = 0xD0;
    static constexpr uint8_t PAGE_SELECT_REG = 0xFF;
    static constexpr uint8_t ENTER_REG = 0xEE;
    static constexpr unsigned LT9611UXC_RESET_PIN = 12;
    static constexpr GpioController::GpioPinType_e LT9611UXC_RESET_PIN_TYPE = GpioController::GPIO_PIN_TYPE_EMIO;
    static constexpr uint32_t RESET_PULSE_MS = 100;
    // Registers 0x00..0x02 of page 0x81.
    static constexpr uint8_t CHIP_ID[3] = {0x17, 0x04, 0x93};

    // CEC on page 0xB0: the frame length (header included), the frame from 0x42 on, the send strobe.
    static constexpr uint8_t CEC_LENGTH_REG = 0x41;
    static constexpr uint8_t CEC_FRAME_REG = 0x42;
    static constexpr uint8_t CEC_SEND_REG = 0x24;
    static constexpr uint8_t CEC_SEND = 0x40;
    static constexpr size_t CEC_MAX_FRAME = 16;
    // Initiator 4 (playback device), destination 0 (the display).
    static constexpr uint8_t CEC_HEADER = 0x40;
    static constexpr uint8_t CEC_IMAGE_VIEW_ON = 0x04;
    static constexpr uint8_t CEC_STANDBY = 0x36;
    static constexpr uint8_t CEC_USER_CONTROL_PRESSED = 0x44;
    static constexpr uint8_t CEC_MUTE_FUNCTION = 0x65;
    static constexpr uint8_t CEC_RESTORE_VOLUME_FUNCTION = 0x66;
    static constexpr uint8_t PACKING_REG = 0x2B;
    // EDID on page 0xB0: 0x0B = 0x10 starts a read-out, 0x0A takes the offset, 0xB0 gives the byte.
    static constexpr uint8_t EDID_CONTROL_REG = 0x0B;
    static constexpr uint8_t EDID_READ = 0x10;
    static constexpr uint8_t EDID_OFFSET_REG = 0x0A;
    static constexpr uint8_t EDID_DATA_REG = 0xB0;
    static constexpr size_t EDID_SIZE = 256;
    // MIPI receiver status on page 0xD0.
    static constexpr uint8_t MIPI_CRC_FIFO_STATUS_REG = 0x97;
    static constexpr uint8_t MIPI_STATUS_CLEAR_REG = 0x0A;
    static constexpr uint8_t MIPI_TIMING_REG = 0x0D;
    static constexpr uint8_t TIMING_APPLY_REG = 0x28;
    static constexpr size_t TIMING_REG_COUNT = 15;
    static constexpr const char* LONTIUM_FOLDER = "/srv/lontium/";
    static constexpr const char* TEMP_IMAGE = "/tmp/lt9611uxc.bin";

    // 0 selects the "on" action (power on, mute, packing on), any other value the "off" action.
    enum Enable_e : uint32_t
    {
        LT9611UXC_ENABLE = 0,
        LT9611UXC_DISABLE = 1,
    };

    struct VideoTiming_t
    {
        uint16_t hTotal;
        uint16_t hActive;
        uint16_t hFrontPorch;
        uint16_t hSync;
        uint16_t vTotal;
        uint16_t vActive;
        uint16_t vFrontPorch;
        uint16_t vSync;
    };

    // What the transmitter reports when it holds no EDID of a display: vendor "XXX", monitor name
    // "AAA", two blocks with valid checksums.
    static const std::array<uint8_t, EDID_SIZE> PLACEHOLDER_EDID;

    // Releases the chip from reset (a pulse); checks nothing else.
    Lt9611uxcControlHal(I2cCommunicator& i2c, GpioController& gpio);
    Lt9611uxcControlHal(const Lt9611uxcControlHal&) = delete;
    Lt9611uxcControlHal& operator=(const Lt9611uxcControlHal&) = delete;

    // Image View On (0) or Standby.
    void SetCecPower(Enable_e enable);
    // User Control Pressed with Mute Function (0) or Restore Volume Function.
    void SetCecAudioMute(Enable_e enable);
    // The caller's bytes as the whole frame, header included. A frame of no byte or of more than 16
    // is refused with an error log, and nothing is written.
    void SetCecCustomCommand(const std::vector<uint8_t>& frame);
    uint8_t GetMipiRxCrcFifoStatus();
    void ClearMipiRxCrcFifoStatus();
    void PackageYuv444ToRgb888(Enable_e enable);
    // The display's 256 EDID bytes, or an empty slice when the chip answers the placeholder.
    QW::CSlice<uint8_t> GetDownstreamEdid();
    // A reset pulse; what was written before (packing) is lost.
    void Enable();
    // Holds the chip in reset.
    void Disable();

    // No component calls these.
    void SetVideoTiming(const VideoTiming_t& timing);
    // The 15 timing bytes in register order from 0x0D of page 0xD0.
    static std::vector<uint8_t> TranslateTimingToRegData(const VideoTiming_t& timing);
    bool VerifyChipId();
    void Reset();
    // One register of the current page: 0, or -1 when the transfer failed.
    int WriteRegister(uint8_t reg, uint8_t value);
    int ReadRegister(uint8_t reg, uint8_t* value);
    // Programs the first "LT9611UXC_DSI_V<x>.<y>.<z>_..." HEX file of "/srv/lontium/" unless the
    // chip runs that version, and restarts the chip after a verified programming.
    void UpdateFirmware();

private:
    void Write(uint8_t reg, uint8_t value);
    uint8_t Read(uint8_t reg);
    // Enters from the home page and selects another page; Leave goes back to the home page.
    void Enter(uint8_t page);
    void Leave();
    // Sends one CEC frame of 1..16 bytes from page 0xB0.
    void SendCecFrame(const std::vector<uint8_t>& frame);
    void ResetPulse();

    I2cCommunicator& m_I2c;
    GpioController& m_Gpio;
    DataConvertor m_DataConvertor;
    // The chip's lock, shared with its firmware driver: one register sequence at a time.
    std::recursive_mutex& m_Mutex;
    log4cpp::Category& m_Log;
};
