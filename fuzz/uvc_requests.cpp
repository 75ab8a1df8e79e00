// What the UVC camera function reads from outside: the camera's VideoStreaming descriptors
// (UvcParse, alone and inside a configuration) and the computer's class requests with their data
// stages (UvcEvents, over modelled V4L2 nodes). The input is the descriptors, then the requests:
// each an 8-byte setup packet, a length byte and that many data bytes (at most 60).

#include <endian.h>

#include <algorithm>
#include <cstring>

#include "FakeV4l2.h"
#include "FuzzSupport.h"
#include "UvcCreater.h"
#include "UvcEvents.h"
#include "UvcParse.h"
#include "V4l2Io.h"

namespace
{
constexpr size_t SETUP_SIZE = 8;

// The formats as the function reads them back: what the gadget was given of the camera.
UvcFunctionParam_t ParamOf(const std::vector<UvcParse::FormatDesc_t>& formats)
{
    UvcFunctionParam_t param;
    param.streamingInterface = 1;
    for (const UvcParse::FormatDesc_t& format : formats)
    {
        UvcStreamFormatInfo_t info{format.bFormatIndex, V4L2_PIX_FMT_MJPEG, {}};
        for (const UvcParse::FrameDesc_t& frame : format.frames)
            info.frames.push_back({frame.bFrameIndex, frame.wWidth, frame.wHeight, frame.intervals});
        param.formats.push_back(std::move(info));
    }
    return param;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::QuietLogs();
    const auto parts = FuzzSupport::Parts(data, size, 2);
    const std::string descriptorText = parts.empty() ? std::string() : parts[0];
    // An exactly sized copy, so a read past the end is seen.
    const std::vector<uint8_t> descriptors(descriptorText.begin(), descriptorText.end());
    const std::vector<UvcParse::FormatDesc_t> formats =
        UvcParse::ParseStreaming(descriptors.empty() ? nullptr : descriptors.data(), descriptors.size());
    FUZZ_CHECK(formats.size() <= descriptors.size() / 11);
    for (const UvcParse::FormatDesc_t& format : formats)
        for (const UvcParse::FrameDesc_t& frame : format.frames)
            FUZZ_CHECK(frame.bFrameIntervalType == 0 ? frame.intervals.empty()
                                                     : frame.intervals.size() == frame.bFrameIntervalType);
    UvcParse::ParseConfiguration(descriptors.empty() ? nullptr : descriptors.data(), descriptors.size());
    const UsbGadget::UvcAttrs_t attrs = UvcCreater::BuildAttributes(formats);
    FUZZ_CHECK(attrs.formats.size() == formats.size());

    FakeV4l2 fake;
    fake.AddNode("/capture", FakeV4l2::CAPTURE_CAPS);
    fake.AddNode("/output", FakeV4l2::OUTPUT_CAPS);
    const int capture = V4l2Io::Open("/capture", 0);
    const int output = V4l2Io::Open("/output", 0);
    UvcEvents events;
    events.Initialize(capture, output, ParamOf(formats));
    const std::string requests = parts.size() > 1 ? parts[1] : std::string();
    size_t offset = 0;
    while (offset + SETUP_SIZE + 1 <= requests.size())
    {
        usb_ctrlrequest setup;
        std::memcpy(&setup, requests.data() + offset, SETUP_SIZE);
        UvcReqData_t response;
        std::memset(&response, 0, sizeof(response));
        response.length = UvcEvents::STALL_LENGTH;
        events.ProcessSetupEvents(&setup, &response);
        FUZZ_CHECK(response.length == UvcEvents::STALL_LENGTH ||
                   (response.length >= 0 && response.length <= static_cast<int32_t>(sizeof(response.data))));
        offset += SETUP_SIZE;
        UvcReqData_t stage{};
        const size_t length = std::min<size_t>(static_cast<uint8_t>(requests[offset]), sizeof(stage.data));
        ++offset;
        const size_t taken = std::min(length, requests.size() - offset);
        std::memcpy(stage.data, requests.data() + offset, taken);
        stage.length = static_cast<int32_t>(taken);
        offset += taken;
        FUZZ_CHECK(events.ProcessDataEvents(&stage) == 0);
        const uvc_streaming_control probe = events.GetProbe();
        // A stored block always names a format and frame the function has, or the initial fill.
        if (probe.bFormatIndex != 0)
        {
            FUZZ_CHECK(probe.bFormatIndex <= formats.size());
            FUZZ_CHECK(probe.bFrameIndex >= 1 &&
                       probe.bFrameIndex <= formats[probe.bFormatIndex - 1].frames.size());
        }
    }
    V4l2Io::Close(capture);
    V4l2Io::Close(output);
    return 0;
}
