#pragma once

#include <cstdint>

#include <log4cpp/Category.hh>

namespace ZEL
{
class CZelServer;
}

// Stand-in of the SDP intake: keeps its argument and journals its life and the settings it is
// asked to apply again (StandInJournal); the SDP uploads come later.
class SdpInputController
{
public:
    explicit SdpInputController(ZEL::CZelServer& server);
    ~SdpInputController();
    SdpInputController(const SdpInputController&) = delete;
    SdpInputController& operator=(const SdpInputController&) = delete;

    // What RTCP reception found: whether audio RTCP arrives and for which group index, then the same
    // for video.
    void UpdateSdpSettings(bool audioValid, uint32_t audioIndex, bool videoValid, uint32_t videoIndex);

private:
    log4cpp::Category& m_Log;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
};
