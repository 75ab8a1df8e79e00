// MpegIpOutput::OpenOutput on the transport stream address a client writes into
// vcuencodeOutputTsUrl: libavformat's reading of the URL (protocol, nested protocols, options)
// behind the output's protocol list. Promise checked: an address whose protocol is not UDP or RTP
// is never opened (the list refuses it before anything is created or connected). Addresses that
// would open UDP or RTP are left out: a fuzzer sends no datagrams.

#include "FuzzSupport.h"
#include "MpegIpOutput.h"

extern "C"
{
#include <libavformat/avio.h>
#include <libavutil/log.h>
}

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = []
    {
        FuzzSupport::QuietLogs();
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    const std::string url = FuzzSupport::Text(data, size);
    if (url.find('\0') != std::string::npos)
        return 0;
    const char* protocol = avio_find_protocol_name(url.c_str());
    if (protocol && (std::strcmp(protocol, "udp") == 0 || std::strcmp(protocol, "rtp") == 0))
        return 0;

    MpegIpOutput output;
    Vzm::VideoEncoder::VideoEncoderConfig_t config;
    config.targetBitrate = 1000000;
    config.pictureInfo.width = 320;
    config.pictureInfo.height = 240;
    output.Configure(config, AV_CODEC_ID_H264);
    FUZZ_CHECK(output.OpenOutput(url) == -1);
    FUZZ_CHECK(!output.IsOpen());
    output.CloseOutput();
    return 0;
}
