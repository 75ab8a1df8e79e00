#pragma once

#include <log4cpp/Category.hh>

#include "CFunctor.h"
#include "Hdr10Meta_t.h"
#include "StandInJournal.h"
#include "VideoDecoder.h"

namespace ZEL
{
class CZelServer;
}

// Stand-in of the H.264/HEVC decoder service: it records its enable state, takes every other
// setting and commit, decodes nothing (its status is always "not decoding"), offers its HDR10 and
// private-control delegates and journals its life and the stream stops it is told of
// (StandInJournal).
class AvcHevcDecoder : public VideoDecoder
{
public:
    explicit AvcHevcDecoder(ZEL::CZelServer& server);
    ~AvcHevcDecoder() override;

    void Stop() override {}
    void SetState(bool state) override { m_State = state; }
    bool GetState() override { return m_State; }
    void SetNativeChromaFormat(VideoChromaFormat_e) override {}
    void SetNativeColorDepth(VideoColorDepth_e) override {}
    void SetColorMode(VideoColorMode_e) override {}
    void SetChromaFormat(VideoChromaFormat_e) override {}
    void SetColorDepth(VideoColorDepth_e) override {}
    void SetNativeFormat(DisplayType_e) override {}
    void SetNativeTimingStd(VideoTimingStandard_e) override {}
    void SetFormatMode(ModeAutoManual_e) override {}
    void SetManualFormat(DisplayType_e) override {}
    void GetStatus(Status_t& status) override;
    void CommitConfig() override {}
    void ResetDecoder() override {}

    // Told the HDR10 metadata found in the stream.
    void SubscribeHdr10Meta(const QW::CFunctor<void(const Hdr10Meta_t&)>& functor);
    void UnsubscribeHdr10Meta(const QW::CFunctor<void(const Hdr10Meta_t&)>& functor);
    // Told when the stream's private control is to be sent.
    void SubscribeSendPrivateCtl(const QW::CFunctor<void()>& functor);
    void UnsubscribeSendPrivateCtl(const QW::CFunctor<void()>& functor);
    // The IP stream has stopped.
    void ReceiveStreamStopped();

private:
    log4cpp::Category& m_Log;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    bool m_State = false;
    JournaledDelegate<void(const Hdr10Meta_t&)> m_Hdr10Meta;
    JournaledDelegate<void()> m_SendPrivateCtl;
};
