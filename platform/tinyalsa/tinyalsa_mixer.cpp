/*
 * Presents one sound card's control interface as a mixer with a fixed list of controls. mixer_open
 * connects to the card and takes a snapshot of its controls; lookups by index or name use that
 * list, while values are read from and written to the card at each call. Value access checks the
 * index, reads the whole control and picks the accessor by type, and the percentage calls put a
 * linear mapping on top. For events, call mixer_subscribe_events first, then mixer_wait_event,
 * then mixer_read_event.
 */
#include "tinyalsa_mixer.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Path.h"
#include "tinyalsa_poll.h"

// One control of an open mixer. The id and info are owned and must be released through
// FreeControl, as there is no destructor to do it; the ctl handle is borrowed from the mixer, so a
// control must not be used after mixer_close.
struct mixer_ctl
{
    snd_ctl_t* ctl = nullptr;
    snd_ctl_elem_id_t* id = nullptr;
    // Read once in mixer_open; type, value count and range come from this copy.
    snd_ctl_elem_info_t* info = nullptr;
    std::string name;
};

struct mixer
{
    snd_ctl_t* ctl = nullptr;
    std::string name;
    // Held by pointer, so the addresses handed out by the lookups stay fixed while the vector
    // grows.
    std::vector<std::unique_ptr<mixer_ctl>> controls;
};

namespace
{
// Accepts a control that is only partly set up, which mixer_open relies on when an allocation
// fails.
void FreeControl(mixer_ctl& control)
{
    if (control.info != nullptr)
        snd_ctl_elem_info_free(control.info);
    if (control.id != nullptr)
        snd_ctl_elem_id_free(control.id);
}

// A control with 2 values accepts id 0 and 1. The null check comes first because the count is read
// through ctl.
bool ValueIndexFits(const mixer_ctl* ctl, unsigned int id)
{
    return ctl != nullptr && id < snd_ctl_elem_info_get_count(ctl->info);
}

// Reads the control's current values into value.
int ReadValue(const mixer_ctl* ctl, snd_ctl_elem_value_t* value)
{
    // The id tells the card which control to read, so it has to be set before the read.
    snd_ctl_elem_value_set_id(value, ctl->id);
    return snd_ctl_elem_read(ctl->ctl, value);
}
}  // namespace

mixer* mixer_open(unsigned int card)
{
    if (!QW::Path::IsBoardRoot())
        return nullptr;
    char device[32];
    std::snprintf(device, sizeof device, "hw:%u", card);
    auto opened = std::make_unique<mixer>();
    // Returning here frees only the mixer object, as there is no open handle to close yet.
    if (snd_ctl_open(&opened->ctl, device, 0) < 0)
        return nullptr;
    snd_ctl_card_info_t* cardInfo = nullptr;
    // The name is optional: if the card information can't be had, the mixer still opens with an
    // empty name.
    if (snd_ctl_card_info_malloc(&cardInfo) == 0)
    {
        if (snd_ctl_card_info(opened->ctl, cardInfo) == 0)
            opened->name = snd_ctl_card_info_get_name(cardInfo);
        snd_ctl_card_info_free(cardInfo);
    }
    snd_ctl_elem_list_t* list = nullptr;
    if (snd_ctl_elem_list_malloc(&list) < 0)
    {
        snd_ctl_close(opened->ctl);
        return nullptr;
    }
    // The list is fetched twice: the first pass, with no space allocated, only gives the count,
    // and the second fills in that many ids. If a step fails, the mixer is still returned, with no
    // controls.
    bool listed = snd_ctl_elem_list(opened->ctl, list) == 0;
    const unsigned int count = listed ? snd_ctl_elem_list_get_count(list) : 0;
    listed = listed && snd_ctl_elem_list_alloc_space(list, count) == 0 &&
             snd_ctl_elem_list(opened->ctl, list) == 0;
    for (unsigned int i = 0; listed && i < snd_ctl_elem_list_get_used(list); ++i)
    {
        auto control = std::make_unique<mixer_ctl>();
        control->ctl = opened->ctl;
        if (snd_ctl_elem_id_malloc(&control->id) < 0 || snd_ctl_elem_info_malloc(&control->info) < 0)
        {
            FreeControl(*control);
            // A control that can't be described is left out and the rest go on. Indexes for
            // mixer_get_ctl therefore count the kept controls, not the card's list positions.
            continue;
        }
        snd_ctl_elem_list_get_id(list, i, control->id);
        snd_ctl_elem_info_set_id(control->info, control->id);
        if (snd_ctl_elem_info(opened->ctl, control->info) < 0)
        {
            FreeControl(*control);
            continue;
        }
        control->name = snd_ctl_elem_id_get_name(control->id);
        opened->controls.push_back(std::move(control));
    }
    snd_ctl_elem_list_free_space(list);
    snd_ctl_elem_list_free(list);
    return opened.release();
}

void mixer_close(mixer* mixer)
{
    if (mixer == nullptr)
        return;
    // Frees what the controls own before the mixer is deleted, as deleting the vector would not
    // release the alsa-lib objects.
    for (auto& control : mixer->controls)
        FreeControl(*control);
    snd_ctl_close(mixer->ctl);
    delete mixer;
}

const char* mixer_get_name(const mixer* mixer)
{
    return mixer != nullptr ? mixer->name.c_str() : nullptr;
}

unsigned int mixer_get_num_ctls(const mixer* mixer)
{
    return mixer != nullptr ? static_cast<unsigned int>(mixer->controls.size()) : 0;
}

mixer_ctl* mixer_get_ctl(mixer* mixer, unsigned int id)
{
    if (mixer == nullptr || id >= mixer->controls.size())
        return nullptr;
    return mixer->controls[id].get();
}

mixer_ctl* mixer_get_ctl_by_name(mixer* mixer, const char* name)
{
    if (mixer == nullptr || name == nullptr)
        return nullptr;
    // The comparison is exact and case-sensitive, in list order.
    for (auto& control : mixer->controls)
        if (control->name == name)
            return control.get();
    return nullptr;
}

const char* mixer_ctl_get_name(const mixer_ctl* ctl)
{
    return ctl != nullptr ? ctl->name.c_str() : nullptr;
}

mixer_ctl_type mixer_ctl_get_type(const mixer_ctl* ctl)
{
    // Null gives the unknown type, so the range and percentage calls reject a null control through
    // their type check alone.
    if (ctl == nullptr)
        return MIXER_CTL_TYPE_UNKNOWN;
    switch (snd_ctl_elem_info_get_type(ctl->info))
    {
        case SND_CTL_ELEM_TYPE_BOOLEAN:
            return MIXER_CTL_TYPE_BOOL;
        case SND_CTL_ELEM_TYPE_INTEGER:
            return MIXER_CTL_TYPE_INT;
        case SND_CTL_ELEM_TYPE_ENUMERATED:
            return MIXER_CTL_TYPE_ENUM;
        case SND_CTL_ELEM_TYPE_BYTES:
            return MIXER_CTL_TYPE_BYTE;
        case SND_CTL_ELEM_TYPE_IEC958:
            return MIXER_CTL_TYPE_IEC958;
        case SND_CTL_ELEM_TYPE_INTEGER64:
            return MIXER_CTL_TYPE_INT64;
        default:
            return MIXER_CTL_TYPE_UNKNOWN;
    }
}

unsigned int mixer_ctl_get_num_values(const mixer_ctl* ctl)
{
    return ctl != nullptr ? snd_ctl_elem_info_get_count(ctl->info) : 0;
}

int mixer_ctl_get_range_min(const mixer_ctl* ctl)
{
    // The percentage calls check the type before asking for the range, so what they get back is a
    // real limit and not this error.
    if (mixer_ctl_get_type(ctl) != MIXER_CTL_TYPE_INT)
        return -EINVAL;
    return static_cast<int>(snd_ctl_elem_info_get_min(ctl->info));
}

int mixer_ctl_get_range_max(const mixer_ctl* ctl)
{
    if (mixer_ctl_get_type(ctl) != MIXER_CTL_TYPE_INT)
        return -EINVAL;
    return static_cast<int>(snd_ctl_elem_info_get_max(ctl->info));
}

int mixer_ctl_get_value(const mixer_ctl* ctl, unsigned int id)
{
    if (!ValueIndexFits(ctl, id))
        return -EINVAL;
    snd_ctl_elem_value_t* value = nullptr;
    snd_ctl_elem_value_alloca(&value);
    const int read = ReadValue(ctl, value);
    if (read < 0)
        return read;
    // The type picks the accessor, since the value object holds a union. 64-bit integer and IEC958
    // controls end in -EINVAL.
    switch (mixer_ctl_get_type(ctl))
    {
        case MIXER_CTL_TYPE_BOOL:
            return snd_ctl_elem_value_get_boolean(value, id);
        case MIXER_CTL_TYPE_INT:
            return static_cast<int>(snd_ctl_elem_value_get_integer(value, id));
        case MIXER_CTL_TYPE_ENUM:
            return static_cast<int>(snd_ctl_elem_value_get_enumerated(value, id));
        case MIXER_CTL_TYPE_BYTE:
            return snd_ctl_elem_value_get_byte(value, id);
        default:
            return -EINVAL;
    }
}

int mixer_ctl_set_value(mixer_ctl* ctl, unsigned int id, int newValue)
{
    if (!ValueIndexFits(ctl, id))
        return -EINVAL;
    snd_ctl_elem_value_t* value = nullptr;
    snd_ctl_elem_value_alloca(&value);
    // Writing sends all the control's values at once, so the current ones are read first. Setting
    // id 0 of a stereo volume at 40, 40 to 60 thus writes 60, 40 and leaves the other channel
    // alone.
    const int read = ReadValue(ctl, value);
    if (read < 0)
        return read;
    switch (mixer_ctl_get_type(ctl))
    {
        case MIXER_CTL_TYPE_BOOL:
            snd_ctl_elem_value_set_boolean(value, id, newValue != 0);
            break;
        case MIXER_CTL_TYPE_INT:
            snd_ctl_elem_value_set_integer(value, id, newValue);
            break;
        case MIXER_CTL_TYPE_ENUM:
            snd_ctl_elem_value_set_enumerated(value, id, static_cast<unsigned int>(newValue));
            break;
        case MIXER_CTL_TYPE_BYTE:
            snd_ctl_elem_value_set_byte(value, id, static_cast<unsigned char>(newValue));
            break;
        default:
            return -EINVAL;
    }
    const int written = snd_ctl_elem_write(ctl->ctl, value);
    // alsa-lib returns a positive number when the write changed the value; that is folded into 0,
    // so callers see just 0 or a negative error.
    return written < 0 ? written : 0;
}

int mixer_percent_to_value(int min, int max, int percent)
{
    if (percent > 100)
        percent = 100;
    else if (percent < 0)
        percent = 0;
    // The arithmetic is 64-bit because max - min and the product can overflow an int. The division
    // truncates: for 0..255, 50 percent gives 12750 / 100 = 127. For -100..0, 25 percent gives
    // -100 + 25 = -75.
    return static_cast<int>(min +
                            (static_cast<long long>(percent) * (static_cast<long long>(max) - min)) / 100);
}

int mixer_value_to_percent(int min, int max, int value)
{
    const long long range = static_cast<long long>(max) - min;
    // A control with a single possible value would otherwise divide by zero.
    if (range == 0)
        return 0;
    // Truncates as well, so a round trip can come back one lower: 127 in 0..255 gives 12700 / 255
    // = 49. The result is not clamped; a value outside the range gives a percentage outside
    // 0..100.
    return static_cast<int>(((static_cast<long long>(value) - min) * 100) / range);
}

int mixer_ctl_get_percent(const mixer_ctl* ctl, unsigned int id)
{
    if (mixer_ctl_get_type(ctl) != MIXER_CTL_TYPE_INT)
        return -EINVAL;
    const int value = mixer_ctl_get_value(ctl, id);
    // If the range starts at 0 or above, a negative value can only be an error code, so it is
    // passed on instead of being mapped.
    if (value < 0 && mixer_ctl_get_range_min(ctl) >= 0)
        return value;
    return mixer_value_to_percent(mixer_ctl_get_range_min(ctl), mixer_ctl_get_range_max(ctl), value);
}

int mixer_ctl_set_percent(mixer_ctl* ctl, unsigned int id, int percent)
{
    if (mixer_ctl_get_type(ctl) != MIXER_CTL_TYPE_INT)
        return -EINVAL;
    return mixer_ctl_set_value(
        ctl, id, mixer_percent_to_value(mixer_ctl_get_range_min(ctl), mixer_ctl_get_range_max(ctl), percent));
}

int mixer_subscribe_events(mixer* mixer, int subscribe)
{
    if (mixer == nullptr)
        return -EINVAL;
    // Events are read only after a wait has seen one; a read never blocks the caller.
    snd_ctl_nonblock(mixer->ctl, 1);
    return snd_ctl_subscribe_events(mixer->ctl, subscribe != 0 ? 1 : 0);
}

int mixer_wait_event(mixer* mixer, int timeout)
{
    if (mixer == nullptr)
        return -EINVAL;
    unsigned short events = 0;
    const int polled = tinyalsa_detail::PollHandle(mixer->ctl, timeout, snd_ctl_poll_descriptors_count,
                                                   snd_ctl_poll_descriptors, snd_ctl_poll_descriptors_revents, events);
    // A time-out (0) and a poll error (negative) go to the caller unchanged.
    if (polled <= 0)
        return polled;
    if ((events & (POLLERR | POLLNVAL)) != 0)
        return -EIO;
    return (events & POLLIN) != 0 ? 1 : 0;
}

int mixer_read_event(mixer* mixer, mixer_ctl_event* event)
{
    if (mixer == nullptr || event == nullptr)
        return -EINVAL;
    snd_ctl_event_t* read = nullptr;
    snd_ctl_event_alloca(&read);
    const int result = snd_ctl_read(mixer->ctl, read);
    // In the non-blocking mode set by mixer_subscribe_events, an empty queue shows up as -EAGAIN,
    // which is reported as 0 and not as an error.
    if (result <= 0)
        return result == -EAGAIN ? 0 : result;
    // Clearing first zeroes the fields that a non-element event leaves unset, and it keeps the
    // name terminated: the copy below takes at most 43 of the 44 bytes.
    std::memset(event, 0, sizeof *event);
    event->type = static_cast<int>(snd_ctl_event_get_type(read));
    if (snd_ctl_event_get_type(read) == SND_CTL_EVENT_ELEM)
    {
        event->data.element.mask = snd_ctl_event_elem_get_mask(read);
        event->data.element.id.numid = snd_ctl_event_elem_get_numid(read);
        event->data.element.id.iface = static_cast<int>(snd_ctl_event_elem_get_interface(read));
        event->data.element.id.device = snd_ctl_event_elem_get_device(read);
        event->data.element.id.subdevice = snd_ctl_event_elem_get_subdevice(read);
        event->data.element.id.index = snd_ctl_event_elem_get_index(read);
        const char* name = snd_ctl_event_elem_get_name(read);
        if (name != nullptr)
            std::strncpy(reinterpret_cast<char*>(event->data.element.id.name), name,
                         sizeof event->data.element.id.name - 1);
    }
    return 1;
}
