// PTP messages as they arrive on UDP ports 319 and 320 from anyone on the network: PtpStack's
// message reader, and the port that takes what it read (foreign masters, best-master choice,
// Sync, Follow_Up and Delay_Resp timing, the Delay_Req it then owes).
//
// Input: messages separated by the usual separator line; each begins with one octet that says how
// far both clocks move on (in steps of 1/16 s) before it arrives.

#include "FuzzSupport.h"
#include "PtpMessage.h"
#include "PtpPort.h"

#include <array>

namespace
{
constexpr uint64_t STEP_NS = 62500000;
constexpr uint8_t MAC[6] = {0x02, 0x4b, 0x56, 0x00, 0x01, 0x00};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parts = FuzzSupport::Parts(data, size, 64);
    PtpStack::PtpPort port;
    port.SetSource(MAC, 0xC0000201);
    uint64_t nowNs = 1000 * STEP_NS;
    int64_t localNs = 1767000000LL * PtpStack::NS_PER_S;
    port.Start(nowNs);
    PtpStack::PtpPort::Reports_t reports;
    std::array<uint8_t, 512> frame{};  // room for a Delay_Req frame
    for (const std::string& part : parts)
    {
        if (part.empty())
        {
            continue;
        }
        const uint64_t step = static_cast<uint8_t>(part[0]) * STEP_NS;
        nowNs += step;
        localNs += static_cast<int64_t>(step);
        const auto* bytes = reinterpret_cast<const uint8_t*>(part.data()) + 1;
        const size_t length = part.size() - 1;

        PtpStack::Message_t message;
        const PtpStack::Parse_e parsed = PtpStack::ParseMessage(bytes, length, message);
        FUZZ_CHECK(PtpStack::ParseText(parsed) != nullptr);
        if (parsed != PtpStack::Parse_e::OK)
        {
            continue;
        }
        FUZZ_CHECK(message.header.messageLength >= PtpStack::HEADER_LENGTH && message.header.messageLength <= length);
        FUZZ_CHECK(message.header.versionPtp == PtpStack::PTP_VERSION);
        FUZZ_CHECK(message.timestamp.nanoseconds < PtpStack::NS_PER_S);

        port.Expire(nowNs, reports);
        port.Handle(message, 0xC0000202, localNs, nowNs, reports);
        FUZZ_CHECK(port.MasterCount() <= PtpStack::PtpPort::MAX_FOREIGN_MASTERS);
        if (port.DelayReqDue())
        {
            const size_t n = port.TakeDelayReq(frame.data(), frame.size(), localNs, nowNs);
            FUZZ_CHECK(n > 0 && n <= frame.size());
        }
        if (port.HasOffset())
        {
            port.Offset();
        }
        if (port.HasDelay())
        {
            port.MeanPathDelay();
        }
        port.NextExpiryNs();
        reports.clear();
    }
    port.Stop(&reports);
    return 0;
}
