/*
 * Turns a USB configuration descriptor into a tree of terminals, units, routes and streaming
 * settings, and answers format and route queries from that tree alone. The scan walks the
 * interfaces in order: the audio-control one creates the tree along with an empty entry for each
 * streaming interface its header names, and the streaming ones that follow fill those entries. A
 * streaming interface met before any audio-control one therefore ends the scan with an exception.
 * Lengths are checked before the fields behind them are read; a malformed descriptor is mostly
 * logged and passed over, while a missing header or a surplus endpoint throws.
 */
#include "uac_parser.h"

#include <algorithm>
#include <cstdarg>
#include <deque>
#include <set>
#include <stdexcept>

#include "uac_backend.h"

namespace uac
{
namespace
{
constexpr uint8_t CLASS_AUDIO = 1;
constexpr uint8_t SUBCLASS_AUDIOCONTROL = 1;
constexpr uint8_t SUBCLASS_AUDIOSTREAMING = 2;

// Audio-control descriptor subtypes.
constexpr uint8_t AC_HEADER = 1;
constexpr uint8_t AC_INPUT_TERMINAL = 2;
constexpr uint8_t AC_OUTPUT_TERMINAL = 3;
// Audio-streaming descriptor subtypes.
constexpr uint8_t AS_GENERAL = 1;
constexpr uint8_t AS_FORMAT_TYPE = 2;
constexpr uint8_t AS_FORMAT_SPECIFIC = 3;
constexpr uint8_t EP_GENERAL = 1;

// The fixed parts of the descriptors read, in bytes.
constexpr int HEADER_SIZE = 8;
// Each size is one more than the highest fixed index read from that descriptor: an input terminal
// is read up to byte 11, so it needs 12. Reading a further field means raising the size with it.
constexpr int INPUT_TERMINAL_SIZE = 12;
constexpr int OUTPUT_TERMINAL_SIZE = 9;
constexpr int MIXER_UNIT_SIZE = 4;
constexpr int FEATURE_UNIT_SIZE = 6;
constexpr int AS_GENERAL_SIZE = 7;
constexpr int FORMAT_TYPE_SIZE = 4;
// The frequencies start at this offset, three bytes each.
constexpr int FORMAT_TYPE_I_SIZE = 8;
constexpr int EP_GENERAL_SIZE = 7;
constexpr int TRANSFER_TYPE_ISOCHRONOUS = 1;

// USB descriptors are little-endian and may be unaligned, so the value is put together byte by
// byte: 01 02 gives 0x0201.
uint16_t Word(const unsigned char* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Sampling frequencies take three bytes, low byte first: 80 BB 00 gives 0x00BB80, which is 48000.
uint32_t Triple(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16);
}

// A descriptor that announces more than its fixed part holds is passed over.
bool LongEnough(const unsigned char* descriptor, int needed)
{
    // Compares only the length that the descriptor announces; the loops that walk the descriptors
    // have already checked that this length fits into the bytes at hand.
    if (descriptor[0] >= needed)
    {
        return true;
    }
    UAC_LOG("Descriptor too short for subtype %d: sizeof(%d) < %d", descriptor[2], descriptor[0], needed);
    return false;
}

}  // namespace

// Returns null when the descriptor is too short for what it announces, and the caller then leaves
// its setting's format as it was.
std::unique_ptr<uac_format> parse_as_format_type_1_3(const unsigned char* descriptor)
{
    const int length = descriptor[0];
    if (!LongEnough(descriptor, FORMAT_TYPE_SIZE))
    {
        return nullptr;
    }
    auto format = std::make_unique<uac_format>();
    format->bFormatType = descriptor[3];
    // For other types only bFormatType is filled, which is why readers test IsTypeIOrIII before
    // they use the channel, size or frequency fields.
    if (!format->IsTypeIOrIII())
    {
        return format;
    }
    if (!LongEnough(descriptor, FORMAT_TYPE_I_SIZE))
    {
        return nullptr;
    }
    format->bNrChannels = descriptor[4];
    format->bSubframeSize = descriptor[5];
    format->bBitResolution = descriptor[6];
    format->bSamFreqType = descriptor[7];
    // A count of 0 means a continuous range: the lower and upper limits follow, so 8 + 6 = 14
    // bytes are needed, and tSamFreq stays empty.
    if (format->bSamFreqType == 0)
    {
        if (!LongEnough(descriptor, FORMAT_TYPE_I_SIZE + 6))
        {
            return nullptr;
        }
        format->tLowerSamFreq = Triple(descriptor + 8);
        format->tUpperSamFreq = Triple(descriptor + 11);
        return format;
    }
    // Two frequencies need 8 + 3 * 2 = 14 bytes. A descriptor that announces two but is only 11
    // bytes long is refused as a whole, not cut down to one frequency.
    if (!LongEnough(descriptor, FORMAT_TYPE_I_SIZE + 3 * format->bSamFreqType))
    {
        return nullptr;
    }
    for (int i = 0; i < format->bSamFreqType && FORMAT_TYPE_I_SIZE + 3 * i + 3 <= length; ++i)
    {
        format->tSamFreq.push_back(Triple(descriptor + FORMAT_TYPE_I_SIZE + 3 * i));
        UAC_LOG("supported freq %d", int(format->tSamFreq.back()));
    }
    return format;
}

namespace
{
// The caller has checked that the header holds at least 8 bytes. The entries made here have no
// settings yet; scan_audiostreaming fills them by interface number.
void parse_ac_header(uac_audio_control& control, const unsigned char* header)
{
    control.bcdADC = Word(header + 3);
    control.wTotalLength = Word(header + 5);
    const int collection = header[7];
    // Only the interface numbers that the header really holds.
    for (int i = 0; i < collection && HEADER_SIZE + i < header[0]; ++i)
    {
        const uint8_t number = header[HEADER_SIZE + i];
        control.stream_ifs.push_back(std::make_unique<uac_stream_if_impl>(number));
        UAC_LOG("\t got Audio Streaming interface at: %d", number);
    }
}

// Walks against the signal flow, from the output terminal through the source IDs towards the input
// terminals, and builds a tree of nodes with the output terminal at its root.
std::shared_ptr<uac_audio_route> build_audio_topology(const uac_audio_control& control,
                                                      const std::shared_ptr<uac_output_terminal>& output)
{
    auto root = std::make_shared<uac_route_node>();
    root->output = output;
    std::string chain = "out " + std::to_string(output->bTerminalID);
    // The queue and the parent links hold plain pointers. They stay valid while the tree grows
    // because each child is allocated on its own and owned by its parent node, so a growing vector
    // moves only the owning pointers.
    std::deque<uac_route_node*> queue = {root.get()};
    // A unit is followed once per route, so units that feed each other cannot make the walk endless.
    std::set<uint8_t> followed;
    while (!queue.empty())
    {
        uac_route_node* node = queue.front();
        queue.pop_front();
        std::vector<uint8_t> sources;
        // Output terminals and feature units name one source each. A mixer node adds none, so its
        // branch ends there.
        if (node->output)
        {
            sources.push_back(node->output->bSourceID);
        }
        else if (node->unit && node->unit->unitType == uac_unit::FEATURE_UNIT)
        {
            sources.push_back(node->unit->bSourceID);
        }
        for (const uint8_t source : sources)
        {
            // Units are looked at before input terminals, so a unit wins when both carry the same
            // ID.
            const auto unit = std::find_if(control.units.begin(), control.units.end(),
                                           [&](const auto& u) { return u->bUnitID == source; });
            const auto input = std::find_if(control.input_terminals.begin(), control.input_terminals.end(),
                                            [&](const auto& t) { return t->bTerminalID == source; });
            if (unit != control.units.end())
            {
                chain += " < unit " + std::to_string(source);
                // With unit 5 fed by unit 6 and unit 6 fed by unit 5, both get a node once; the
                // second visit to 5 is only noted in the chain text and adds no node.
                if (!followed.insert(source).second)
                {
                    chain += " <- This topology loops back to this unit.";
                    continue;
                }
                auto child = std::make_unique<uac_route_node>();
                child->parent = node;
                child->unit = *unit;
                // The plain pointer must be queued before the next line, which moves ownership
                // away and leaves child empty.
                queue.push_back(child.get());
                node->children.push_back(std::move(child));
            }
            else if (input != control.input_terminals.end())
            {
                chain += " < in " + std::to_string(source);
                auto child = std::make_unique<uac_route_node>();
                child->parent = node;
                child->input = *input;
                // An input terminal is a leaf: it gets a node but is not queued, since nothing
                // feeds it.
                node->children.push_back(std::move(child));
            }
            else
            {
                // An unknown source ID does not discard the route. It is still built and listed,
                // but with no input terminal at this end, so a search by input type does not find
                // it.
                chain += " <- This topology looks invalid, not ending with the Terminal.";
            }
        }
    }
    UAC_LOG("audio route chain : %s", chain.c_str());
    return std::make_shared<uac_audio_route_impl>(root);
}

std::unique_ptr<uac_audio_control> parse_audiocontrol(const libusb_interface_descriptor& interface)
{
    const unsigned char* extra = interface.extra;
    const int length = extra != nullptr ? interface.extra_length : 0;
    // Three bytes are the least that allows the subtype at index 2 to be tested.
    if (length <= 2)
    {
        throw uac_exception("no extra data available for a given interface: bInterfaceNumber=%d",
                            interface.bInterfaceNumber);
    }
    // The header has to come first, because it names the streaming interfaces, and it must hold
    // its fixed part and lie within the extra bytes.
    if (extra[2] != AC_HEADER || extra[0] < HEADER_SIZE || extra[0] > length)
    {
        throw uac_exception("expected a HEADER first but got an invalid descriptor sizeof(%d) %d:%d",
                            extra[0], extra[1], extra[2]);
    }
    UAC_LOG("got HEADER descriptor. sizeof(%d)", extra[0]);
    auto control = std::make_unique<uac_audio_control>();
    control->bInterfaceNumber = interface.bInterfaceNumber;
    control->iInterface = interface.iInterface;
    parse_ac_header(*control, extra);
    // A mismatch is only logged. The walk below goes by the length that libusb delivered, so a
    // wrong total cannot lead it past the buffer.
    if (control->wTotalLength != length)
    {
        UAC_LOG("wTotalLength mismatch with actual data available: %d != %d", control->wTotalLength, length);
    }

    // Starts right behind the header: with a 10-byte header the first descriptor is at offset 10.
    for (int pos = extra[0];; pos += extra[pos])
    {
        const int remaining = length - pos;
        if (remaining <= 2)
        {
            break;
        }
        const unsigned char* descriptor = extra + pos;
        // A length of 0 would keep the walk at the same place forever, and one beyond the
        // remaining bytes would lead outside the buffer. The walk stops here but keeps what it has
        // read so far.
        if (descriptor[0] > remaining || descriptor[0] < 2)
        {
            UAC_LOG("Bad descriptor size, exceeds remaining bytes %d < %d", remaining, descriptor[0]);
            break;
        }
        UAC_LOG("got descriptor sizeof(%d) %d:%d", descriptor[0], descriptor[1], descriptor[2]);
        switch (descriptor[2])
        {
            case AC_HEADER:
                UAC_LOG("got another HEADER descriptor. A bug or buggy device?");
                break;
            case AC_INPUT_TERMINAL:
                if (LongEnough(descriptor, INPUT_TERMINAL_SIZE))
                {
                    auto terminal = std::make_shared<uac_input_terminal>();
                    terminal->bTerminalID = descriptor[3];
                    terminal->wTerminalType = Word(descriptor + 4);
                    terminal->bAssocTerminal = descriptor[6];
                    terminal->bNrChannels = descriptor[7];
                    terminal->wChannelConfig = Word(descriptor + 8);
                    terminal->iChannelNames = descriptor[10];
                    terminal->iTerminal = descriptor[11];
                    control->input_terminals.push_back(terminal);
                    UAC_LOG("\t got INPUT_TERMINAL %d: type=0x%x", terminal->bTerminalID,
                            terminal->wTerminalType);
                }
                break;
            case AC_OUTPUT_TERMINAL:
                if (LongEnough(descriptor, OUTPUT_TERMINAL_SIZE))
                {
                    auto terminal = std::make_shared<uac_output_terminal>();
                    terminal->bTerminalID = descriptor[3];
                    terminal->wTerminalType = Word(descriptor + 4);
                    terminal->bAssocTerminal = descriptor[6];
                    terminal->bSourceID = descriptor[7];
                    terminal->iTerminal = descriptor[8];
                    control->output_terminals.push_back(terminal);
                    UAC_LOG("\t got OUTPUT_TERMINAL %d: type=0x%x", terminal->bTerminalID,
                            terminal->wTerminalType);
                }
                break;
            case uac_unit::MIXER_UNIT:
                if (LongEnough(descriptor, MIXER_UNIT_SIZE))
                {
                    // Only the type and the ID are kept, enough for a source ID that names this
                    // mixer to be resolved.
                    auto unit = std::make_shared<uac_unit>();
                    unit->unitType = descriptor[2];
                    unit->bUnitID = descriptor[3];
                    control->units.push_back(unit);
                }
                break;
            case uac_unit::FEATURE_UNIT:
                if (LongEnough(descriptor, FEATURE_UNIT_SIZE))
                {
                    auto unit = std::make_shared<uac_unit>();
                    unit->unitType = descriptor[2];
                    unit->bUnitID = descriptor[3];
                    unit->bSourceID = descriptor[4];
                    unit->bControlSize = descriptor[5];
                    control->units.push_back(unit);
                    UAC_LOG("\t got FEATURE_UNIT %d: bSourceId=0x%x", unit->bUnitID, unit->bSourceID);
                }
                break;
            default:
                UAC_LOG("Unsupported AC descriptor: %d, size=%d", descriptor[2], descriptor[0]);
                break;
        }
    }

    // Routes are built after the whole walk because a terminal may name a source that is described
    // later. Each output terminal gets one route, in description order, and get_audio_routes keeps
    // that order.
    for (const auto& output : control->output_terminals)
    {
        control->routes.push_back(build_audio_topology(*control, output));
    }
    return control;
}

// Fills the setting from its endpoint; false when the setting cannot be streamed.
bool parse_endpoint(uac_altsetting& setting, const libusb_endpoint_descriptor& endpoint)
{
    UAC_LOG("altsetting endpointAddress=%x, wMaxPacketSize=%d", endpoint.bEndpointAddress,
            endpoint.wMaxPacketSize);
    setting.bEndpointAddress = endpoint.bEndpointAddress;
    setting.wMaxPacketSize = endpoint.wMaxPacketSize;
    // The low two bits hold the transfer type and the higher ones the synchronisation and usage,
    // so 0x05 passes (0x05 & 0x03 = 1) while a bulk endpoint with 0x02 does not. The fields set
    // above do no harm on failure, as the caller then drops the setting.
    if ((endpoint.bmAttributes & 0x03) != TRANSFER_TYPE_ISOCHRONOUS)
    {
        UAC_LOG("Unsupported transfer type.");
        return false;
    }
    const unsigned char* extra = endpoint.extra;
    const int length = extra != nullptr ? endpoint.extra_length : 0;
    // The same length guards as in the audio-control walk, within the loop condition. A malformed
    // descriptor ends the walk, yet the setting stays usable, since the lock delay fields are not
    // required for it.
    for (int pos = 0; length - pos > 3 && extra[pos] >= 2 && extra[pos] <= length - pos; pos += extra[pos])
    {
        const unsigned char* descriptor = extra + pos;
        if (descriptor[2] == EP_GENERAL && LongEnough(descriptor, EP_GENERAL_SIZE))
        {
            setting.bmAttributes = descriptor[3];
            setting.bLockDelayUnits = descriptor[4];
            setting.wLockDelay = Word(descriptor + 5);
        }
    }
    return true;
}

void parse_audiostreaming_intf(uac_stream_if_impl& stream, const libusb_interface& interface)
{
    // Alternate setting 0, the zero-bandwidth one, is never recorded.
    for (int i = 1; i < interface.num_altsetting; ++i)
    {
        const libusb_interface_descriptor& alt = interface.altsetting[i];
        UAC_LOG("parsing altsetting=%d descriptor...", alt.bAlternateSetting);
        uac_altsetting setting;
        // The number comes from the descriptor and not from the index i, because it is the one
        // that query_format later reports.
        setting.bAlternateSetting = alt.bAlternateSetting;
        // A flag of its own is needed because the tag 0x0000 is a valid value and cannot show
        // whether the descriptor was present.
        bool general = false;
        const unsigned char* extra = alt.extra;
        const int length = extra != nullptr ? alt.extra_length : 0;
        for (int pos = 0; length - pos > 2 && extra[pos] >= 2 && extra[pos] <= length - pos;
             pos += extra[pos])
        {
            const unsigned char* descriptor = extra + pos;
            switch (descriptor[2])
            {
                case AS_GENERAL:
                    UAC_LOG("got AS_GENERAL descriptor");
                    if (LongEnough(descriptor, AS_GENERAL_SIZE))
                    {
                        setting.bTerminalLink = descriptor[3];
                        setting.bDelay = descriptor[4];
                        setting.wFormatTag = static_cast<uac_audio_data_format_type>(Word(descriptor + 5));
                        general = true;
                    }
                    break;
                case AS_FORMAT_TYPE:
                    UAC_LOG("got AS_FORMAT_TYPE descriptor");
                    // A null result leaves the format of an earlier descriptor of this setting, if
                    // there was one, in place.
                    if (auto format = parse_as_format_type_1_3(descriptor))
                    {
                        setting.format = std::move(format);
                    }
                    break;
                case AS_FORMAT_SPECIFIC:
                    UAC_LOG("got AS_FORMAT_SPECIFIC descriptor");
                    break;
                default:
                    break;
            }
        }
        // Everything recorded below therefore has a format, which dump relies on when it
        // dereferences it without a test.
        if (!general || !setting.format || alt.bNumEndpoints == 0 || alt.endpoint == nullptr)
        {
            continue;
        }
        // The exception leaves the scan altogether, so the device is not created and get_devices
        // does not list it. The test comes after the skip above, so an incomplete setting with two
        // endpoints is passed over without an error.
        if (alt.bNumEndpoints > 1)
        {
            throw uac_exception("Invalid number of endpoints in this interface(%d): %d", i,
                                alt.bNumEndpoints);
        }
        if (parse_endpoint(setting, alt.endpoint[0]))
        {
            // The setting owns its format and has to be moved; a fresh one is made for the next
            // turn.
            stream.altsettings.push_back(std::move(setting));
        }
    }
}

void scan_audiostreaming(uac_audio_control& control, const libusb_interface& interface)
{
    // Setting 0 can be read here because uac_scan_config passes on only interfaces that have at
    // least one setting.
    const uint8_t number = interface.altsetting[0].bInterfaceNumber;
    for (const auto& stream : control.stream_ifs)
    {
        if (stream->bInterfaceNr == number)
        {
            UAC_LOG("parse AS interface %d", number);
            parse_audiostreaming_intf(*stream, interface);
            return;
        }
    }
    // Reached when the audio-control header did not name this interface; it is ignored and the
    // scan goes on.
    UAC_LOG("This AudioStreaming interface is not part of current AudioControl.");
}

template <class T>
void InsertSorted(std::vector<T>& values, T value)
{
    // lower_bound gives the place that keeps the order and also shows a duplicate: adding 48000 to
    // 44100, 96000 puts it between them, and adding 44100 again changes nothing.
    const auto at = std::lower_bound(values.begin(), values.end(), value);
    if (at == values.end() || *at != value)
    {
        values.insert(at, value);
    }
}

// One field of the type I and III formats of the settings with the tag, distinct and ascending.
std::vector<uint8_t> FormatField(const std::vector<uac_altsetting>& settings, uac_audio_data_format_type tag,
                                 uint8_t uac_format::*field)
{
    std::vector<uint8_t> values;
    for (const uac_altsetting& setting : settings)
    {
        // The tag is compared exactly, so UAC_FORMAT_ANY is no wildcard here as it is in
        // query_format.
        if (setting.wFormatTag == tag && setting.format && setting.format->IsTypeIOrIII())
        {
            InsertSorted(values, (*setting.format).*field);
        }
    }
    return values;
}

bool HasInputTerminalType(const uac_route_node& node, uint16_t type)
{
    if (node.input && uac_terminal_type_matches(type, node.input->wTerminalType))
    {
        return true;
    }
    // Searches depth first and stops at the first match. The recursion ends because the tree holds
    // each unit at most once.
    return std::any_of(node.children.begin(), node.children.end(),
                       [&](const auto& child) { return HasInputTerminalType(*child, type); });
}
}  // namespace

uac_exception::uac_exception(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // Formatting takes two passes, one to measure and one to write, and the first uses up its
    // argument list, so the second needs this copy.
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A negative size reports a formatting error; the message then stays empty, as it does for an
    // empty text.
    if (size > 0)
    {
        // One extra byte makes room for the terminator that vsnprintf writes, and the last resize
        // cuts it off again.
        m_Message.resize(size_t(size) + 1);
        std::vsnprintf(m_Message.data(), m_Message.size(), format, again);
        m_Message.resize(size_t(size));
    }
    va_end(again);
}

usb_exception_impl::usb_exception_impl(const char* call, int code)
    : m_Message(std::string(call) + " " + libusb_error_name(code)), m_Code(code)
{
}

bool uac_format::Supports(uint32_t rate) const
{
    // Both limits of a continuous range belong to it: with 8000 to 48000, the rates 8000, 44100
    // and 48000 are all supported. A listed frequency has to match exactly.
    if (bSamFreqType == 0)
    {
        return rate >= tLowerSamFreq && rate <= tUpperSamFreq;
    }
    return std::find(tSamFreq.begin(), tSamFreq.end(), rate) != tSamFreq.end();
}

bool uac_terminal_type_matches(uint16_t wanted, uint16_t type)
{
    // A nonzero low byte asks for one exact type: 0x0201 matches 0x0201 but not 0x0202.
    if ((wanted & 0x00FF) != 0)
    {
        return wanted == type;
    }
    return (type & (wanted | 0x00FF)) == type;
}

std::vector<uac_audio_data_format_type> uac_stream_if_impl::get_audio_data_formats() const
{
    std::vector<uac_audio_data_format_type> formats;
    for (const uac_altsetting& setting : altsettings)
    {
        InsertSorted(formats, setting.wFormatTag);
    }
    return formats;
}

std::vector<uint8_t> uac_stream_if_impl::get_channels(uac_audio_data_format_type format) const
{
    return FormatField(altsettings, format, &uac_format::bNrChannels);
}

std::vector<uint32_t> uac_stream_if_impl::get_sampling_rates(uac_audio_data_format_type format) const
{
    std::vector<uint32_t> rates;
    for (const uac_altsetting& setting : altsettings)
    {
        if (setting.wFormatTag != format || !setting.format || !setting.format->IsTypeIOrIII())
        {
            continue;
        }
        // A continuous range contributes just its two limits, although query_format accepts the
        // rates between them as well.
        if (setting.format->bSamFreqType == 0)
        {
            InsertSorted(rates, setting.format->tLowerSamFreq);
            InsertSorted(rates, setting.format->tUpperSamFreq);
        }
        for (const uint32_t rate : setting.format->tSamFreq)
        {
            InsertSorted(rates, rate);
        }
    }
    return rates;
}

std::vector<uint8_t> uac_stream_if_impl::get_bit_resolutions(uac_audio_data_format_type format) const
{
    return FormatField(altsettings, format, &uac_format::bBitResolution);
}

std::optional<uac_stream_format> uac_stream_if_impl::query_format(uac_audio_data_format_type format,
                                                                  int channels, uint32_t rate) const
{
    for (const uac_altsetting& setting : altsettings)
    {
        if (!setting.format || !setting.format->IsTypeIOrIII() ||
            (format != UAC_FORMAT_ANY && setting.wFormatTag != format) ||
            setting.format->bNrChannels != uint8_t(channels) || !setting.format->Supports(rate))
        {
            continue;
        }
        uac_stream_format found;
        found.format = format;
        found.bAlternateSetting = setting.bAlternateSetting;
        found.bSubframeSize = setting.format->bSubframeSize;
        found.bBitResolution = setting.format->bBitResolution;
        found.bNrChannels = setting.format->bNrChannels;
        found.wMaxPacketSize = setting.wMaxPacketSize;
        found.rate = rate;
        // The first match in description order wins, even if a later setting offers a larger
        // packet size or another bit resolution. Nothing in the result points back into the
        // setting.
        return found;
    }
    return std::nullopt;
}

uac_audio_route_impl::uac_audio_route_impl(std::shared_ptr<uac_route_node> node) : root(std::move(node))
{
    UAC_LOG("construct uac_audio_route_impl %p", static_cast<void*>(this));
}

bool uac_audio_route_impl::has_input_terminal_type(uint16_t type) const
{
    return HasInputTerminalType(*root, type);
}

bool uac_audio_route_impl::has_terminal_type(uint16_t type) const
{
    // The root holds the output terminal, which the search through the input terminals does not
    // look at, so it is tested separately.
    return uac_terminal_type_matches(type, root->output->wTerminalType) || has_input_terminal_type(type);
}

std::vector<std::shared_ptr<uac_audio_route>> uac_audio_control::get_audio_routes(uint16_t inType,
                                                                                  uint16_t outType) const
{
    std::vector<std::shared_ptr<uac_audio_route>> found;
    for (const auto& route : routes)
    {
        // The static cast holds because parse_audiocontrol fills routes with uac_audio_route_impl
        // objects; another route class put in there would break it.
        const auto& impl = static_cast<const uac_audio_route_impl&>(*route);
        if (uac_terminal_type_matches(outType, impl.root->output->wTerminalType) &&
            impl.has_input_terminal_type(inType))
        {
            found.push_back(route);
        }
    }
    return found;
}

const uac_stream_if_impl& uac_audio_control::get_stream_interface(
    const std::shared_ptr<uac_audio_route>& route) const
{
    // A null route and a route of another class both give a null pointer here and end in the
    // out_of_range below.
    const auto* impl = dynamic_cast<const uac_audio_route_impl*>(route.get());
    if (impl != nullptr)
    {
        const uint8_t terminal = impl->root->output->bTerminalID;
        for (const auto& stream : stream_ifs)
        {
            // A streaming setting names the terminal it is linked to, and here that is compared
            // with the output terminal's ID. A playback stream is linked to an input terminal
            // instead, so a route to a speaker normally finds no interface. An interface without
            // recorded settings cannot match.
            if (std::any_of(stream->altsettings.begin(), stream->altsettings.end(),
                            [&](const uac_altsetting& setting) { return setting.bTerminalLink == terminal; }))
            {
                return *stream;
            }
        }
    }
    throw std::out_of_range("missing stream interface for a given route");
}

void uac_audio_control::dump(FILE* out, const std::string& interface_name) const
{
    FILE* stream = out != nullptr ? out : stderr;
    std::fprintf(stream, "--- USB AUDIO DEVICE CONFIGURATION ---\n");
    std::fprintf(stream, "Audio Control:\n");
    std::fprintf(stream, "bcdADC: 0x%04x\n", bcdADC);
    std::fprintf(stream, "bInterfaceNumber: %d\n", bInterfaceNumber);
    // An index of 0 means that the interface has no string, so the given name is left out.
    if (iInterface != 0)
    {
        std::fprintf(stream, "iInterface: %s\n", interface_name.c_str());
    }
    else
    {
        std::fprintf(stream, "iInterface: 0\n");
    }
    std::fprintf(stream, "Input Terminals:\n");
    for (const auto& terminal : input_terminals)
    {
        std::fprintf(stream, "- bTerminalID: %d\n", terminal->bTerminalID);
        std::fprintf(stream, "\twTerminalType: 0x%04x\n", terminal->wTerminalType);
        std::fprintf(stream, "\tbAssocTerminal: %d\n", terminal->bAssocTerminal);
        std::fprintf(stream, "\tbNrChannels: %d\n", terminal->bNrChannels);
        std::fprintf(stream, "\twChannelConfig: 0x%04x\n", terminal->wChannelConfig);
        std::fprintf(stream, "\tiTerminal: %d\n", terminal->iTerminal);
    }
    std::fprintf(stream, "Units:\n");
    for (const auto& unit : units)
    {
        std::fprintf(stream, "- bUnitID: %d\n", unit->bUnitID);
        std::fprintf(stream, "\tunitType: 0x%02x\n", unit->unitType);
    }
    std::fprintf(stream, "Output Terminals:\n");
    for (const auto& terminal : output_terminals)
    {
        std::fprintf(stream, "- bTerminalID: %d\n", terminal->bTerminalID);
        std::fprintf(stream, "\twTerminalType: 0x%04x\n", terminal->wTerminalType);
        std::fprintf(stream, "\tbAssocTerminal: %d\n", terminal->bAssocTerminal);
        std::fprintf(stream, "\tbSourceID: %d\n", terminal->bSourceID);
        std::fprintf(stream, "\tiTerminal: %d\n", terminal->iTerminal);
    }
    std::fprintf(stream, "Audio Streams:\n");
    for (const auto& interface : stream_ifs)
    {
        std::fprintf(stream, "- bInterfaceNr: %d\n", interface->bInterfaceNr);
        for (const uac_altsetting& setting : interface->altsettings)
        {
            std::fprintf(stream, "\tbAlternateSetting: %d\n", setting.bAlternateSetting);
            std::fprintf(stream, "\t  bTerminalLink: %d\n", setting.bTerminalLink);
            std::fprintf(stream, "\t  wFormatTag: 0x%04x\n", unsigned(setting.wFormatTag));
            std::fprintf(stream, "\t  bDelay: %d\n", setting.bDelay);
            // Not null, since parse_audiostreaming_intf records no setting without a format.
            const uac_format& format = *setting.format;
            std::fprintf(stream, "\t  bFormatType: 0x%02x\n", unsigned(format.bFormatType));
            if (format.IsTypeIOrIII())
            {
                std::fprintf(stream, "\t  bNrChannels: %d\n", format.bNrChannels);
                std::fprintf(stream, "\t  bSubframeSize: %d\n", format.bSubframeSize);
                std::fprintf(stream, "\t  bBitResolution: %d\n", format.bBitResolution);
                std::fprintf(stream, "\t  bSamFreqType: %d\n", format.bSamFreqType);
                if (format.bSamFreqType == 0)
                {
                    std::fprintf(stream, "\t  tLowerSamFreq: %d\n", int(format.tLowerSamFreq));
                    std::fprintf(stream, "\t  tUpperSamFreq: %d\n", int(format.tUpperSamFreq));
                }
                for (size_t i = 0; i < format.tSamFreq.size(); ++i)
                {
                    std::fprintf(stream, "\t  tSamFreq[%d]: %d\n", int(i), int(format.tSamFreq[i]));
                }
            }
            std::fprintf(stream, "\t  wMaxPacketSize: %d\n", setting.wMaxPacketSize);
        }
    }
}

std::unique_ptr<uac_audio_control> uac_scan_config(const libusb_config_descriptor& config)
{
    std::unique_ptr<uac_audio_control> control;
    for (int i = 0; i < config.bNumInterfaces && config.interface != nullptr; ++i)
    {
        const libusb_interface& interface = config.interface[i];
        // The scan and its helpers read setting 0, so an interface without any setting has to be
        // passed over first.
        if (interface.num_altsetting < 1 || interface.altsetting == nullptr)
        {
            continue;
        }
        // Setting 0 stands for the whole interface when class and subclass are decided.
        const libusb_interface_descriptor& first = interface.altsetting[0];
        if (first.bInterfaceClass != CLASS_AUDIO)
        {
            continue;
        }
        UAC_LOG("found AUDIO Class interface, subclass=0x%x, protocol=%d", first.bInterfaceSubClass,
                first.bInterfaceProtocol);
        if (first.bInterfaceSubClass == SUBCLASS_AUDIOCONTROL)
        {
            control = parse_audiocontrol(first);
        }
        else if (first.bInterfaceSubClass == SUBCLASS_AUDIOSTREAMING)
        {
            // There is no header yet that could say which streaming interfaces belong to the
            // device, so the scan cannot go on.
            if (!control)
            {
                throw invalid_device_exception();
            }
            scan_audiostreaming(*control, interface);
        }
    }
    // No audio-control interface was found, as with any device that is not an audio one;
    // get_devices catches this and leaves the device out.
    if (!control)
    {
        throw invalid_device_exception();
    }
    return control;
}

std::unique_ptr<uac_audio_control> uac_scan_device(libusb_device* device)
{
    libusb_config_descriptor* config = nullptr;
    // A device that is not configured has no active configuration, so its first one is read
    // instead. Only when that fails too is the error thrown, with the code of the second call.
    if (backend().get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS || config == nullptr)
    {
        const int result = backend().get_config_descriptor(device, 0, &config);
        if (result != LIBUSB_SUCCESS || config == nullptr)
        {
            throw usb_exception_impl("libusb_get_config_descriptor()", result);
        }
    }
    // Frees the descriptor on return and also when the scan throws. The result can outlive it
    // because the parser copies the values it needs and keeps no pointer into the descriptor.
    struct Freed
    {
        libusb_config_descriptor* config;
        ~Freed() { backend().free_config_descriptor(config); }
    } freed{config};
    return uac_scan_config(*config);
}
}  // namespace uac
