#pragma once

#include <log4cpp/Category.hh>

#include "COid.h"
#include "Hdr10Meta_t.h"
#include "VideoEncoder.h"

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the H.264/HEVC encoder service of one AV group instance: it takes every setting and
// commit and codes nothing, so its status is always "not encoding"; it journals its life and its
// GOP restarts (StandInJournal).
class AvcHevcEncoder : public VideoEncoder
{
public:
    AvcHevcEncoder(ZEL::CZelServer& server, QW::CSchedule& schedule, const ZEL::COid& inst);
    ~AvcHevcEncoder() override;

    void SetState(bool) override {}
    void SetCodec(VideoCodec_e) override {}
    void SetInputChromaFormat(VideoChromaFormat_e) override {}
    void SetInputColorDepth(VideoColorDepth_e) override {}
    void SetColorMode(VideoColorMode_e) override {}
    void SetChromaFormat(VideoChromaFormat_e) override {}
    void SetColorDepth(VideoColorDepth_e) override {}
    void SetBitrateMode(VideoBitrateMode_e) override {}
    void SetProfileMode(VideoProfileMode_e) override {}
    void SetBitsPerPixel(VideoBpp_e) override {}
    void SetBitrate(int) override {}
    void SetInputFormat(DisplayType_e) override {}
    void SetInputTimingStd(VideoTimingStandard_e) override {}
    void SetInputColorimetery(Colorimetry_e) override {}
    void SetFormatMode(ModeAutoManual_e) override {}
    void SetManualFormat(DisplayType_e) override {}
    void GetStatus(Status_t& status) override;
    void CommitConfig() override {}

    // The HDR10 metadata of the input, for the coded stream's SEI.
    void ReceiveHdr10Meta(const Hdr10Meta_t& meta);
    // The next picture starts a new group of pictures.
    void RestartGop();

private:
    log4cpp::Category& m_Log;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    ZEL::COid m_Inst;
    Hdr10Meta_t m_Hdr10Meta;
};
