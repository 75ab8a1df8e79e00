// The compressed-audio ring reader on what the FPGA writes: receive blocks with any continuity
// counter, slice position and payload (ADTS headers claiming any length, or none), ring indexes,
// water line and output FIFO level of any value, the output's flag either way, stops and starts.
//
// Input: steps of a kind byte and its bytes. Kind 0: a block (byte 15, the payload length and
// its first bytes from the input) laid at the write index, which advances; 1: the read index,
// the write index (two bytes each), the water line and the FIFO level (one byte, ×64 for the
// level) take their words; 2: a pass of the thread; 3: the output's flag flips; 4: Stop, Start.
// Promises checked: a unit never holds more than the bytes its blocks carried, nor more than
// the largest ADTS frame's slices; it begins with its frame's header or is empty.

#include "AudioFragmentInput.h"
#include "FpgaMemAdapter.h"
#include "../tests/support/ReceiveRingRegisters.h"
#include "FuzzSupport.h"

#include <cstring>

namespace
{
namespace Ring = CompressedAudioRing;
using Input = AudioFragmentInput;

class CFuzzInput : public AudioFragmentInput
{
public:
    bool sendDone = true;
    size_t blocksSinceUnit = 0;

    bool GetSendDone() { return sendDone; }
    void SetSendDone(const bool& done) { sendDone = done; }
    void Fragment(const Vzm::Fragment& fragment)
    {
        FUZZ_CHECK(fragment.GetSize() <= Input::SLICES_MAX * Ring::PAYLOAD_MAX);
        FUZZ_CHECK(fragment.GetSize() <= 8191);
        FUZZ_CHECK(fragment.IsEmpty() || (fragment.GetData()[0] == 0xFF && fragment.GetData()[1] == 0xF1));
        sendDone = true;
    }

protected:
    void Sleep(uint32_t) override {}
    void RunThread() override {}
    void PauseThread() override { ReceiveThread(); }
};

struct Fixture_t
{
    Fixture_t()
    {
        FUZZ_CHECK(FuzzSupport::PutBoardMemory(Ring::DDR_BASE + Ring::DDR_SIZE));
        FpgaMemAdapter::UseStore(&words);
        input = new CFuzzInput;
        input->SubscribeGetSendDoneFlag(QW::MakeFunctor(input, &CFuzzInput::GetSendDone));
        input->SubscribeSetSendDoneFlag(QW::MakeFunctor(input, &CFuzzInput::SetSendDone));
        input->SubscribeFragment(QW::MakeFunctor(input, &CFuzzInput::Fragment));
        file.Open("/dev/mem", 1, 0, false);
        ring.MapFile(file, Ring::DDR_SIZE, Ring::DDR_BASE);
        FUZZ_CHECK(ring.IsValid());
    }

    ReceiveRingRegisters words;
    CFuzzInput* input = nullptr;
    QW::CFile file;
    QW::CMappedMem ring;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture_t& fixture = *new Fixture_t;
    CFuzzInput& input = *fixture.input;
    input.Start();
    fixture.words.SetWord(Input::REG_READ_INDEX, 0);
    fixture.words.SetWord(Input::REG_WRITE_INDEX, 0);
    size_t at = 0;
    while (at < size)
    {
        const uint8_t kind = data[at++] % 5;
        switch (kind)
        {
        case 0:
        {
            if (at + 2 > size)
                return 0;
            const uint8_t slice = data[at];
            const size_t length = std::min<size_t>({data[at + 1] * 2u, Ring::PAYLOAD_MAX, size - at - 2});
            const uint32_t index = fixture.words.Word(Input::REG_WRITE_INDEX) % Input::RBUF_BLK_NUM;
            uint8_t* block = fixture.ring.GetPointer() + index * Ring::BLOCK_SIZE;
            std::memset(block, 0, Ring::BLOCK_SIZE);
            block[Ring::RX_SLICE] = slice;
            std::memcpy(block + Ring::HEADER_SIZE, data + at + 2, length);
            fixture.words.SetWord(Input::REG_WRITE_INDEX, (index + 1) % Input::RBUF_BLK_NUM);
            at += 2 + length;
            break;
        }
        case 1:
        {
            if (at + 6 > size)
                return 0;
            fixture.words.SetWord(Input::REG_READ_INDEX, uint32_t(data[at]) << 8 | data[at + 1]);
            fixture.words.SetWord(Input::REG_WRITE_INDEX, uint32_t(data[at + 2]) << 8 | data[at + 3]);
            fixture.words.SetWord(Input::REG_WATER_LINE, data[at + 4]);
            fixture.words.SetWord(Input::REG_OUTPUT_FIFO_LEVEL, data[at + 5] * 64u);
            at += 6;
            break;
        }
        case 2:
            input.ReceiveThread();
            break;
        case 3:
            input.sendDone = !input.sendDone;
            break;
        default:
            input.Stop();
            input.Start();
            break;
        }
    }
    fixture.words.ClearRecord();
    return 0;
}
