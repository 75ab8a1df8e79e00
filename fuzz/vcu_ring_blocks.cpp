// The receive ring's reader on the blocks the FPGA writes from received RTP packets: each block's
// 16-byte header (time stamps, payload size, end-of-stream and marker bits, payload type,
// continuity counter, cut) and its payload, read by VcuDecoderInput::ReadBlock with the NAL unit
// reassembly, the codec announcements and the frame timing. The read thread stays parked: the
// clock is the manual one and never moves.
//
// Input: eight bytes of settings (reassembly, local time stamps, log period, delay target and
// tolerance, frame-duration tolerance, the first block's index), then the blocks, 1024 bytes
// each. Promises checked: nothing published is longer than the reassembly buffer, and every raw
// fragment is the header and at most 1008 payload bytes.

#include "FpgaMemAdapter.h"
#include "FuzzSupport.h"
#include "VcuDecoderInput.h"

#include "Clock.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace
{
// The FPGA's registers as plain words.
class CWords : public IMemAdapter
{
public:
    using IMemAdapter::Read;
    using IMemAdapter::Write;
    uint32_t Read(uint32_t offset) override
    {
        std::lock_guard lock(m_Mutex);
        const auto found = m_Words.find(offset);
        return found == m_Words.end() ? 0 : found->second;
    }
    void Write(uint32_t offset, uint32_t value) override
    {
        std::lock_guard lock(m_Mutex);
        m_Words[offset] = value;
    }
    bool IsValid() const override { return true; }

private:
    std::mutex m_Mutex;
    std::map<uint32_t, uint32_t> m_Words;
};

struct Fixture_t
{
    Fixture_t()
    {
        FuzzSupport::QuietLogs();
        QW::Clock::UseManual();
        FpgaMemAdapter::UseStore(&words);
        input = new VcuDecoderInput;
        FUZZ_CHECK(QW::Clock::WaitForTimedWaiters(1));
        input->SubscribeFragment(VcuDecoderInput::FragmentFunctor_t::FromCallable(
            [](const Vzm::Fragment& f) { FUZZ_CHECK(f.GetSize() <= VcuDecoderInput::NALU_BUF_MAX_SIZE); }));
        input->SubscribeRawFragment(VcuDecoderInput::FragmentFunctor_t::FromCallable(
            [](const Vzm::Fragment& f)
            {
                FUZZ_CHECK(f.GetSize() >= VcuDecoderInput::RBUF_BLK_HEAD_SIZE);
                FUZZ_CHECK(f.GetSize() <= VcuDecoderInput::RBUF_BLK_SIZE);
            }));
        input->SubscribeStreamCodec(VcuDecoderInput::CodecFunctor_t::FromCallable(
            [](const HcCodec_e& codec) { FUZZ_CHECK(codec <= HC_CODEC_H265); }));
    }

    CWords words;
    std::vector<uint8_t> ring = std::vector<uint8_t>(VcuRingMemory::DDR_SIZE);
    VcuRingMemory::CScopedMemory route{ring.data()};
    VcuDecoderInput* input = nullptr;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture_t& fixture = *new Fixture_t;
    if (size < 8)
        return 0;
    VcuDecodeInputConfig_t config;
    config.assembleNalu = data[0] & 1;
    config.inputLogLocalTimestampEnable = (data[0] & 2) ? 1 : 2;
    config.inputLogFreq = data[1] % 8;
    config.inputLogDelayTarget = uint32_t(data[2]) * 1000;
    config.inputLogDelayTolerance = uint32_t(data[3]) * 1000;
    config.inputLogFrameDurationMaxTolerance = uint32_t(data[4]) * 100;
    fixture.words.Write(0x90AA0, uint32_t(data[5]) << 8);  // the FPGA's 90 kHz time
    uint32_t index = (uint32_t(data[6]) << 8 | data[7]) % VcuDecoderInput::RBUF_BLK_NUM;
    data += 8;
    size -= 8;

    fixture.input->Configure(config);
    fixture.input->Start();
    for (size_t at = 0; at < size; at += VcuDecoderInput::RBUF_BLK_SIZE)
    {
        uint8_t* block = fixture.ring.data() + size_t(index) * VcuDecoderInput::RBUF_BLK_SIZE;
        const size_t length = std::min<size_t>(VcuDecoderInput::RBUF_BLK_SIZE, size - at);
        std::memset(block, 0, VcuDecoderInput::RBUF_BLK_SIZE);
        std::memcpy(block, data + at, length);
        fixture.input->ReadBlock(index);
        index = (index + 1) % VcuDecoderInput::RBUF_BLK_NUM;
    }
    return 0;
}
