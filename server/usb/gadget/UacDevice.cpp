#include "UacDevice.h"

#include <string>

#include "GadgetController.h"

namespace
{
// The format a direction is offered in: the last format of its last stream, or of the last
// stream before it that has one (the direction was judged by its first stream only).
const StreamFormatInfo& ChooseFormat(const std::vector<AudioStreamInfo>& streams)
{
    for (auto stream = streams.rbegin(); stream != streams.rend(); ++stream)
        if (!stream->formats.empty())
            return stream->formats.back();
    static const StreamFormatInfo none;
    return none;
}
}  // namespace

UacDevice::UacDevice(GadgetController& controller)
    : UacDevice(controller,
                [](UacParser& parser, const UsbDeviceId_t& device)
                { return parser.Start(device.vendorId, device.productId); },
                UacFunction::Backend_t{})
{
}

UacDevice::UacDevice(GadgetController& controller, StreamReader reader, const UacFunction::Backend_t& backend)
    : m_Controller(controller),
      m_Reader(std::move(reader)),
      m_Backend(backend),
      m_Log(log4cpp::Category::getInstance("kvz.uacDevice"))
{
}

UacDevice::~UacDevice()
{
    ClearFunctions();
}

int32_t UacDevice::ChannelMask(uint32_t channels)
{
    if (channels >= 32)
        return static_cast<int32_t>(0xffffffffu);
    return static_cast<int32_t>((1u << channels) - 1u);
}

int32_t UacDevice::SampleSize(const StreamFormatInfo& format)
{
    return format.bitResolution / 8;
}

bool UacDevice::ChooseDirection(const std::vector<AudioStreamInfo>& streams, const char* direction,
                                StreamFormatInfo& format, int32_t& chmask, int32_t& srate, int32_t& ssize)
{
    format = ChooseFormat(streams);
    chmask = ChannelMask(format.channels);
    srate = static_cast<int32_t>(UacSampleRate(format));
    ssize = SampleSize(format);
    m_Log.debug("%s conifg channels:[%d] rate:[%d] bit:[%d]", direction, format.channels, srate, format.bitResolution);
    return true;
}

bool UacDevice::AddFunctions(const std::vector<UsbDeviceId_t>& devices)
{
    m_Configs.clear();
    for (const UsbDeviceId_t& device : devices)
        if (BuildFunctions(device) != 0)
            return false;
    return true;
}

int32_t UacDevice::BuildFunctions(const UsbDeviceId_t& device)
{
    UacFuncConfig config;
    UsbGadget::Uac1Attrs_t attrs;
    UacParser parser;
    if (!m_Reader(parser, device))
    {
        m_Log.error("Start Uac Parser fail");
        return -1;
    }
    if (parser.SupportsMicrophone())
        config.hasMic = ChooseDirection(parser.GetMicStreams(), "mic", config.micFormat, attrs.p_chmask, attrs.p_srate,
                                        attrs.p_ssize);
    if (parser.SupportsSpeaker())
        config.hasSpk = ChooseDirection(parser.GetSpeakerStreams(), "spk", config.spkFormat, attrs.c_chmask,
                                        attrs.c_srate, attrs.c_ssize);
    parser.DumpAudioStreamInfo();

    std::string instance;
    const int added = m_Controller.AddFunction(&attrs, UsbGadget::FUNCTION_UAC1, device, instance, USB_DEVICE_TYPE_AUDIO);
    // A gadget without its audio function has no sound card for the relays: the build fails, and
    // the gadget processor builds it again.
    if (added != 0)
        return added;

    // Arithmetic shifts, kept to 16 bits (the low 16 bits of the signed 32-bit sum, computed wide
    // so that no product overflows).
    const int64_t sum = int64_t(attrs.c_chmask) * attrs.c_ssize * (attrs.c_srate >> 8) +
                        int64_t(attrs.p_chmask) * attrs.p_ssize * (attrs.p_srate >> 8);
    const int32_t uacId = static_cast<int32_t>(sum & 0xffff);
    const uint16_t productId = static_cast<uint16_t>((m_Controller.GetProductId() & 0xffff) | uacId);
    m_Controller.SetProductId(productId);
    m_Log.debug("ProductId:[0x%x] uacId:[0x%x]", productId, uacId);
    if (device.vendorId == LOGITECH_MEETUP_VENDOR_ID && device.productId == LOGITECH_MEETUP_PRODUCT_ID)
    {
        m_Controller.SetVendorId(device.vendorId);
        m_Controller.SetProductId(device.productId);
    }
    config.deviceId = device;
    m_Configs.push_back(config);
    return 0;
}

bool UacDevice::EnableFunctions()
{
    for (UacFuncConfig& config : m_Configs)
    {
        auto function = std::make_shared<UacFunction>(config, m_Backend);
        m_Functions.push_back(function);
        if (!function->Enable())
            return false;
    }
    return true;
}

void UacDevice::ClearFunctions()
{
    for (const std::shared_ptr<UacFunction>& function : m_Functions)
        function->Disable();
    m_Functions.clear();
}
