#include "Lt8668sxControlHal.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "CFs.h"
#include "CIpAddress.h"
#include "CThread.h"
#include "CommonInterface.h"
#include "LogText.h"
#include "lt8668sx_driver.h"

namespace
{
constexpr uint8_t HOME_PAGE = 0xE0;
constexpr uint8_t CHIP_ID_PAGE = 0xE1;
constexpr uint8_t AUDIO_PAGE = 0xE6;
constexpr uint8_t INFOFRAME_PAGE = 0xF0;
constexpr uint8_t REG_PAGE = 0xFF;
constexpr uint8_t REG_ENTER = 0xEE;
constexpr uint8_t INPUT_USBC = 0x22;
constexpr uint8_t INPUT_HDMI = 0x11;

using Guard_t = std::lock_guard<std::recursive_mutex>;

// The standard sizes a measured one snaps to, first match within 2 wins.
constexpr uint32_t kWidths[] = {4096, 3840, 2560, 2304, 1920, 1680, 1600, 1440, 1280, 1024, 800, 720, 640};
constexpr uint32_t kHeights[] = {2880, 2160, 1600, 1440, 1200, 1080, 1050, 1024, 900, 768, 720, 600, 576, 480};

template <size_t N>
uint32_t Snap(uint32_t value, const uint32_t (&table)[N])
{
    for (uint32_t entry : table)
    {
        if ((value > entry ? value - entry : entry - value) <= 2)
            return entry;
    }
    return value;
}

// The HDCP byte of a capability 1..4 for HDMI (0xB2) and USB-C (0xB5).
constexpr uint8_t kHdcpHdmi[] = {0x00, 0x11, 0x22, 0x33};
constexpr uint8_t kHdcpUsbc[] = {0x00, 0x01, 0x02, 0x03};

// The colorimetry of MISC0 codes 1..14 of the USB-C stream attributes.
constexpr uint32_t kMisc0Colorimetry[] = {4, 4, 1, 1, 1, 1, 12, 1, 5, 5, 1, 8, 3, 3};

// The two flags of GetHdrChangedStatus, shared by every instance: which of states 3 and 1 was
// reported last.
bool s_HdrState3Reported = false;
bool s_HdrState1Reported = false;
}  // namespace

const std::map<VideoFrameRate_e, Lt8668sxControlHal::FrameRateRange_t> Lt8668sxControlHal::m_FrameRateTable = {
    {VIDEO_FRAME_RATE_2398, {2374, 2398}}, {VIDEO_FRAME_RATE_24, {2399, 2424}},
    {VIDEO_FRAME_RATE_25, {2475, 2525}},   {VIDEO_FRAME_RATE_2997, {2967, 2998}},
    {VIDEO_FRAME_RATE_30, {2999, 3030}},   {VIDEO_FRAME_RATE_50, {4950, 5050}},
    {VIDEO_FRAME_RATE_5994, {5934, 5996}}, {VIDEO_FRAME_RATE_60, {5997, 6060}},
    {VIDEO_FRAME_RATE_100, {9900, 10100}}, {VIDEO_FRAME_RATE_120, {11880, 12120}},
};

bool Lt8668sxControlHal::Status_t::operator==(const Status_t& other) const
{
    return activeWidth == other.activeWidth && activeHeight == other.activeHeight &&
           totalWidth == other.totalWidth && totalHeight == other.totalHeight && frameRate == other.frameRate &&
           scanType == other.scanType && chromaFormat == other.chromaFormat && colorDepth == other.colorDepth &&
           hdcpState == other.hdcpState && audioSourceType == other.audioSourceType &&
           audioChannelCount == other.audioChannelCount && audioLayoutChannels == other.audioLayoutChannels &&
           audioChannelAllocation == other.audioChannelAllocation && audioSampleRate == other.audioSampleRate &&
           audioSampleSize == other.audioSampleSize && reserved == other.reserved;
}

Lt8668sxControlHal::Lt8668sxControlHal(I2cCommunicator& i2c, GpioController& gpio)
    : m_I2c(i2c),
      m_Gpio(gpio),
      m_DataConvertor(),
      m_Log(log4cpp::Category::getInstance("kvz.lt8668sxcontrolhal")),
      m_LastStableHdcp(0)
{
    ResetPulse();
    VerifyChipId();
    UpdateFirmware();
    UpdateOsd();
}

Lt8668sxControlHal::~Lt8668sxControlHal() = default;

uint8_t Lt8668sxControlHal::Read(uint8_t reg)
{
    uint8_t value = 0;
    m_I2c.I2cReadRegister(LT8668SX_I2C_ADDR, reg, &value);
    return value;
}

void Lt8668sxControlHal::Write(uint8_t reg, uint8_t value) { m_I2c.I2cWriteRegister(LT8668SX_I2C_ADDR, reg, value); }

void Lt8668sxControlHal::SelectPage(uint8_t page) { Write(REG_PAGE, page); }

void Lt8668sxControlHal::Enter(uint8_t page)
{
    SelectPage(HOME_PAGE);
    Write(REG_ENTER, 1);
    SelectPage(page);
}

void Lt8668sxControlHal::Leave()
{
    SelectPage(HOME_PAGE);
    Write(REG_ENTER, 0);
}

void Lt8668sxControlHal::SetResetLine(bool level)
{
    m_Gpio.SetValue(LT8668SX_RESET_PIN, LT8668SX_RESET_PIN_TYPE, level);
}

void Lt8668sxControlHal::ResetPulse()
{
    SetResetLine(false);
    QW::CThread::Sleep(RESET_PULSE_MS);
    SetResetLine(true);
    QW::CThread::Sleep(RESET_PULSE_MS);
}

uint8_t Lt8668sxControlHal::StableHdcpValue(uint8_t reg)
{
    const uint8_t first = Read(reg);
    QW::CThread::Sleep(10);
    const uint8_t second = Read(reg);
    if (first == second)
        m_LastStableHdcp = first;
    return m_LastStableHdcp;
}

Lt8668sxControlHal::Status_t Lt8668sxControlHal::GetStatus()
{
    Guard_t hold(lt8668sx_chip_lock());
    Status_t status{};
    status.audioChannelAllocation = 32;
    SelectPage(HOME_PAGE);
    const uint32_t width = Read(0x8C) * 256u + Read(0x8D);
    const uint32_t height = Read(0x8E) * 256u + Read(0x8F);
    if (width == 0 || height == 0)
        return status;
    status.activeWidth = Snap(width, kWidths);
    status.activeHeight = Snap(height, kHeights);

    const uint64_t clockKhz = uint64_t(Read(0x85)) * 65536u + Read(0x86) * 256u + Read(0x87);
    status.totalWidth = Read(0x88) * 256u + Read(0x89);
    status.totalHeight = Read(0x8A) * 256u + Read(0x8B);
    const uint64_t pixels = uint64_t(status.totalWidth) * status.totalHeight;
    status.frameRate = GetTranslateFrameRate(pixels == 0 ? 0 : clockKhz * 100000u / pixels);
    status.scanType = VIDEO_SCAN_TYPE_PROGRESSIVE;

    const uint8_t depth = Read(0xA1);
    status.colorDepth = depth == 2 || depth == 3 ? uint32_t(depth) : uint32_t(VIDEO_COLOR_DEPTH_8);
    switch (Read(0xA2))
    {
    case 0:
        status.chromaFormat = VIDEO_CHROMA_RGB;
        break;
    case 1:
        status.chromaFormat = VIDEO_CHROMA_YCBCR422;
        break;
    case 2:
        status.chromaFormat = VIDEO_CHROMA_YCBCR444;
        break;
    default:
        status.chromaFormat = VIDEO_CHROMA_YCBCR420;
        break;
    }

    SelectPage(HOME_PAGE);
    if (Read(0xB0) == INPUT_USBC)
    {
        const uint8_t hdcp = StableHdcpValue(0xA3);
        status.hdcpState = hdcp == 0x20   ? ENCRYPTION_HDCP2X_A
                           : hdcp == 0x21 ? ENCRYPTION_HDCP2X_B
                           : hdcp == 0x10 ? ENCRYPTION_HDCP1X
                                          : ENCRYPTION_NONE;
    }
    else
    {
        const uint8_t hdcp = StableHdcpValue(0x92);
        if (hdcp == 1)
            status.hdcpState = ENCRYPTION_HDCP1X;
        else if (hdcp == 2)
            status.hdcpState = Read(0xA0) != 0 ? ENCRYPTION_HDCP2X_B : ENCRYPTION_HDCP2X_A;
        else
            status.hdcpState = ENCRYPTION_NONE;
    }

    const uint8_t channels = Read(0x9A);
    const uint8_t sample = Read(0x9B);
    const uint8_t allocation = Read(0x9D);
    switch (Read(0x94))
    {
    case 1:
        status.audioSourceType = AUDIO_SOURCE_TYPE_COMPRESSED;
        break;
    case 3:
        status.audioSourceType = AUDIO_SOURCE_TYPE_HBR;
        break;
    case 4:
        status.audioSourceType = AUDIO_SOURCE_TYPE_PCM_MULTI;
        break;
    default:
        status.audioSourceType = AUDIO_SOURCE_TYPE_PCM;
        break;
    }
    const uint8_t count = channels & 0x0F;
    if (count >= 1 && count <= 7)
        status.audioChannelCount = count + 1u;
    status.audioChannelAllocation = allocation;
    status.audioLayoutChannels =
        CommonInterface::GetTranslateAudioChannelNumberLayout(static_cast<AudioChannelLayout_e>(allocation));
    status.audioSampleRate = (sample >> 2) & 0x07;
    status.audioSampleSize = sample & 0x03;
    return status;
}

bool Lt8668sxControlHal::GetHdmiHotPlugState()
{
    Guard_t hold(lt8668sx_chip_lock());
    return Read(0xA5) == 1;
}

bool Lt8668sxControlHal::GetUsbcHotPlugState()
{
    Guard_t hold(lt8668sx_chip_lock());
    return Read(0x95) == 1;
}

uint32_t Lt8668sxControlHal::GetHdcpKeyState()
{
    uint8_t state = 0;
    {
        Guard_t hold(lt8668sx_chip_lock());
        Enter(INFOFRAME_PAGE);
        state = Read(0xAC);
        Leave();
    }
    if (state == 3)
    {
        m_Log.debug("LT8668SX has a valid HDCP key already!");
        return 3;
    }
    m_Log.warn("LT8668SX does not have a valid HDCP key!");
    return 1;
}

bool Lt8668sxControlHal::SetInputSelection(Lt8668sxInputSource_e source)
{
    const bool hdmi = source == LT8668SX_INPUT_HDMI;
    {
        Guard_t hold(lt8668sx_chip_lock());
        Write(0xB0, hdmi ? INPUT_HDMI : INPUT_USBC);
    }
    m_Log.debug(hdmi ? "Input Source is HDMI" : "Input Source is USB Type-C");
    return true;
}

Lt8668sxControlHal::Lt8668sxInputSource_e Lt8668sxControlHal::GetInputSelection()
{
    Guard_t hold(lt8668sx_chip_lock());
    return Read(0xB0) == INPUT_USBC ? LT8668SX_INPUT_USBC : LT8668SX_INPUT_HDMI;
}

void Lt8668sxControlHal::SetAudioMode(AudioMode_e mode)
{
    const bool spdif = mode == AUDIO_MODE_RAW;
    Guard_t hold(lt8668sx_chip_lock());
    Enter(AUDIO_PAGE);
    Write(0x18, spdif ? 1 : 0);
    m_Log.debug(spdif ? "LT8668SX set audio mode: SPDIF" : "LT8668SX set audio mode: IIS");
    Leave();
}

void Lt8668sxControlHal::SetHdcpRxCapability(HdcpRxCapability_e capability, InputType_e inputType)
{
    if (inputType != INPUT_TYPE_HDMI && inputType != INPUT_TYPE_USBC)
    {
        m_Log.error("LT8668SX input type is not HDMI or USB!");
        return;
    }
    if (capability < HDCP_RX_CAPABILITY_1 || capability > HDCP_RX_CAPABILITY_4)
    {
        m_Log.error("%s(): HDCP capability %u is not 1 to 4; nothing written", "SetHdcpRxCapability",
                    unsigned(capability));
        return;
    }
    const bool hdmi = inputType == INPUT_TYPE_HDMI;
    const auto value = static_cast<Lt8668sxHdcpRxCapability_e>((hdmi ? kHdcpHdmi : kHdcpUsbc)[capability - 1]);
    Guard_t hold(lt8668sx_chip_lock());
    SelectPage(HOME_PAGE);
    Write(hdmi ? 0xB2 : 0xB5, value);
}

void Lt8668sxControlHal::SetColorSpace(Lt8668sxColorSpace_e colorSpace)
{
    Guard_t hold(lt8668sx_chip_lock());
    SelectPage(HOME_PAGE);
    if (colorSpace == LT8668SX_COLOR_SPACE_9)
        Write(0xB1, 0x11);
    else if (colorSpace == LT8668SX_COLOR_SPACE_4)
        Write(0xB1, 0x00);
}

bool Lt8668sxControlHal::GetHdrChangedStatus()
{
    uint8_t state = 0;
    {
        Guard_t hold(lt8668sx_chip_lock());
        SelectPage(HOME_PAGE);
        state = Read(0x93);
    }
    switch (state)
    {
    case 2:
        return true;
    case 3:
        if (s_HdrState3Reported)
            return false;
        s_HdrState3Reported = true;
        s_HdrState1Reported = false;
        return true;
    case 1:
        if (s_HdrState1Reported)
            return false;
        s_HdrState1Reported = true;
        s_HdrState3Reported = false;
        return true;
    default:
        return false;
    }
}

LtCommon::HdrMetaData_t Lt8668sxControlHal::GetHdrMetaData()
{
    LtCommon::HdrMetaData_t frame{};
    {
        Guard_t hold(lt8668sx_chip_lock());
        Enter(INFOFRAME_PAGE);
        Write(0x0E, 0x87);
        QW::CThread::Sleep(100);
        for (size_t i = 0; i < LtCommon::HDR_INFOFRAME_SIZE; ++i)
            frame.bytes[i] = Read(static_cast<uint8_t>(0xC2 + i));
        Leave();
    }
    m_Log.debug("LT8668SX get the HDR metadata from input source: ");
    m_Log.debug("%s", LtCommon::FormatArrayToString(frame.bytes, sizeof frame.bytes).c_str());
    return frame;
}

LtCommon::AudioInfoFrame_u Lt8668sxControlHal::GetAudioInfoFrame()
{
    LtCommon::AudioInfoFrame_u frame{};
    Guard_t hold(lt8668sx_chip_lock());
    Enter(INFOFRAME_PAGE);
    Write(0x0E, 0x84);
    QW::CThread::Sleep(50);
    for (size_t i = 0; i < LtCommon::AUDIO_INFOFRAME_SIZE; ++i)
        frame.bytes[i] = Read(static_cast<uint8_t>(0xC2 + i));
    Leave();
    return frame;
}

Colorimetry_e Lt8668sxControlHal::GetHdmiInputColorimetry()
{
    Guard_t hold(lt8668sx_chip_lock());
    SelectPage(HOME_PAGE);
    Write(0xB4, 1);
    QW::CThread::Sleep(100);
    uint8_t avi[19] = {};
    for (size_t i = 0; i < 11; ++i)
        avi[i] = Read(static_cast<uint8_t>(0x85 + i));
    for (size_t i = 0; i < 8; ++i)
        avi[11 + i] = Read(static_cast<uint8_t>(0xA8 + i));
    m_Log.debug("LT8668SX get the AVI metadata from input source: ");
    m_Log.debug("%s", LtCommon::FormatArrayToString(avi, sizeof avi).c_str());
    // No AVI InfoFrame: the read-out stays selected.
    if (avi[0] != 0x82)
        return COLORIMETRY_NONE;

    const unsigned col = avi[5] >> 6;
    const unsigned extended = (avi[6] >> 4) & 0x07;
    const unsigned additional = avi[17] >> 4;
    uint32_t code = COLORIMETRY_NONE;
    if (col < 3)
        code = col + 1;
    else if (extended == 0)
        code = COLORIMETRY_XVYCC601;
    else if (extended <= 6)
        code = extended + 4;
    else if (additional <= 2)
        code = additional + 11;
    Write(0xB4, 0);
    return static_cast<Colorimetry_e>(code);
}

Colorimetry_e Lt8668sxControlHal::GetUsbcInputColorimetry()
{
    uint8_t misc0 = 0;
    {
        Guard_t hold(lt8668sx_chip_lock());
        misc0 = Read(0x84);
    }
    m_Log.debug("LT8668SX get the symbol misc0 from Usbc MSA packet: 0x%02x", unsigned(misc0));
    const unsigned n = (misc0 >> 1) & 0x0F;
    return static_cast<Colorimetry_e>(n >= 1 && n <= 14 ? kMisc0Colorimetry[n - 1] : COLORIMETRY_NO_DATA);
}

void Lt8668sxControlHal::ResetMipiTx()
{
    m_Log.debug("%s:%d ResetMipiTx", "ResetMipiTx", 1087);
    Guard_t hold(lt8668sx_chip_lock());
    const uint8_t enabled = Read(0xB3);
    QW::CThread::Sleep(10);
    Write(0xB3, enabled == 0 ? 1 : 0);
    Read(0xB3);
}

void Lt8668sxControlHal::EnableOsdDisplay(bool on)
{
    Guard_t hold(lt8668sx_chip_lock());
    Write(0xB7, on ? 1 : 0);
}

void Lt8668sxControlHal::SetOsdOverlayIpAddr(const std::string& address)
{
    QW::CIpAddress octets;
    if (!QW::CIpAddress::Parse(address, octets))
    {
        m_Log.error("%s(): \"%s\" is not a dotted IPv4 address; the OSD address is left as it is",
                    "SetOsdOverlayIpAddr", ZEL::LogText(address).c_str());
        return;
    }
    Guard_t hold(lt8668sx_chip_lock());
    for (unsigned i = 0; i < 4; ++i)
        Write(static_cast<uint8_t>(0xB8 + i), octets[i]);
}

void Lt8668sxControlHal::GetOsdVersionNum(std::vector<uint8_t>& version)
{
    if (version.size() < 2)
        version.resize(2);
    Guard_t hold(lt8668sx_chip_lock());
    version[0] = Read(0xA6);
    version[1] = Read(0xA7);
}

bool Lt8668sxControlHal::UpdateEdid(const std::string& path)
{
    if (lt8668sx_get_driver_address_table()->update_edid(path.c_str()) != 0)
        return false;
    ResetPulse();
    return true;
}

QW::CSlice<uint8_t> Lt8668sxControlHal::ReadEdid()
{
    QW::CSlice<uint8_t> edid(EDID_SIZE);
    lt8668sx_get_driver_address_table()->read_edid(edid.Data(), EDID_SIZE);
    return edid;
}

void Lt8668sxControlHal::Reset() { ResetPulse(); }

void Lt8668sxControlHal::Enable() { SetResetLine(true); }

void Lt8668sxControlHal::Disable() { SetResetLine(false); }

bool Lt8668sxControlHal::VerifyChipId()
{
    uint8_t id[2] = {};
    {
        Guard_t hold(lt8668sx_chip_lock());
        Enter(CHIP_ID_PAGE);
        id[0] = Read(0x00);
        id[1] = Read(0x01);
        Leave();
    }
    if (id[0] == 0x19 && id[1] == 0x01)
    {
        m_Log.debug("LT8668SX chip ID = 0x%02x%02x is correct", unsigned(id[0]), unsigned(id[1]));
        return true;
    }
    m_Log.error("LT8668SX chip ID = 0x%02x%02x is incorrect, check with Reset timing or I2C communication",
                unsigned(id[0]), unsigned(id[1]));
    return false;
}

VideoFrameRate_e Lt8668sxControlHal::GetTranslateFrameRate(uint64_t rate)
{
    for (const auto& [frameRate, range] : m_FrameRateTable)
    {
        if (rate >= range.minimum && rate <= range.maximum)
            return frameRate;
    }
    return VIDEO_FRAME_RATE_NONE;
}

void Lt8668sxControlHal::WriteRegister(uint8_t reg, uint8_t value)
{
    Guard_t hold(lt8668sx_chip_lock());
    Write(reg, value);
}

void Lt8668sxControlHal::ReadRegister(uint8_t reg, uint8_t* value)
{
    if (value == nullptr)
        return;
    Guard_t hold(lt8668sx_chip_lock());
    *value = Read(reg);
}

void Lt8668sxControlHal::UpdateFirmware()
{
    uint8_t version[2] = {0, 0};
    int size = 0;
    const std::string name = LtCommon::FirstEntryNamed(LONTIUM_FOLDER, "LT8668SX");
    if (!name.empty())
    {
        int major = 0;
        int minor = 0;
        std::sscanf(name.c_str(), "LT8668SX_HDMI+TypeC_To_2Port_DSI_V%d.%d_%*[^_]", &major, &minor);
        version[0] = static_cast<uint8_t>(major);
        version[1] = static_cast<uint8_t>(minor);
        size = m_DataConvertor.HexToBin(LONTIUM_FOLDER + name, TEMP_IMAGE);
    }
    if (size > 0 && QW::CFs::FsNodeExists(TEMP_IMAGE) &&
        lt8668sx_get_driver_address_table()->update_firmware(RTEMS_UPDATE_FW, TEMP_IMAGE, version) == 0)
        ResetPulse();
    QW::CFs::DelFile(TEMP_IMAGE);
}

void Lt8668sxControlHal::UpdateOsd()
{
    int major = 0;
    int minor = 0;
    bool update = false;
    const std::string name = LtCommon::FirstEntryNamed(OSD_FOLDER, "Osd_Version");
    if (!name.empty())
    {
        std::sscanf(name.c_str(), "Osd_Version_%d.%d_%*[^_]", &major, &minor);
        std::vector<uint8_t> chip(2, 0);
        GetOsdVersionNum(chip);
        update = major != chip[0] || minor != chip[1];
    }
    if (!update)
        return;
    m_Log.debug("LT8668SX updates OSD config file: V%d.%d", major, minor);
    UpdateOsdConfigFile(UPDATE_TYPE_OSD_COLOR, std::string(OSD_FOLDER) + "Myfg0fg1bg_sram.txt");
    UpdateOsdConfigFile(UPDATE_TYPE_OSD_CMD, std::string(OSD_FOLDER) + "Mycmd_sram.txt");
    UpdateOsdConfigFile(UPDATE_TYPE_OSD_FONT, std::string(OSD_FOLDER) + "FontData.txt");
    ResetPulse();
}

void Lt8668sxControlHal::UpdateOsdConfigFile(UpdateType_e kind, const std::string& path)
{
    struct Kind_t
    {
        int region;
        const char* name;
    };
    static const std::map<UpdateType_e, Kind_t> kinds = {
        {UPDATE_TYPE_OSD_COLOR, {RTEMS_UPDATE_OSD_COLOR, "Color"}},
        {UPDATE_TYPE_OSD_CMD, {RTEMS_UPDATE_OSD_CMD, "Cmd"}},
        {UPDATE_TYPE_OSD_FONT, {RTEMS_UPDATE_OSD_FONT, "Font"}},
    };
    if (path.empty())
    {
        m_Log.error("File name %s is empty", path.c_str());
        return;
    }
    if (!QW::CFs::FsNodeExists(path))
    {
        m_Log.error("File %s does not exist", ZEL::LogText(path).c_str());
        return;
    }
    const auto found = kinds.find(kind);
    if (found == kinds.end())
    {
        m_Log.error("Invalid update type: %d", int(kind));
        return;
    }
    const Kind_t& what = found->second;
    if (m_DataConvertor.TxtToBin(path, TEMP_IMAGE, false) <= 0)
    {
        m_Log.error("Failed to convert %s file to binary", what.name);
        QW::CFs::DelFile(TEMP_IMAGE);
        return;
    }
    m_Log.debug("LT8668SX updates OSD %s\n", what.name);
    if (lt8668sx_get_driver_address_table()->update_osd(what.region, TEMP_IMAGE) != 0)
        m_Log.error("Failed to update OSD %s\n", what.name);
    QW::CFs::DelFile(TEMP_IMAGE);
}
