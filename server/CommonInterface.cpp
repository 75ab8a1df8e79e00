#include "CommonInterface.h"

#include "ProductConstants.h"

#include "CDirectory.h"
#include "CFile.h"
#include "CFs.h"
#include "CThread.h"
#include "Path.h"
#include "Process.h"
#include "Str.h"

#include "CDataEngine.h"

#include <log4cpp/Category.hh>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

const std::map<DisplayType_e, std::string> CommonInterface::m_DisplayTypeNames = {
    {DisplayType_e(2), "640x480P_5994"},    {DisplayType_e(3), "640x480P_6000"},
    {DisplayType_e(8), "720x480P_5994"},    {DisplayType_e(9), "720x480P_6000"},
    {DisplayType_e(11), "720x576P_5000"},   {DisplayType_e(16), "1280x720P_2398"},
    {DisplayType_e(17), "1280x720P_2400"},  {DisplayType_e(18), "1280x720P_2500"},
    {DisplayType_e(19), "1280x720P_2997"},  {DisplayType_e(20), "1280x720P_3000"},
    {DisplayType_e(21), "1280x720P_5000"},  {DisplayType_e(22), "1280x720P_5994"},
    {DisplayType_e(23), "1280x720P_6000"},  {DisplayType_e(35), "1920x1080P_2398"},
    {DisplayType_e(36), "1920x1080P_2400"}, {DisplayType_e(37), "1920x1080P_2500"},
    {DisplayType_e(38), "1920x1080P_2997"}, {DisplayType_e(39), "1920x1080P_3000"},
    {DisplayType_e(40), "1920x1080P_5000"}, {DisplayType_e(41), "1920x1080P_5994"},
    {DisplayType_e(42), "1920x1080P_6000"}, {DisplayType_e(47), "2560x1080P_5994"},
    {DisplayType_e(48), "2560x1080P_6000"}, {DisplayType_e(53), "3840x2160P_2398"},
    {DisplayType_e(54), "3840x2160P_2400"}, {DisplayType_e(55), "3840x2160P_2500"},
    {DisplayType_e(56), "3840x2160P_2997"}, {DisplayType_e(57), "3840x2160P_3000"},
    {DisplayType_e(58), "3840x2160P_5000"}, {DisplayType_e(59), "3840x2160P_5994"},
    {DisplayType_e(60), "3840x2160P_6000"}, {DisplayType_e(61), "4096x2160P_2398"},
    {DisplayType_e(62), "4096x2160P_2400"}, {DisplayType_e(63), "4096x2160P_2500"},
    {DisplayType_e(64), "4096x2160P_2997"}, {DisplayType_e(65), "4096x2160P_3000"},
    {DisplayType_e(66), "4096x2160P_5000"}, {DisplayType_e(67), "4096x2160P_5994"},
    {DisplayType_e(68), "4096x2160P_6000"},
};

const std::map<DisplayType_e, uint8_t> CommonInterface::m_DisplayTypeVics = {
    {DisplayType_e(2), 1},    {DisplayType_e(3), 1},    {DisplayType_e(8), 3},    {DisplayType_e(9), 3},
    {DisplayType_e(11), 18},  {DisplayType_e(16), 60},  {DisplayType_e(17), 60},  {DisplayType_e(18), 61},
    {DisplayType_e(19), 62},  {DisplayType_e(20), 62},  {DisplayType_e(21), 19},  {DisplayType_e(22), 4},
    {DisplayType_e(23), 4},   {DisplayType_e(35), 32},  {DisplayType_e(36), 32},  {DisplayType_e(37), 33},
    {DisplayType_e(38), 34},  {DisplayType_e(39), 34},  {DisplayType_e(40), 31},  {DisplayType_e(41), 16},
    {DisplayType_e(42), 16},  {DisplayType_e(47), 90},  {DisplayType_e(48), 90},  {DisplayType_e(53), 93},
    {DisplayType_e(54), 93},  {DisplayType_e(55), 94},  {DisplayType_e(56), 95},  {DisplayType_e(57), 95},
    {DisplayType_e(58), 96},  {DisplayType_e(59), 97},  {DisplayType_e(60), 97},  {DisplayType_e(61), 98},
    {DisplayType_e(62), 98},  {DisplayType_e(63), 99},  {DisplayType_e(64), 100}, {DisplayType_e(65), 100},
    {DisplayType_e(66), 101}, {DisplayType_e(67), 102}, {DisplayType_e(68), 102},
};

// Every row's mirror image is also a row, so the relation is symmetric.
const std::vector<std::pair<std::string, std::string>> CommonInterface::m_ProductIdMatchList = {
    {MODEL_KTRV4, MODEL_KTRV4},     {MODEL_KTRV4, PRODUCT_ID_LITE}, {PRODUCT_ID_LITE, PRODUCT_ID_LITE},
    {PRODUCT_ID_LITE, MODEL_KTRV4}, {MODEL_KTRV2, MODEL_KTRV2},     {MODEL_KTRV3_HDBT, MODEL_KTRV3_HDBT},
    {MODEL_KTRV2D, MODEL_KTRV2D},   {MODEL_KTRV2E, MODEL_KTRV2E},   {MODEL_KTRV4D, MODEL_KTRV4D},
    {MODEL_KTRV4E, MODEL_KTRV4E},
};

const std::vector<std::pair<std::string, std::string>> CommonInterface::m_BoardIdMatchList = {
    {BOARD_ID_KTRV4, MODEL_KTRV4},    {BOARD_ID_KTRV4, PRODUCT_ID_LITE},
    {BOARD_ID_KTRV4, MODEL_KTRV2},    {BOARD_ID_KTRV3_HDBT, MODEL_KTRV3_HDBT},
    {BOARD_ID_KTRV2DE, MODEL_KTRV2D}, {BOARD_ID_KTRV2DE, MODEL_KTRV2E},
    {BOARD_ID_KTRV4DE, MODEL_KTRV4D}, {BOARD_ID_KTRV4DE, MODEL_KTRV4E},
};

namespace
{
// The new link is made here first and then renamed over the old one.

// The image file of a unit mode, "" for modes without one.
std::string ImageOfMode(int64_t mode)
{
    if (mode == UNIT_MODE_DECODER)
    {
        return FPGA_RECEIVE_BITSTREAM;
    }
    if (mode == UNIT_MODE_ENCODER)
    {
        return FPGA_TRANSMIT_BITSTREAM;
    }
    return "";
}

// The boot-folder path of a mode's image, "" for modes without one.
std::string ImagePathOfMode(int64_t mode)
{
    const std::string image = ImageOfMode(mode);
    return image.empty() ? "" : CommonInterface::BOOT_FOLDER + image;
}

// The boot folder followed by the link's target text: only a relative link to an image of the
// folder gives that image's path.
std::string LinkedImagePath()
{
    return CommonInterface::BOOT_FOLDER + CommonInterface::GetSoftLinkFileName(CommonInterface::IMAGE_LINK);
}
}  // namespace

UnitMode_e CommonInterface::GetUnitMode(const ZEL::CDataEngine& engine, log4cpp::Category& log)
{
    const uint32_t mode = engine.GetVar(DB_AUTH_USER, "unitMode", ZEL::COid(".0")).Val().ToUInt32(0);
    if (mode == UNIT_MODE_NONE || mode == UNIT_MODE_INVALID)
    {
        log.error("%s(%u) invalid unit mode", __func__, __LINE__);
        return UNIT_MODE_NONE;
    }
    if (LinkedImagePath() != ImagePathOfMode(mode))
    {
        log.error("%s(%u) The unitMode is not match with system.bit", __func__, __LINE__);
        return UNIT_MODE_NONE;
    }
    return UnitMode_e(mode);
}

bool CommonInterface::SetUnitMode(const std::string& modeText, log4cpp::Category& log)
{
    int mode = 0;
    QW::Str::FromStr(modeText, mode);
    if (mode == UNIT_MODE_NONE || mode == UNIT_MODE_INVALID)
    {
        log.error("%s(%u) invalid unit mode", __func__, __LINE__);
        return false;
    }

    const std::string target = ImagePathOfMode(mode);
    if (LinkedImagePath() == target)
    {
        log.debug("%s(%u) The current and updated unit mode are the same, skip it", __func__, __LINE__);
        return true;
    }
    if (!QW::CFs::FsNodeExists(target))
    {
        log.error("%s(%u): The %s file is not exist.", __func__, __LINE__, target.c_str());
        return false;
    }

    // A relative link (the image name only), replaced in one step: the link is never missing,
    // and on any failure the old one stays as it was.
    const std::string image = ImageOfMode(mode);
    if (!QW::CFs::ReplaceLink(IMAGE_LINK, image))
    {
        log.error("%s(%u): cannot replace %s: %s", __func__, __LINE__, IMAGE_LINK, std::strerror(errno));
        return false;
    }
    QW::CThread::Sleep(500);
    return true;
}

std::string CommonInterface::GetSoftLinkFileName(const std::string& path)
{
    char buffer[1024];
    const ssize_t length = ::readlink(QW::Path::Resolve(path).c_str(), buffer, sizeof buffer);
    if (length < 0 || size_t(length) >= sizeof buffer)
    {
        return "";
    }
    return std::string(buffer, size_t(length));
}

bool CommonInterface::IsProductIdMatch(const std::string& first, const std::string& second)
{
    for (const auto& [listedFirst, listedSecond] : m_ProductIdMatchList)
    {
        if (listedFirst == first && listedSecond == second)
        {
            return true;
        }
    }
    return false;
}

bool CommonInterface::IsHardwareBoardIdMatch(const std::string& boardId, const std::string& productId)
{
    bool listed = false;
    for (const auto& [listedBoard, listedProduct] : m_BoardIdMatchList)
    {
        if (listedBoard == boardId)
        {
            if (listedProduct == productId)
            {
                return true;
            }
            listed = true;
        }
    }
    return !listed;
}

std::string CommonInterface::GetMacAddress(const ZEL::CDataEngine& engine, NetworkConnector_e connector)
{
    ZEL::CParam labels;
    labels.Append("networkadapterIndex");
    labels.Append("networkadapterMacAddress");
    const ZEL::CRet columns = engine.ReadColumns(DB_AUTH_USER, labels);
    const ZEL::CParam& indexes = columns.Val()["networkadapterIndex"];
    for (size_t row = 0; row < indexes.Length(); ++row)
    {
        const std::string instance = indexes.GetKey(row);
        if (uint64_t(indexes[instance].ToUInt32(0)) + 1 == connector)
        {
            const std::string mac = columns.Val()["networkadapterMacAddress"][instance].ToString("");
            return ReplaceString(mac, ":", "-");
        }
    }
    return "";
}

InputType_e CommonInterface::GetActiveInputType(const ZEL::CDataEngine& engine)
{
    const ZEL::COid instance(uint64_t(0));
    const int32_t active = engine.GetVar(DB_AUTH_USER, "inputSelectionActive", instance).Val().ToInt32(0);
    if (active == 1)
    {
        return InputType_e(engine.GetVar(DB_AUTH_USER, "inputselectionPrimary", instance).Val().ToUInt32(0));
    }
    if (active == 2)
    {
        return InputType_e(
            engine.GetVar(DB_AUTH_USER, "inputselectionSecondary", instance).Val().ToUInt32(0));
    }
    return INPUT_TYPE_NONE;
}

bool CommonInterface::SetQos(QosMode_e mode)
{
    return QW::Process::Run({"/etc/init.d/vcu_qos", QW::Str::ToStr(mode)}) == 0;
}

std::string CommonInterface::GetMmcblkPrefix()
{
    static const std::string fallback = "mmcblk0";
    std::ifstream cmdline(QW::Path::Resolve("/proc/cmdline"));
    std::string line;
    if (!cmdline || !std::getline(cmdline, line))
    {
        return fallback;
    }
    const size_t root = line.find("root=");
    if (root == std::string::npos)
    {
        return fallback;
    }
    const size_t valueStart = root + 5;
    const size_t valueEnd = line.find_first_of(" \n", valueStart);
    const std::string value =
        line.substr(valueStart, valueEnd == std::string::npos ? std::string::npos : valueEnd - valueStart);
    const size_t device = value.find("mmcblk");
    if (device == std::string::npos)
    {
        return fallback;
    }
    const size_t partition = value.find('p', device);
    return value.substr(device, partition == std::string::npos ? std::string::npos : partition - device);
}

std::string CommonInterface::ReplaceString(const std::string& text, const std::string& from,
                                           const std::string& to)
{
    std::string result = text;
    if (from.empty())
    {
        return result;
    }
    size_t position = result.find(from);
    while (position != std::string::npos)
    {
        result.replace(position, from.size(), to);
        position = result.find(from, position + to.size());
    }
    return result;
}

std::vector<std::string> CommonInterface::GetDirectoryName(const std::string& folder, const std::string& part)
{
    std::vector<std::string> names;
    QW::CDirectory directory;
    if (!directory.Open(folder))
    {
        return names;
    }
    for (std::string name = directory.GetNextEntry(); !name.empty(); name = directory.GetNextEntry())
    {
        if (name != "." && name != ".." && name.find(part) != std::string::npos)
        {
            names.push_back(name);
        }
    }
    return names;
}

std::string CommonInterface::ReadFile(const std::string& path)
{
    QW::CFile file(path, 0, 1, false);
    if (!file.IsValid())
    {
        return "";
    }
    std::string content(file.GetSize(), '\0');
    if (file.Read(content.data(), content.size()) != int64_t(content.size()))
    {
        return "";
    }
    return content;
}

bool CommonInterface::WriteFile(const std::string& path, const std::string& text)
{
    QW::CFile file(path, 5, 1, true);
    if (!file.IsValid())
    {
        return false;
    }
    const bool written = text.empty() || file.Write(text.data(), text.size()) == int64_t(text.size());
    return file.Flush() && written;
}

// ---- Format translations

std::string CommonInterface::GetDisplayTypeString(DisplayType_e type)
{
    auto name = m_DisplayTypeNames.find(type);
    return name != m_DisplayTypeNames.end() ? name->second : "display_type_unknown";
}

DisplayType_e CommonInterface::GetOutputFormat(DisplayType_e source, ModeAutoManual_e mode,
                                               DisplayType_e manual)
{
    return mode == MODE_AUTO ? source : manual;
}

VideoTimingStandard_e CommonInterface::GetOutputVideoTimingStd(VideoTimingStandard_e source,
                                                               ModeAutoManual_e mode)
{
    return mode == MODE_AUTO ? source : VIDEO_TIMING_STD_CTA861;
}

VideoChromaFormat_e CommonInterface::GetOutputChromaFormat(VideoChromaFormat_e source, VideoColorMode_e mode,
                                                           VideoChromaFormat_e manual)
{
    return mode == VIDEO_COLOR_MODE_FOLLOW ? source : manual;
}

VideoColorDepth_e CommonInterface::GetOutputColorDepth(VideoColorDepth_e source, VideoColorMode_e mode,
                                                       VideoColorDepth_e manual)
{
    return mode == VIDEO_COLOR_MODE_FOLLOW ? source : manual;
}

void CommonInterface::GetTranslateInputVideoChromaFormat(VideoChromaFormat_e chroma, VideoColorDepth_e depth,
                                                         VideoChromaFormat_e& outChroma,
                                                         VideoColorDepth_e& outDepth)
{
    // The depth limit compares signed.
    const VideoColorDepth_e limited = int32_t(depth) <= 1 ? depth : VIDEO_COLOR_DEPTH_10;
    if (chroma == VIDEO_CHROMA_YCBCR420)
    {
        outChroma = VIDEO_CHROMA_YCBCR422;
        outDepth = limited;
    }
    else if (chroma == VIDEO_CHROMA_YCBCR422)
    {
        outChroma = VIDEO_CHROMA_YCBCR422;
        outDepth = VIDEO_COLOR_DEPTH_12;
    }
    else
    {
        outChroma = chroma;
        outDepth = limited;
    }
}

uint8_t CommonInterface::GetTranslateVic(DisplayType_e type, VideoTimingStandard_e standard)
{
    if (standard != VIDEO_TIMING_STD_CTA861)
    {
        return 0;
    }
    auto vic = m_DisplayTypeVics.find(type);
    return vic != m_DisplayTypeVics.end() ? vic->second : 0;
}

NetworkConnector_e CommonInterface::GetTranslateIfaceName(const std::string& name)
{
    if (name == "eth1")
    {
        return NETWORK_CONNECTOR_ETH1;
    }
    if (name == "eth2")
    {
        return NETWORK_CONNECTOR_ETH2;
    }
    return NETWORK_CONNECTOR_ETH0;
}

std::string CommonInterface::GetTranslateNetworkName(NetworkConnector_e connector)
{
    if (connector == NETWORK_CONNECTOR_ETH1)
    {
        return "eth1";
    }
    if (connector == NETWORK_CONNECTOR_ETH2)
    {
        return "eth2";
    }
    return "eth0";
}

AudioChannelNumber_e CommonInterface::GetTranslateAudioChannelNumberLayout(AudioChannelLayout_e layout)
{
    if (layout == 0 || layout > 31)
    {
        return AudioChannelNumber_e(2);
    }
    if (layout <= 3)
    {
        return AudioChannelNumber_e(4);
    }
    if (layout <= 11)
    {
        return AudioChannelNumber_e(6);
    }
    return AudioChannelNumber_e(8);
}

AudioChannelNumber_e CommonInterface::GetTranslateAudioChannelNumber(AudioChannelLayout_e layout)
{
    // Channel count of the CTA-861 speaker allocations 1 to 31.
    static constexpr uint8_t kCounts[32] = {2, 3, 3, 4, 3, 4, 4, 5, 4, 5, 5, 6, 5, 6, 6, 7,
                                            6, 7, 7, 8, 4, 5, 5, 6, 5, 6, 6, 7, 6, 7, 7, 8};
    return AudioChannelNumber_e(layout <= 31 ? kCounts[layout] : 2);
}

AudioChannelLayout_e CommonInterface::GetTranslateAudioChannelLayout(AudioChannelNumber_e number)
{
    switch (uint32_t(number))
    {
        case 4:
            return AudioChannelLayout_e(3);
        case 6:
            return AudioChannelLayout_e(11);
        case 8:
            return AudioChannelLayout_e(19);
        default:
            return AudioChannelLayout_e(0);
    }
}
