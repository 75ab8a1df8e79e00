#pragma once

#include <cstdint>
#include <string>

#include <log4cpp/Category.hh>

#include "COid.h"
#include "CSlice.h"

class Lt8668sxControlHal;
class Lt9611uxcControlHal;

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the EDID controller: keeps its arguments and journals its life and the EDIDs it is
// asked to apply (StandInJournal); the EDID stores come later.
class EdidController
{
public:
    EdidController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                   Lt8668sxControlHal& lt8668sxControlHal, Lt9611uxcControlHal& lt9611uxcControlHal);
    ~EdidController();
    EdidController(const EdidController&) = delete;
    EdidController& operator=(const EdidController&) = delete;

    // The EDID file named (a reference text) for the HDMI receiver. No result.
    void ApplyEdid(const std::string& edid);

    // What the list of stored EDIDs shows of one EDID; "--" marks an item the data lacks.
    struct EdidInfo_t
    {
        std::string manufacturerName;
        std::string productCode;
        std::string videoFormat;
        std::string audioInfo;
        std::string productName;
        std::string hdrSupport;
    };

    // The audio format code of a short audio descriptor.
    enum AudioFormatDescriptor_e : uint8_t
    {
        AUDIO_FORMAT_LPCM = 1,
        AUDIO_FORMAT_AC3 = 2,
        AUDIO_FORMAT_MPEG1 = 3,
        AUDIO_FORMAT_MP3 = 4,
        AUDIO_FORMAT_MPEG2 = 5,
        AUDIO_FORMAT_AAC = 6,
        AUDIO_FORMAT_DTS = 7,
        AUDIO_FORMAT_ATRAC = 8,
        AUDIO_FORMAT_ONE_BIT_AUDIO = 9,
        AUDIO_FORMAT_EAC3 = 10,
        AUDIO_FORMAT_DTS_HD = 11,
        AUDIO_FORMAT_MAT = 12,
        AUDIO_FORMAT_DST = 13,
        AUDIO_FORMAT_WMA_PRO = 14,
    };

    // Reading an EDID (a 128-byte base block, or it and one CTA extension block). Parsing never
    // fails and never reads past the data: a missing item reads "--" (HDR support "Non-HDR").
    using Bytes_t = QW::CSlice<uint8_t>;
    static EdidInfo_t GetInfoFromEdid(const Bytes_t& edid);
    static std::string GetManufacturerName(const Bytes_t& edid);
    static std::string GetProductCode(const Bytes_t& edid);
    static std::string GetProductName(const Bytes_t& edid);
    static std::string GetNativeFormat(const Bytes_t& edid);
    static std::string GetAudioInfo(const Bytes_t& edid);
    static std::string GetHdrSupport(const Bytes_t& edid);
    // Whether a store file is an EDID file: its name ends in ".bin" after something or nothing.
    static bool IsFileExtensionBin(const std::string& name);

private:
    log4cpp::Category& m_Log;
    ZEL::COid m_Inst;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    [[maybe_unused]] Lt8668sxControlHal& m_Lt8668sxControlHal;
    [[maybe_unused]] Lt9611uxcControlHal& m_Lt9611uxcControlHal;
};
