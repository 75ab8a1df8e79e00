#pragma once

// Audio-streaming descriptors as libusb hands them to the UAC parser: alternate settings with their
// endpoints and class bytes, gathered into one configuration.

#include <initializer_list>
#include <vector>

#include "UacParser.h"

namespace UacFixtures
{
using Bytes = std::vector<unsigned char>;

// The fixed part of an audio-streaming interface: AS_GENERAL (terminal 1, PCM).
inline const Bytes AS_GENERAL = {0x07, 0x24, 0x01, 0x03, 0x01, 0x01, 0x00};
// Type I, mono, 2-byte subframes, 16 bits, 16000 and 48000 Hz.
inline const Bytes MONO_16K_48K = {0x0E, 0x24, 0x02, 0x01, 0x01, 0x02, 0x10, 0x02, 0x80, 0x3E, 0x00, 0x80, 0xBB, 0x00};
// Type I, stereo, 16 bits, one rate of 48000 Hz.
inline const Bytes STEREO_48K = {0x0B, 0x24, 0x02, 0x01, 0x02, 0x02, 0x10, 0x01, 0x80, 0xBB, 0x00};
// Type I, stereo, 24 bits in 3 bytes, a continuous range of 8000 to 96000 Hz.
inline const Bytes RANGE_8K_96K = {0x0E, 0x24, 0x02, 0x01, 0x02, 0x03, 0x18, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x77, 0x01};
// Type II (MPEG): left out.
inline const Bytes TYPE_II = {0x09, 0x24, 0x02, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00};

inline Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes joined;
    for (const Bytes& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// One alternate setting with its endpoints (address, attributes, size) and its class bytes.
struct Setting
{
    uint8_t interfaceNr;
    uint8_t alternate;
    Bytes extra;
    std::vector<libusb_endpoint_descriptor> endpoints;
    uint8_t subclass = 2;
    libusb_interface_descriptor descriptor{};
};

inline libusb_endpoint_descriptor Endpoint(uint8_t address, uint8_t attributes, uint16_t size)
{
    libusb_endpoint_descriptor endpoint{};
    endpoint.bLength = 9;
    endpoint.bDescriptorType = LIBUSB_DT_ENDPOINT;
    endpoint.bEndpointAddress = address;
    endpoint.bmAttributes = attributes;
    endpoint.wMaxPacketSize = size;
    return endpoint;
}

inline libusb_interface_descriptor& Describe(Setting& setting)
{
    libusb_interface_descriptor& d = setting.descriptor;
    d.bLength = 9;
    d.bDescriptorType = LIBUSB_DT_INTERFACE;
    d.bInterfaceNumber = setting.interfaceNr;
    d.bAlternateSetting = setting.alternate;
    d.bNumEndpoints = static_cast<uint8_t>(setting.endpoints.size());
    d.bInterfaceClass = 1;
    d.bInterfaceSubClass = setting.subclass;
    d.endpoint = setting.endpoints.empty() ? nullptr : setting.endpoints.data();
    d.extra = setting.extra.empty() ? nullptr : setting.extra.data();
    d.extra_length = static_cast<int>(setting.extra.size());
    return d;
}

// A configuration of one interface per entry, each with its alternate settings.
inline void Parse(UacParser& parser, std::vector<std::vector<Setting>>& interfaces)
{
    std::vector<std::vector<libusb_interface_descriptor>> settings;
    std::vector<libusb_interface> list;
    for (auto& interface : interfaces)
    {
        settings.emplace_back();
        for (Setting& setting : interface)
            settings.back().push_back(Describe(setting));
    }
    for (auto& alternates : settings)
    {
        libusb_interface entry{};
        entry.altsetting = alternates.data();
        entry.num_altsetting = static_cast<int>(alternates.size());
        list.push_back(entry);
    }
    libusb_config_descriptor config{};
    config.bNumInterfaces = static_cast<uint8_t>(list.size());
    config.interface = list.data();
    parser.ParseConfigDescriptor(config);
}

}  // namespace UacFixtures
