#pragma once

#include "FormatTypes.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace log4cpp
{
class Category;
}
namespace ZEL
{
class CDataEngine;
}

// Static operations most components share: the unit mode and its FPGA image link, product and
// board compatibility, a few data-model reads, small file utilities and the format translations.
// No state beyond fixed tables; every call reads the data model or the file system afresh.
class CommonInterface
{
public:
    CommonInterface() = delete;

    // Boot folder of the FPGA images and the link that names the one the unit boots with.
    static constexpr char BOOT_FOLDER[] = "/rfs/active/boot/";
    static constexpr char IMAGE_LINK[] = "/rfs/active/boot/system.bit";

    // ---- Unit mode and files

    // The unit mode of the data model when the image link agrees with it, else 0 (logged).
    static UnitMode_e GetUnitMode(const ZEL::CDataEngine& engine, log4cpp::Category& log);
    // Points the image link at the mode's image. The link is replaced in one step (a new relative
    // link under a temporary name, renamed over the old one), so it is never missing; every failed
    // step answers false and leaves the old link. True also when nothing had to change.
    static bool SetUnitMode(const std::string& mode, log4cpp::Category& log);
    // The target text of a symbolic link as stored (relative or absolute), "" on failure.
    static std::string GetSoftLinkFileName(const std::string& path);

    static bool IsProductIdMatch(const std::string& first, const std::string& second);
    // True when the board id is not listed at all, or listed with this product id.
    static bool IsHardwareBoardIdMatch(const std::string& boardId, const std::string& productId);

    // MAC address of the connector's adapter with "-" separators, "" when none.
    static std::string GetMacAddress(const ZEL::CDataEngine& engine, NetworkConnector_e connector);
    // Input type of the active input (primary or secondary), 0 when none.
    static InputType_e GetActiveInputType(const ZEL::CDataEngine& engine);
    // Runs the video memory QoS script; true when it exits with status 0.
    static bool SetQos(QosMode_e mode);
    // eMMC device prefix of the root file system ("mmcblk0" when it cannot be told).
    static std::string GetMmcblkPrefix();

    // Every occurrence of `from` replaced, left to right; inserted text is never searched again.
    // An empty `from` leaves the text unchanged.
    static std::string ReplaceString(const std::string& text, const std::string& from, const std::string& to);
    // Entry names of a folder that contain `part` (all with ""), in the order read.
    static std::vector<std::string> GetDirectoryName(const std::string& folder, const std::string& part);
    // The whole file as text, "" when it cannot be read completely.
    static std::string ReadFile(const std::string& path);
    // Creates or truncates the file with the text; true when all of it was written and flushed.
    static bool WriteFile(const std::string& path, const std::string& text);

    // ---- Format translations (never fail; a value outside a list gives a fixed fallback)

    static std::string GetDisplayTypeString(DisplayType_e type);
    static DisplayType_e GetOutputFormat(DisplayType_e source, ModeAutoManual_e mode, DisplayType_e manual);
    static VideoTimingStandard_e GetOutputVideoTimingStd(VideoTimingStandard_e source, ModeAutoManual_e mode);
    static VideoChromaFormat_e GetOutputChromaFormat(VideoChromaFormat_e source, VideoColorMode_e mode,
                                                     VideoChromaFormat_e manual);
    static VideoColorDepth_e GetOutputColorDepth(VideoColorDepth_e source, VideoColorMode_e mode,
                                                 VideoColorDepth_e manual);
    // The chroma format and depth the encode path is given for an input format: never 4:2:0,
    // 12-bit only with 4:2:2, otherwise at most 10-bit.
    static void GetTranslateInputVideoChromaFormat(VideoChromaFormat_e chroma, VideoColorDepth_e depth,
                                                   VideoChromaFormat_e& outChroma,
                                                   VideoColorDepth_e& outDepth);
    static uint8_t GetTranslateVic(DisplayType_e type, VideoTimingStandard_e standard);
    static NetworkConnector_e GetTranslateIfaceName(const std::string& name);
    static std::string GetTranslateNetworkName(NetworkConnector_e connector);
    static AudioChannelNumber_e GetTranslateAudioChannelNumberLayout(AudioChannelLayout_e layout);
    static AudioChannelNumber_e GetTranslateAudioChannelNumber(AudioChannelLayout_e layout);
    static AudioChannelLayout_e GetTranslateAudioChannelLayout(AudioChannelNumber_e number);

private:
    static const std::map<DisplayType_e, std::string> m_DisplayTypeNames;
    static const std::map<DisplayType_e, uint8_t> m_DisplayTypeVics;
    static const std::vector<std::pair<std::string, std::string>> m_ProductIdMatchList;
    // (board id, product id)
    static const std::vector<std::pair<std::string, std::string>> m_BoardIdMatchList;
};
