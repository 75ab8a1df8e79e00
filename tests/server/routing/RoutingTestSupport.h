#pragma once

// The routing controllers on the HDMI fixture's board (receiver model, recording FPGA window,
// manual clock), with the FPGA blocks they are handed and client transactions to drive them.

#include <memory>
#include <string>
#include <vector>

#include "../hdmi/HdmiTestSupport.h"
#include "COp.h"
#include "DanteAudioHal.h"
#include "IpFpgaHal.h"
#include "IpmxFpgaHal.h"
#include "St20227FpgaHal.h"
#include "VideoInputFpgaHal.h"

namespace RoutingTest
{
class CRoutingFixture : public HdmiTest::CHdmiFixture
{
protected:
    CRoutingFixture() : CHdmiFixture(false) {}

    // A client transaction of (label, instance, value) writes; what it causes runs.
    void Transact(const std::vector<std::vector<std::string>>& writes)
    {
        std::vector<ZEL::COp> ops;
        for (const auto& write : writes)
            ops.emplace_back(write[0], ZEL::COid(write[1]), ZEL::CParam(write[2]));
        ASSERT_TRUE(Engine().Transact("test", ops).Success());
        RunDue();
    }

    IpFpgaHal m_IpFpga{m_Mem};
    St20227FpgaHal m_St20227Fpga{m_Mem};
    DanteAudioHal m_DanteAudio{m_Mem};
    VideoInputFpgaHal m_VideoInputFpga{m_Mem};
    IpmxFpgaHal m_IpmxFpga{m_Mem};
};
}  // namespace RoutingTest
