#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <libusb-1.0/libusb.h>
#include <log4cpp/Category.hh>

// One Type I format of an audio-streaming alternate setting.
struct StreamFormatInfo
{
    uint8_t formatType = 0;
    uint8_t channels = 0;
    uint8_t subframeSize = 0;
    uint8_t bitResolution = 0;
    uint8_t samFreqType = 0;  // 0: a continuous range, n: a list of n rates
    uint32_t lowerSamFreq = 0;
    uint32_t upperSamFreq = 0;
    std::vector<uint32_t> rates;
};

// One isochronous endpoint of an audio-streaming alternate setting, with every Type I format of
// that alternate setting in descriptor order.
struct AudioStreamInfo
{
    uint8_t endpoint = 0;
    uint8_t interfaceNr = 0;
    uint8_t alternateSetting = 0;
    uint16_t maxPacketSize = 0;
    std::vector<StreamFormatInfo> formats;
};

// Reads the audio-streaming descriptors of one attached USB device through its own libusb context
// and sorts its isochronous endpoints into microphone streams (IN) and speaker streams (OUT). It
// claims nothing and moves no audio. The descriptors are the remote device's: a walk stops at a
// descriptor whose length is below 2 or runs past what is left, and a format is read only within
// its own length.
class UacParser
{
public:
    UacParser();
    ~UacParser();
    UacParser(const UacParser&) = delete;
    UacParser& operator=(const UacParser&) = delete;

    // Opens the first device with the ids and reads it; false when there is none.
    bool Start(uint16_t vendorId, uint16_t productId);
    void Stop();

    // Whether the first stream of the direction has a format.
    bool SupportsMicrophone() const;
    bool SupportsSpeaker() const;
    const std::vector<AudioStreamInfo>& GetMicStreams() const { return m_MicStreams; }
    const std::vector<AudioStreamInfo>& GetSpeakerStreams() const { return m_SpeakerStreams; }
    void DumpAudioStreamInfo() const;

    // The walk over one configuration, and over one alternate setting of it.
    void ParseConfigDescriptor(const libusb_config_descriptor& config);
    void ParseAudioStreamingInterface(const libusb_interface_descriptor& interface);

private:
    void ParseUacDevice();
    void ParseAsFormatType(AudioStreamInfo& stream, const unsigned char* descriptor, size_t length);

    libusb_context* m_Context = nullptr;
    libusb_device_handle* m_Handle = nullptr;
    std::vector<AudioStreamInfo> m_MicStreams;
    std::vector<AudioStreamInfo> m_SpeakerStreams;
    log4cpp::Category& m_Log;
};
