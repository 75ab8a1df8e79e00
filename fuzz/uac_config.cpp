// The uac library's scan of a device's configuration descriptor (UAC1 class-specific descriptors),
// with the queries and the dump on what it found. Each part of the input is one alternate setting
// as libusb parses it: interface number, class, subclass, endpoint count (0 to 2), endpoint
// attributes, the length of the endpoints' class-specific bytes, then the class-specific bytes of
// the setting followed by those of its endpoints. Consecutive parts with one interface number are
// the alternate settings of one interface.

#include "FuzzSupport.h"
#include "uac_backend.h"
#include "uac_parser.h"

#include <libusb-1.0/libusb.h>

#include <memory>

namespace
{
constexpr size_t MAX_SETTINGS = 16;
constexpr size_t HEAD = 6;

struct Setting
{
    libusb_interface_descriptor descriptor{};
    std::vector<uint8_t> extra;
    std::vector<uint8_t> endpointExtra;
    std::vector<libusb_endpoint_descriptor> endpoints;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* sink = std::fopen("/dev/null", "w");
    uac::detail::log_stream() = nullptr;
    const auto parts = FuzzSupport::Parts(data, size, MAX_SETTINGS);

    std::vector<std::unique_ptr<Setting>> settings;
    for (const std::string& part : parts)
    {
        if (part.size() < HEAD)
        {
            continue;
        }
        auto setting = std::make_unique<Setting>();
        const auto* bytes = reinterpret_cast<const uint8_t*>(part.data());
        const size_t endpointExtra = std::min<size_t>(bytes[5], part.size() - HEAD);
        setting->extra.assign(bytes + HEAD, bytes + part.size() - endpointExtra);
        setting->endpointExtra.assign(bytes + part.size() - endpointExtra, bytes + part.size());
        for (int e = 0; e < bytes[3] % 3; ++e)
        {
            libusb_endpoint_descriptor endpoint{};
            endpoint.bEndpointAddress = uint8_t(0x81 + e);
            endpoint.bmAttributes = bytes[4];
            endpoint.wMaxPacketSize = 96;
            endpoint.extra = setting->endpointExtra.empty() ? nullptr : setting->endpointExtra.data();
            endpoint.extra_length = int(setting->endpointExtra.size());
            setting->endpoints.push_back(endpoint);
        }
        libusb_interface_descriptor& d = setting->descriptor;
        d.bInterfaceNumber = bytes[0];
        d.bInterfaceClass = bytes[1];
        d.bInterfaceSubClass = bytes[2];
        d.bNumEndpoints = uint8_t(setting->endpoints.size());
        d.endpoint = setting->endpoints.empty() ? nullptr : setting->endpoints.data();
        d.extra = setting->extra.empty() ? nullptr : setting->extra.data();
        d.extra_length = int(setting->extra.size());
        settings.push_back(std::move(setting));
    }

    // Group the settings into interfaces, as libusb lays them out.
    std::vector<std::vector<libusb_interface_descriptor>> alts;
    for (size_t i = 0; i < settings.size(); ++i)
    {
        if (i == 0 ||
            settings[i]->descriptor.bInterfaceNumber != settings[i - 1]->descriptor.bInterfaceNumber)
        {
            alts.emplace_back();
        }
        settings[i]->descriptor.bAlternateSetting = uint8_t(alts.back().size());
        alts.back().push_back(settings[i]->descriptor);
    }
    std::vector<libusb_interface> interfaces;
    for (auto& interface : alts)
    {
        interfaces.push_back({interface.data(), int(interface.size())});
    }
    libusb_config_descriptor config{};
    config.bNumInterfaces = uint8_t(interfaces.size());
    config.interface = interfaces.empty() ? nullptr : interfaces.data();

    std::unique_ptr<uac::uac_audio_control> control;
    try
    {
        control = uac::uac_scan_config(config);
    }
    catch (const std::exception&)
    {
        return 0;
    }
    FUZZ_CHECK(control->routes.size() == control->output_terminals.size());
    for (const auto& route : control->routes)
    {
        route->has_terminal_type(0x0200);
        try
        {
            const uac::uac_stream_if_impl& stream = control->get_stream_interface(route);
            for (const auto format : stream.get_audio_data_formats())
            {
                const auto channels = stream.get_channels(format);
                const auto rates = stream.get_sampling_rates(format);
                FUZZ_CHECK(std::is_sorted(rates.begin(), rates.end()));
                stream.get_bit_resolutions(format);
                if (!channels.empty() && !rates.empty())
                {
                    const auto found = stream.query_format(format, channels.front(), rates.front());
                    FUZZ_CHECK(!found || found->bNrChannels == channels.front());
                }
            }
        }
        catch (const std::out_of_range&)
        {
        }
    }
    control->get_audio_routes(0x0200, 0x0100);
    control->dump(sink, "name");
    return 0;
}
