#include "UacParser.h"

#include "uac_parser.h"

namespace
{
constexpr uint8_t CLASS_AUDIO = 1;
constexpr uint8_t SUBCLASS_AUDIOSTREAMING = 2;
constexpr uint8_t AS_FORMAT_TYPE = 2;
constexpr uint8_t FORMAT_TYPE_I = 1;
constexpr uint8_t TRANSFER_TYPE_ISOCHRONOUS = 1;
constexpr size_t FORMAT_TYPE_FIELD = 3;
}  // namespace

UacParser::UacParser() : m_Log(log4cpp::Category::getInstance("kvz.UacParser"))
{
    if (libusb_init(&m_Context) != LIBUSB_SUCCESS)
    {
        m_Context = nullptr;
        m_Log.error("libusb Init Error ");
    }
}

UacParser::~UacParser()
{
    Stop();
    if (m_Context != nullptr)
        libusb_exit(m_Context);
}

bool UacParser::Start(uint16_t vendorId, uint16_t productId)
{
    // Without a context of its own libusb would fall back to its default one; the parser reads
    // nothing then.
    if (m_Context != nullptr)
        m_Handle = libusb_open_device_with_vid_pid(m_Context, vendorId, productId);
    if (m_Handle == nullptr)
    {
        m_Log.error("Failed to open device ");
        return false;
    }
    ParseUacDevice();
    return true;
}

void UacParser::Stop()
{
    if (m_Handle != nullptr)
        libusb_close(m_Handle);
    m_Handle = nullptr;
}

bool UacParser::SupportsMicrophone() const
{
    return !m_MicStreams.empty() && !m_MicStreams.front().formats.empty();
}

bool UacParser::SupportsSpeaker() const
{
    return !m_SpeakerStreams.empty() && !m_SpeakerStreams.front().formats.empty();
}

void UacParser::ParseUacDevice()
{
    if (m_Handle == nullptr)
        return;
    libusb_device* device = libusb_get_device(m_Handle);
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS)
        return;
    for (uint8_t index = 0; index < descriptor.bNumConfigurations; ++index)
    {
        libusb_config_descriptor* config = nullptr;
        if (libusb_get_config_descriptor(device, index, &config) != LIBUSB_SUCCESS || config == nullptr)
            continue;
        ParseConfigDescriptor(*config);
        libusb_free_config_descriptor(config);
    }
}

void UacParser::ParseConfigDescriptor(const libusb_config_descriptor& config)
{
    for (int i = 0; i < config.bNumInterfaces && config.interface != nullptr; ++i)
    {
        const libusb_interface& interface = config.interface[i];
        for (int alt = 0; alt < interface.num_altsetting && interface.altsetting != nullptr; ++alt)
        {
            const libusb_interface_descriptor& setting = interface.altsetting[alt];
            if (setting.bInterfaceClass == CLASS_AUDIO && setting.bInterfaceSubClass == SUBCLASS_AUDIOSTREAMING)
                ParseAudioStreamingInterface(setting);
        }
    }
}

void UacParser::ParseAudioStreamingInterface(const libusb_interface_descriptor& interface)
{
    for (int e = 0; e < interface.bNumEndpoints && interface.endpoint != nullptr; ++e)
    {
        const libusb_endpoint_descriptor& endpoint = interface.endpoint[e];
        if ((endpoint.bmAttributes & 3) != TRANSFER_TYPE_ISOCHRONOUS)
            continue;
        AudioStreamInfo stream;
        stream.endpoint = endpoint.bEndpointAddress;
        stream.interfaceNr = interface.bInterfaceNumber;
        stream.alternateSetting = interface.bAlternateSetting;
        stream.maxPacketSize = endpoint.wMaxPacketSize;
        m_Log.debug("endpoint:[0x%x]  interfaceNr:[%d]  alternateSetting:[%d]  maxPacketSize:[%d]", stream.endpoint,
                    stream.interfaceNr, stream.alternateSetting, stream.maxPacketSize);
        const unsigned char* extra = interface.extra;
        const size_t size = interface.extra != nullptr && interface.extra_length > 0 ? interface.extra_length : 0;
        size_t position = 0;
        while (size - position > 2)
        {
            const size_t length = extra[position];
            if (length < 2 || length > size - position)
                break;
            if (length > 2 && extra[position + 2] == AS_FORMAT_TYPE)
                ParseAsFormatType(stream, extra + position, length);
            position += length;
        }
        if ((stream.endpoint & LIBUSB_ENDPOINT_IN) != 0)
            m_MicStreams.push_back(std::move(stream));
        else
            m_SpeakerStreams.push_back(std::move(stream));
    }
}

void UacParser::ParseAsFormatType(AudioStreamInfo& stream, const unsigned char* descriptor, size_t length)
{
    if (length <= FORMAT_TYPE_FIELD)
        return;
    if (descriptor[FORMAT_TYPE_FIELD] != FORMAT_TYPE_I)
    {
        m_Log.debug("not support format type %d", descriptor[FORMAT_TYPE_FIELD]);
        return;
    }
    // The descriptor's own length bounds what is read: one too short for its fields is left out.
    const std::unique_ptr<uac::uac_format> parsed = uac::parse_as_format_type_1_3(descriptor);
    if (parsed == nullptr)
        return;
    StreamFormatInfo format;
    format.formatType = FORMAT_TYPE_I;
    format.channels = parsed->bNrChannels;
    format.subframeSize = parsed->bSubframeSize;
    format.bitResolution = parsed->bBitResolution;
    format.samFreqType = parsed->bSamFreqType;
    if (format.samFreqType == 0)
    {
        format.lowerSamFreq = parsed->tLowerSamFreq;
        format.upperSamFreq = parsed->tUpperSamFreq;
    }
    else
    {
        format.rates = parsed->tSamFreq;
    }
    stream.formats.push_back(std::move(format));
}

void UacParser::DumpAudioStreamInfo() const
{
    m_Log.debug("Support mic:[%d] Support spk:[%d]", SupportsMicrophone() ? 1 : 0, SupportsSpeaker() ? 1 : 0);
    for (const AudioStreamInfo& stream : m_MicStreams)
        for (const StreamFormatInfo& format : stream.formats)
        {
            m_Log.debug("mic formatType:[%d] channels:[%d] bit:[%d] ", format.formatType, format.channels,
                        format.bitResolution);
            for (uint32_t rate : format.rates)
                m_Log.debug("mic rate:[%d]", static_cast<int>(rate));
        }
    for (const AudioStreamInfo& stream : m_SpeakerStreams)
        for (const StreamFormatInfo& format : stream.formats)
        {
            m_Log.debug("spk formatType:[%d] channels:[%d] bit:[%d]", format.formatType, format.channels,
                        format.bitResolution);
            for (uint32_t rate : format.rates)
                m_Log.debug("spk rate:[%d]", static_cast<int>(rate));
        }
}
