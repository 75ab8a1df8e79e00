#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <log4cpp/Category.hh>

#include "CSlice.h"
#include "DataConvertor.h"
#include "FormatTypes.h"
#include "GpioController.h"
#include "I2cCommunicator.h"
#include "LtCommon.h"

// The LT8668SX HDMI and USB-C receiver bridge (address 0x43 of "/dev/i2c-1"), which hands the
// picture to the FPGA over MIPI DSI: input status, hot plug, HDCP key and capability, input and
// audio selection, InfoFrames and colorimetry, the MIPI transmitter restart, the chip's on-screen
// display, its EDID, and the firmware and OSD data in its flash, which the constructor updates
// from "/srv/lontium/" when the files there carry another version than the chip runs.
//
// Register accesses ignore their results (the bus layer prints failures); every read goes into a
// byte cleared first, so a chip that does not answer reads as zeros. Each operation holds the
// chip's lock (shared with its flash driver) around its register sequence, so sequences of other
// threads never interleave with it. Operations that leave the home page 0xE0 enter through
// register 0xEE and select page 0xE0 again when they are done.
class Lt8668sxControlHal
{
public:
    static constexpr uint8_t LT8668SX_I2C_ADDR = 0x43;
    static constexpr unsigned LT8668SX_RESET_PIN = 17;
    static constexpr GpioController::GpioPinType_e LT8668SX_RESET_PIN_TYPE = GpioController::GPIO_PIN_TYPE_EMIO;
    static constexpr uint32_t RESET_PULSE_MS = 100;
    static constexpr uint32_t EDID_SIZE = 256;
    static constexpr const char* LONTIUM_FOLDER = "/srv/lontium/";
    static constexpr const char* OSD_FOLDER = "/srv/lontium/osd/";
    static constexpr const char* TEMP_IMAGE = "/tmp/lt8668sx.bin";

    // Any value other than HDMI selects USB-C.
    enum Lt8668sxInputSource_e : uint32_t
    {
        LT8668SX_INPUT_HDMI = 1,
        LT8668SX_INPUT_USBC = 2,
    };
    // Codes 4 and 9 change the chip's colour space register; the others do nothing.
    enum Lt8668sxColorSpace_e : uint32_t
    {
        LT8668SX_COLOR_SPACE_4 = 4,
        LT8668SX_COLOR_SPACE_9 = 9,
    };
    // The byte written for an HDCP capability (HDMI, USB-C).
    enum Lt8668sxHdcpRxCapability_e : uint8_t
    {
    };
    // The OSD file kinds; other values are not kinds.
    enum UpdateType_e : uint32_t
    {
        UPDATE_TYPE_OSD_COLOR = 2,
        UPDATE_TYPE_OSD_CMD = 3,
        UPDATE_TYPE_OSD_FONT = 4,
    };

    // A frame rate window in 0.01 Hz, both ends inclusive.
    struct FrameRateRange_t
    {
        uint64_t minimum;
        uint64_t maximum;
    };

    struct Status_t
    {
        uint32_t activeWidth;
        uint32_t activeHeight;
        uint32_t totalWidth;
        uint32_t totalHeight;
        uint32_t frameRate;        // VideoFrameRate_e, 0 when no window holds the rate
        uint32_t scanType;         // VideoScanType_e, always 2 (progressive)
        uint32_t chromaFormat;     // VideoChromaFormat_e
        uint32_t colorDepth;       // VideoColorDepth_e
        uint32_t hdcpState;        // Encryption_e
        uint32_t audioSourceType;  // AudioSourceType_e
        uint32_t audioChannelCount;
        uint32_t audioLayoutChannels;
        uint32_t audioChannelAllocation;  // 32 when the input has no video
        uint32_t audioSampleRate;         // AudioSampleRate_e
        uint32_t audioSampleSize;         // 1 16-bit, 2 20-bit, 3 24-bit
        uint32_t reserved;

        bool operator==(const Status_t& other) const;
        bool operator!=(const Status_t& other) const { return !(*this == other); }
    };

    static const std::map<VideoFrameRate_e, FrameRateRange_t> m_FrameRateTable;

    // Releases the chip from reset with a pulse, checks its id, then updates its firmware and OSD
    // data when "/srv/lontium/" holds other versions (which may take seconds and pulse the reset
    // again).
    Lt8668sxControlHal(I2cCommunicator& i2c, GpioController& gpio);
    ~Lt8668sxControlHal();
    Lt8668sxControlHal(const Lt8668sxControlHal&) = delete;
    Lt8668sxControlHal& operator=(const Lt8668sxControlHal&) = delete;

    Status_t GetStatus();
    bool GetHdmiHotPlugState();
    bool GetUsbcHotPlugState();
    // 3 when the chip holds a valid HDCP key, else 1.
    uint32_t GetHdcpKeyState();
    bool SetInputSelection(Lt8668sxInputSource_e source);
    Lt8668sxInputSource_e GetInputSelection();
    void SetAudioMode(AudioMode_e mode);
    // Writes nothing for an input type other than HDMI or USB-C, or a capability outside 1..4;
    // both are logged as errors.
    void SetHdcpRxCapability(HdcpRxCapability_e capability, InputType_e inputType);
    void SetColorSpace(Lt8668sxColorSpace_e colorSpace);
    // A change of the incoming HDR InfoFrame to state 3 or 1 is reported once, state 2 every time.
    bool GetHdrChangedStatus();
    LtCommon::HdrMetaData_t GetHdrMetaData();
    LtCommon::AudioInfoFrame_u GetAudioInfoFrame();
    Colorimetry_e GetHdmiInputColorimetry();
    Colorimetry_e GetUsbcInputColorimetry();
    void ResetMipiTx();
    void EnableOsdDisplay(bool on);
    // Hands the OSD the dotted IPv4 address it shows; any other text is logged and writes nothing.
    void SetOsdOverlayIpAddr(const std::string& address);
    // Element 0 the major, element 1 the minor OSD version (the vector grows to two bytes).
    void GetOsdVersionNum(std::vector<uint8_t>& version);
    // Writes the EDID file (board path) into the chip's flash and restarts the chip; false, without
    // a restart, when the driver refuses the file or it does not read back the same.
    bool UpdateEdid(const std::string& path);
    // The 256 bytes of the EDID in the chip's flash.
    QW::CSlice<uint8_t> ReadEdid();
    void Reset();
    void Enable();
    void Disable();
    bool VerifyChipId();
    // The frame rate whose window holds a rate in 0.01 Hz; 0 when none does.
    VideoFrameRate_e GetTranslateFrameRate(uint64_t rate);
    void WriteRegister(uint8_t reg, uint8_t value);
    void ReadRegister(uint8_t reg, uint8_t* value);

    void UpdateFirmware();
    void UpdateOsd();
    void UpdateOsdConfigFile(UpdateType_e kind, const std::string& path);

private:
    uint8_t Read(uint8_t reg);
    void Write(uint8_t reg, uint8_t value);
    void SelectPage(uint8_t page);
    // Enters from the home page and selects another page; Leave goes back to the home page.
    void Enter(uint8_t page);
    void Leave();
    void SetResetLine(bool level);
    void ResetPulse();
    // The HDCP register read twice 10 ms apart; the last value both reads agreed on.
    uint8_t StableHdcpValue(uint8_t reg);

    I2cCommunicator& m_I2c;
    GpioController& m_Gpio;
    DataConvertor m_DataConvertor;
    log4cpp::Category& m_Log;
    uint8_t m_LastStableHdcp = 0;
};
