#pragma once

// The routing controllers on the HDMI fixture's board (receiver model, recording FPGA window,
// manual clock, a strict data model), with the FPGA blocks they are handed and client
// transactions to drive them.

#include <memory>
#include <string>
#include <vector>

#include "../BoardFiles.h"
#include "../hdmi/HdmiTestSupport.h"
#include "COp.h"
#include "DanteAudioHal.h"
#include "DiscoverFeatures.h"
#include "IpFpgaHal.h"
#include "IpmxFpgaHal.h"
#include "St20227FpgaHal.h"
#include "VideoInputFpgaHal.h"

namespace RoutingTest
{
class CRoutingFixture : public HdmiTest::CHdmiFixture
{
protected:
    // Every label the controllers write or a test sets must be declared.
    CRoutingFixture() : CHdmiFixture(false) { Engine().SetStrict(true); }

    // The unit's features: the IP groups it has (each feature of the table named, so the list
    // replaces what an earlier test left in the process's table).
    void Features(bool jpegXs, bool avcHevc)
    {
        std::string list;
        for (unsigned feature = 0; feature < DiscoverFeatures::FEATURE_COUNT; ++feature)
        {
            const bool supported = (feature == DiscoverFeatures::FEATURE_JPEGXS_IPMX && jpegXs) ||
                                   (feature == DiscoverFeatures::FEATURE_AVC_HEVC && avcHevc);
            list += std::string(list.empty() ? "" : ", ") + "\"F" + std::to_string(feature) +
                    "\": {\"Feature_e\": " + std::to_string(feature) + ", \"SupportState\": \"" +
                    (supported ? "Supported" : "Unsupported") + "\"}";
        }
        ASSERT_TRUE(BoardFiles::Put(DiscoverFeatures::FEATURES_FILE, "{\"BaseFeatures\": {" + list + "}}"));
        DiscoverFeatures::Instance().Init();
    }

    // A client transaction of (label, instance, value) writes; what it causes runs.
    void Transact(const std::vector<std::vector<std::string>>& writes)
    {
        std::vector<ZEL::COp> ops;
        for (const auto& write : writes)
            ops.emplace_back(write[0], ZEL::COid(write[1]), ZEL::CParam(write[2]));
        // What the transaction's events make the IP inputs do may wait on the clock (IGMP).
        const bool done = TestSupport::RunOnManualClock(
            [&]
            {
                const bool success = Engine().Transact("test", ops).Success();
                Engine().WaitForEvents();
                return success;
            });
        ASSERT_TRUE(done);
        RunDue();
    }

    IpFpgaHal m_IpFpga{m_Mem};
    St20227FpgaHal m_St20227Fpga{m_Mem};
    DanteAudioHal m_DanteAudio{m_Mem};
    VideoInputFpgaHal m_VideoInputFpga{m_Mem};
    IpmxFpgaHal m_IpmxFpga{m_Mem};
};
}  // namespace RoutingTest
