// The compressed-audio ring writer on what it takes from outside its own code: the write offset
// that the FPGA's register holds, the capture records the PCM capture reads from the FPGA, and
// access units of any codec number, size, rate and time stamp.
//
// Input: steps of nine bytes: a kind, then eight bytes. Kind 0: a capture record (pts in units of
// 90000, one word); 1: the write offset register takes the word; 2: an access unit (codec
// number, size up to 4 KiB, rate index, pts in units of 90000 or none); 3: Stop; 4: Start.
// Promises checked: every offset the writer leaves is a slot of the ring, a unit takes the slots
// its payload needs, and each block's flags name its place among them.

#include "AudioFragmentOutput.h"
#include "FpgaMemAdapter.h"
#include "FuzzSupport.h"
#include "RecordingMemAdapter.h"

#include <cstring>

namespace
{
namespace Ring = CompressedAudioRing;

struct Fixture_t
{
    Fixture_t()
    {
        FUZZ_CHECK(FuzzSupport::PutBoardMemory(Ring::DDR_BASE + Ring::DDR_SIZE));
        FpgaMemAdapter::UseStore(&words);
        output = new AudioFragmentOutput;
        file.Open("/dev/mem", 1, 0, false);
        ring.MapFile(file, Ring::DDR_SIZE, Ring::DDR_BASE);
        FUZZ_CHECK(ring.IsValid());
    }

    RecordingMemAdapter words;
    AudioFragmentOutput* output = nullptr;
    QW::CFile file;
    QW::CMappedMem ring;
};

uint32_t Word(const uint8_t* at)
{
    uint32_t value = 0;
    std::memcpy(&value, at, 4);
    return value;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture_t& fixture = *new Fixture_t;
    static const uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                      16000, 12000, 11025, 8000,  7350,  0,     1,     192000};
    fixture.output->Start();
    bool running = true;
    for (size_t at = 0; at + 9 <= size; at += 9)
    {
        const uint8_t* step = data + at + 1;
        switch (data[at] % 5)
        {
        case 0:
            fixture.output->ReceiveTimestamp((step[0] % 8) * 90000ul, Word(step + 4), step[1], step[2]);
            break;
        case 1:
            fixture.words.SetWord(Ring::REG_WRITE_OFFSET, Word(step));
            break;
        case 2:
        {
            Vzm::AudioCodecInfo_t info;
            info.codec = Vzm::AudioCodecInfo_t::Codec_e(step[0] % 16);
            info.sampleRate = kRates[step[1] % 16];
            const size_t length = (size_t(step[2]) << 8 | step[3]) % 4096;
            const Vzm::Pcr pts = step[4] & 0x80 ? Vzm::Pcr() : Vzm::Pcr((step[4] % 8) * 90000ul);
            QW::CSlice<uint8_t> bytes(length);
            for (size_t i = 0; i < length; ++i)
                bytes[i] = uint8_t(i ^ step[5]);
            const uint32_t before = fixture.words.Word(Ring::REG_WRITE_OFFSET);
            const uint32_t first = before & (Ring::DDR_SIZE - 1) & ~(Ring::BLOCK_SIZE - 1);
            fixture.output->ReceiveAccessUnit(Vzm::AudioAccessUnit(Vzm::AccessUnit(bytes, pts), info));
            const uint32_t after = fixture.words.Word(Ring::REG_WRITE_OFFSET);
            if (!running)
            {
                FUZZ_CHECK(after == before);
                break;
            }
            FUZZ_CHECK(after % Ring::BLOCK_SIZE == 0 && after < Ring::DDR_SIZE);
            const size_t payload = fixture.output->ConstructAudioPacket(Vzm::AudioAccessUnit(Vzm::AccessUnit(bytes, pts), info)).Length();
            const size_t blocks = Ring::BlockCount(payload);
            FUZZ_CHECK(after == (first + blocks * Ring::BLOCK_SIZE) % Ring::DDR_SIZE);
            for (size_t k = 0; k < blocks; ++k)
            {
                const uint8_t* block = fixture.ring.GetPointer() + (first + k * Ring::BLOCK_SIZE) % Ring::DDR_SIZE;
                const uint8_t position = blocks == 1 ? 0 : k == 0 ? 1 : k + 1 == blocks ? 3 : 2;
                FUZZ_CHECK(block[0] == Ring::TransmitFlags(Ring::SlicePosition_e(position)));
                FUZZ_CHECK(block[Ring::TX_SLICE_INDEX] == uint8_t(k));
            }
            break;
        }
        case 3:
            fixture.output->Stop();
            running = false;
            break;
        default:
            fixture.output->Start();
            running = true;
            break;
        }
    }
    return 0;
}
