// UacParser's walk over the class-specific bytes of one audio-streaming alternate setting (as an
// attached device hands them over through libusb) and the Type I formats it reads from them, on an
// isochronous IN endpoint and an OUT one. The whole input is the setting's class-specific bytes.

#include "UacParser.h"
#include "uac_backend.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uac::detail::log_stream() = nullptr;
    // The class bytes exactly as long as the input, so that a read past them is caught.
    std::vector<unsigned char> extra(data, data + size);
    libusb_endpoint_descriptor endpoints[2]{};
    endpoints[0].bEndpointAddress = 0x81;
    endpoints[0].bmAttributes = 0x05;
    endpoints[1].bEndpointAddress = 0x02;
    endpoints[1].bmAttributes = 0x09;
    libusb_interface_descriptor setting{};
    setting.bInterfaceClass = 1;
    setting.bInterfaceSubClass = 2;
    setting.bAlternateSetting = 1;
    setting.bNumEndpoints = 2;
    setting.endpoint = endpoints;
    setting.extra = extra.empty() ? nullptr : extra.data();
    setting.extra_length = static_cast<int>(extra.size());

    UacParser parser;
    parser.ParseAudioStreamingInterface(setting);
    parser.DumpAudioStreamInfo();
    if (parser.GetMicStreams().size() != 1 || parser.GetSpeakerStreams().size() != 1)
        std::abort();
    for (const StreamFormatInfo& format : parser.GetMicStreams().front().formats)
    {
        if (format.formatType != 1 || (format.samFreqType != 0 && format.rates.size() != format.samFreqType) ||
            (format.samFreqType == 0 && !format.rates.empty()))
            std::abort();
    }
    if (parser.GetMicStreams().front().formats.size() != parser.GetSpeakerStreams().front().formats.size())
        std::abort();
    return 0;
}
