#pragma once

#include "GpioController.h"
#include "IMemAdapter.h"
#include "Lt8668sxControlHal.h"

#include "FormatTypes.h"

#include <log4cpp/Category.hh>

#include <cstdint>

// The FPGA's MIPI DSI receive and transmit blocks: on an encoder the receiver bridge sends the
// input picture over two MIPI ports into the receiver; on a decoder the transmitter feeds the
// MIPI-to-HDMI chip. Switching the blocks on and off, picture size, blanking and DSI data type of a
// display format, the bypass that loops the MIPI input to the MIPI output, black frames, resets,
// and the receiver bridge's HDCP capability and input selection that belong to the same set-up.
// The registers are the state: the class keeps none.
class MipiControlHal
{
public:
    static constexpr uint32_t REG_RX_PORT0_FORMAT = 0x90180;
    static constexpr uint32_t REG_RX_PORT1_FORMAT = 0x90184;
    static constexpr uint32_t REG_RESET_A = 0x90194;
    static constexpr uint32_t REG_CONTROL = 0x90198;
    static constexpr uint32_t REG_RESET_B = 0x9019C;
    static constexpr uint32_t REG_RX_ENABLE = 0x901AC;
    static constexpr uint32_t REG_TX_ENABLE = 0x901B0;
    static constexpr uint32_t REG_BLANKING = 0x901C0;
    static constexpr uint32_t REG_TX_PORT0_STATUS = 0x901C4;
    static constexpr uint32_t REG_TX_PORT1_STATUS = 0x901C8;
    static constexpr uint32_t REG_DATA_TYPE = 0x901CC;
    static constexpr uint32_t REG_ACTIVE_SIZE = 0x901D0;
    static constexpr uint32_t REG_RX_PATH_ENABLE = 0x906C4;
    // Bits of the control register.
    static constexpr uint32_t CONTROL_BYPASS = 1U << 0;
    static constexpr uint32_t CONTROL_BLACK_FRAME_ENCODER = 1U << 1;
    static constexpr uint32_t CONTROL_BLACK_FRAME_DECODER = 1U << 2;
    static constexpr uint32_t BLOCK_ON = 3;
    static constexpr uint32_t BLOCK_OFF = 0;
    static constexpr uint32_t RESET_HOLD_MS = 100;
    // The MIPI reset line of the board.
    static constexpr unsigned MIPI_RESET_PIN = 0;
    static constexpr GpioController::GpioPinType_e MIPI_RESET_PIN_TYPE = GpioController::GPIO_PIN_TYPE_MIO;

    // Pixel stream colour spaces 0 to 11, each with its DSI data type; any other value gives 0.
    enum ColorSpace_e : uint32_t
    {
        COLOR_SPACE_YCBCR420_12BIT = 1,
        COLOR_SPACE_YCBCR422_16BIT = 3,
        COLOR_SPACE_YCBCR422_20BIT = 4,
        COLOR_SPACE_YCBCR422_24BIT = 5,
        COLOR_SPACE_RGB_24BIT = 9,
        COLOR_SPACE_MAX = 11,
    };
    enum ByPass_e : uint32_t
    {
        BYPASS_OFF = 0,
        BYPASS_ON = 1,
    };
    enum OutputBlackFrame_e : uint32_t
    {
        BLACK_FRAME_OFF = 0,
        BLACK_FRAME_ON = 1,
    };

    MipiControlHal(IMemAdapter& mem, GpioController& gpio, Lt8668sxControlHal& receiver);
    virtual ~MipiControlHal() = default;

    void OpenMipiRx();
    void CloseMipiRx();
    void OpenMipiTx();
    void CloseMipiTx();
    // The receive path for a format (enable 1 switches it on and the bypass with it), then the
    // receiver bridge's HDCP capability and input; returns the bridge's answer to the input
    // selection, false for input type 0, which changes nothing.
    bool SetMipiRx(DisplayType_e format, InputType_e input, Enable_e enable, HdcpRxCapability_e hdcp,
                   VideoChromaFormat_e chroma, VideoColorDepth_e depth, VideoTimingStandard_e standard);
    // The transmit path for a format, bypass off.
    void SetMipiTx(DisplayType_e format, VideoChromaFormat_e chroma, VideoColorDepth_e depth,
                   VideoTimingStandard_e standard);
    // The MIPI input looped to the output for a format, with the receiver bridge's set-up.
    bool SetLoopBack(DisplayType_e format, InputType_e input, HdcpRxCapability_e hdcp,
                     VideoChromaFormat_e chroma, VideoColorDepth_e depth, VideoTimingStandard_e standard);
    void SetByPass(ByPass_e bypass);
    // Black frames on the encoder's or the decoder's side; off clears both.
    void SetBlackFrame(OutputBlackFrame_e black, bool encoderSide);
    // Both blocks and the board's MIPI line held in reset 100 ms each; the last pin write's result.
    int ResetMipiRxTx();
    uint32_t GetMipiPort0VideoFormat();
    uint32_t GetMipiPort1VideoFormat();
    // Always ready on this board; virtual, so a test can have a transmitter that is not.
    virtual bool GetMipiTxReady() { return true; }
    // The receiver bridge's HDCP capability and input again (after its restart).
    bool RestoreLt8668sxConfig(InputType_e input, HdcpRxCapability_e hdcp, VideoChromaFormat_e chroma,
                               VideoColorDepth_e depth);
    static ColorSpace_e GetTranslateColorSpace(VideoChromaFormat_e chroma, VideoColorDepth_e depth);
    // The DSI data type of a colour space.
    static uint32_t GetDataType(ColorSpace_e space);

    // No component calls these.
    bool InitInput(HdcpRxCapability_e hdcp, InputType_e input, AudioMode_e audioMode);
    // 1 when both transmit ports report a status, otherwise 2.
    uint32_t GetMipiTxPortStatus();
    void SetVideoFormat(unsigned width, unsigned height, ColorSpace_e space);

private:
    // Blanking (vertical << 16 | horizontal) and active size (width | height << 16) of a format.
    static uint32_t Blanking(DisplayType_e format, VideoTimingStandard_e standard);
    static uint32_t ActiveSize(DisplayType_e format);
    bool SetReceiverInput(InputType_e input, HdcpRxCapability_e hdcp);

    log4cpp::Category& m_Log;
    IMemAdapter& m_Mem;
    GpioController& m_Gpio;
    Lt8668sxControlHal& m_Receiver;
};
