// The receiver's reading of the RTCP media-info reports that senders put on the wire and the FPGA
// hands over word by word: the validation and decoding into a group's receive record, and the
// reading of any word array into a packet record.
//
// Input: one octet choosing the index (0, 1 or another) and the stream type, then the packet's
// bytes, each four of them one word most significant byte first.

#include "FuzzServer.h"
#include "IpmxFpgaHal.h"
#include "RecordingMemAdapter.h"
#include "RtcpController.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
struct CUnit
{
    CUnit() { controller = std::make_unique<RtcpController>(server.Get(), schedule, hal); }

    FuzzSupport::CServer server{"rtcp_packet"};
    RecordingMemAdapter store;
    IpmxFpgaHal hal{store};
    QW::CSchedule schedule;
    std::unique_ptr<RtcpController> controller;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CUnit& unit = *new CUnit;  // never destroyed, as in api_session
    if (size == 0)
    {
        return 0;
    }
    const uint8_t index = data[0] & 3;
    const auto type = IpmxCommon::IpmxType_e(data[0] >> 2 & 7);
    QW::CSlice<uint32_t> words((size - 1) / 4);
    for (size_t i = 0; i < words.Length(); ++i)
    {
        const uint8_t* b = data + 1 + 4 * i;
        words[i] = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    }

    const RtcpController::RtcpParam_t param = RtcpController::GetTranslateBufferToParam(index, type, words);
    FUZZ_CHECK(param.audio.channelOrderCount <= RtcpController::CHANNEL_ORDER_WORDS);
    FUZZ_CHECK(param.audio.channelOrder.Length() == param.audio.channelOrderCount);
    // A whole video packet reads back into the same words.
    if (type == IpmxCommon::IPMX_TYPE_VIDEO && words.Length() == RtcpController::VIDEO_WORDS)
    {
        const QW::CSlice<uint32_t> again = RtcpController::GetTranslateParamToBuffer(index, type, param);
        FUZZ_CHECK(std::equal(again.begin(), again.end(), words.begin(), words.end()));
    }

    unit.controller->ParsePacket(index, type, words);
    for (const uint8_t group : {0, 1})
    {
        const RtcpController::RcvParam_t rcv = unit.controller->GetRcvParam(group);
        FUZZ_CHECK(rcv.chromaFormat <= VIDEO_CHROMA_YCBCR444);
        FUZZ_CHECK(rcv.colorDepth <= VIDEO_COLOR_DEPTH_12);
        FUZZ_CHECK(rcv.displayType <= DISPLAY_TYPE_MAX);
        const uint32_t colorimetry = rcv.colorimetry;
        FUZZ_CHECK(colorimetry == 0 || colorimetry == 1 || colorimetry == 2 || colorimetry == 3 || colorimetry == 10 ||
                   colorimetry == 13);
        FUZZ_CHECK(rcv.sampleRate >= AUDIO_SAMPLE_RATE_32000 && rcv.sampleRate <= AUDIO_SAMPLE_RATE_192000);
        FUZZ_CHECK(rcv.bitDepth <= AUDIO_BIT_DEPTH_24);
        FUZZ_CHECK(rcv.channelCount <= 255);
        FUZZ_CHECK(rcv.codecType <= AUDIO_CODEC_TYPE_COMPRESSED);
        FUZZ_CHECK(rcv.profile <= 5);
        FUZZ_CHECK(rcv.hdcp <= 7);
    }
    return 0;
}
