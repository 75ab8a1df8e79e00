#pragma once

// The audio-control description of one device, read from its configuration descriptor (UAC1: the
// class-specific descriptors of its interfaces and endpoints), and the queries on it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uac.h"

struct libusb_config_descriptor;
struct libusb_device;
struct libusb_interface;
struct libusb_interface_descriptor;

namespace uac
{
struct uac_input_terminal
{
    uint8_t bTerminalID = 0;
    uint16_t wTerminalType = 0;
    uint8_t bAssocTerminal = 0;
    uint8_t bNrChannels = 0;
    uint16_t wChannelConfig = 0;
    uint8_t iChannelNames = 0;
    uint8_t iTerminal = 0;
};

struct uac_output_terminal
{
    uint8_t bTerminalID = 0;
    uint16_t wTerminalType = 0;
    uint8_t bAssocTerminal = 0;
    uint8_t bSourceID = 0;
    uint8_t iTerminal = 0;
};

// A mixer unit (subtype 4) carries type and id only; a feature unit (subtype 6) also its source.
struct uac_unit
{
    static constexpr uint8_t MIXER_UNIT = 4;
    static constexpr uint8_t FEATURE_UNIT = 6;
    uint8_t unitType = 0;
    uint8_t bUnitID = 0;
    uint8_t bSourceID = 0;
    uint8_t bControlSize = 0;
};

// A FORMAT_TYPE descriptor; types I and III hold the channels, sizes and frequencies.
struct uac_format
{
    uint32_t bFormatType = 0;
    uint8_t bNrChannels = 0;
    uint8_t bSubframeSize = 0;
    uint8_t bBitResolution = 0;
    uint8_t bSamFreqType = 0;
    uint32_t tLowerSamFreq = 0;  // a continuous range (bSamFreqType 0)
    uint32_t tUpperSamFreq = 0;
    std::vector<uint32_t> tSamFreq;  // bSamFreqType discrete frequencies

    bool IsTypeIOrIII() const { return bFormatType == 1 || bFormatType == 3; }
    bool Supports(uint32_t rate) const;
};

// A FORMAT_TYPE descriptor of bLength (its first byte) bytes, all readable: its type and, for types
// I and III, its channels, sizes and frequencies. Null when the descriptor is shorter than its
// fields announce.
std::unique_ptr<uac_format> parse_as_format_type_1_3(const unsigned char* descriptor);

// One usable alternate setting of a streaming interface.
struct uac_altsetting
{
    uint8_t bAlternateSetting = 0;
    uint8_t bTerminalLink = 0;
    uint8_t bDelay = 0;
    uac_audio_data_format_type wFormatTag = UAC_FORMAT_TYPE_I_UNDEFINED;
    uint8_t bEndpointAddress = 0;
    uint16_t wMaxPacketSize = 0;
    uint8_t bmAttributes = 0;  // EP_GENERAL; bit 0: sampling frequency control
    uint8_t bLockDelayUnits = 0;
    uint16_t wLockDelay = 0;
    std::unique_ptr<uac_format> format;
};

class uac_stream_if_impl : public uac_stream_if
{
public:
    explicit uac_stream_if_impl(uint8_t interface_number) : bInterfaceNr(interface_number) {}

    std::vector<uac_audio_data_format_type> get_audio_data_formats() const override;
    std::vector<uint8_t> get_channels(uac_audio_data_format_type format) const override;
    std::vector<uint32_t> get_sampling_rates(uac_audio_data_format_type format) const override;
    std::vector<uint8_t> get_bit_resolutions(uac_audio_data_format_type format) const override;
    std::optional<uac_stream_format> query_format(uac_audio_data_format_type format, int channels,
                                                  uint32_t rate) const override;

    uint8_t bInterfaceNr;
    std::vector<uac_altsetting> altsettings;
};

// A node of a route's tree: the output terminal at the root, units inside, input terminals as
// leaves.
struct uac_route_node
{
    uac_route_node* parent = nullptr;
    std::vector<std::unique_ptr<uac_route_node>> children;
    std::shared_ptr<uac_output_terminal> output;
    std::shared_ptr<uac_unit> unit;
    std::shared_ptr<uac_input_terminal> input;
};

class uac_audio_route_impl : public uac_audio_route
{
public:
    explicit uac_audio_route_impl(std::shared_ptr<uac_route_node> root);
    bool has_terminal_type(uint16_t type) const override;
    // An input terminal of the tree has the type (depth first).
    bool has_input_terminal_type(uint16_t type) const;

    std::shared_ptr<uac_route_node> root;
};

struct uac_audio_control
{
    uint16_t bcdADC = 0;
    uint16_t wTotalLength = 0;
    std::vector<std::unique_ptr<uac_stream_if_impl>> stream_ifs;
    std::vector<std::shared_ptr<uac_input_terminal>> input_terminals;
    std::vector<std::shared_ptr<uac_output_terminal>> output_terminals;
    std::vector<std::shared_ptr<uac_unit>> units;
    uint8_t bInterfaceNumber = 0;
    uint8_t iInterface = 0;
    std::vector<std::shared_ptr<uac_audio_route>> routes;

    std::vector<std::shared_ptr<uac_audio_route>> get_audio_routes(uint16_t inType, uint16_t outType) const;
    const uac_stream_if_impl& get_stream_interface(const std::shared_ptr<uac_audio_route>& route) const;
    // The printed configuration; the interface's string is given (empty when iInterface is 0).
    void dump(FILE* stream, const std::string& interface_name) const;
};

// A wanted terminal type whose low byte is 0 stands for every type within its high byte.
bool uac_terminal_type_matches(uint16_t wanted, uint16_t type);

// The description of a device from its configuration: the active one, else configuration 0.
std::unique_ptr<uac_audio_control> uac_scan_device(libusb_device* device);
// The same from a configuration already read (the walk itself, without device access).
std::unique_ptr<uac_audio_control> uac_scan_config(const libusb_config_descriptor& config);
}  // namespace uac
