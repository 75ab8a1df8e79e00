#pragma once

// The mixer half of our tinyalsa 2.x stand-in, on alsa-lib's control interface: a sound card's
// controls by index and by name, their names, types, ranges and values, and percentages that
// run linearly over a control's min..max range. Calls fail with a negative errno value; opening a
// card that is not there gives nullptr.
//
// Only the board's own cards are opened: under any other board root (a simulated unit, a test)
// there is no card, so no sound card of the machine the unit runs on is touched.

struct mixer;
struct mixer_ctl;

enum mixer_ctl_type
{
    MIXER_CTL_TYPE_BOOL,
    MIXER_CTL_TYPE_INT,
    MIXER_CTL_TYPE_ENUM,
    MIXER_CTL_TYPE_BYTE,
    MIXER_CTL_TYPE_IEC958,
    MIXER_CTL_TYPE_INT64,
    MIXER_CTL_TYPE_UNKNOWN,
    MIXER_CTL_TYPE_MAX,
};

mixer* mixer_open(unsigned int card);
void mixer_close(mixer* mixer);
const char* mixer_get_name(const mixer* mixer);

unsigned int mixer_get_num_ctls(const mixer* mixer);
// nullptr for an index past the last control.
mixer_ctl* mixer_get_ctl(mixer* mixer, unsigned int id);
// The first control with the name; nullptr when none has it.
mixer_ctl* mixer_get_ctl_by_name(mixer* mixer, const char* name);

const char* mixer_ctl_get_name(const mixer_ctl* ctl);
mixer_ctl_type mixer_ctl_get_type(const mixer_ctl* ctl);
unsigned int mixer_ctl_get_num_values(const mixer_ctl* ctl);
int mixer_ctl_get_range_min(const mixer_ctl* ctl);
int mixer_ctl_get_range_max(const mixer_ctl* ctl);

// Value `id` of a boolean, integer, enumerated or byte control.
int mixer_ctl_get_value(const mixer_ctl* ctl, unsigned int id);
int mixer_ctl_set_value(mixer_ctl* ctl, unsigned int id, int value);

// Value `id` of an integer control as a percentage of its range: min + percent x (max - min) / 100
// written (the percentage held to 0..100), (value - min) x 100 / (max - min) read.
int mixer_ctl_get_percent(const mixer_ctl* ctl, unsigned int id);
int mixer_ctl_set_percent(mixer_ctl* ctl, unsigned int id, int percent);

// The linear mapping itself, for a range min..max.
int mixer_percent_to_value(int min, int max, int percent);
int mixer_value_to_percent(int min, int max, int value);

// A change of one of the card's controls, as the card's control events report it.
struct mixer_ctl_event
{
    int type;  // SNDRV_CTL_EVENT_ELEM (0)
    union
    {
        struct
        {
            unsigned int mask;  // what changed: value 1, info 2, add 4, tlv 8; removal all bits
            struct
            {
                unsigned int numid;
                int iface;
                unsigned int device;
                unsigned int subdevice;
                unsigned char name[44];
                unsigned int index;
            } id;
        } element;
        unsigned char data[60];
    } data;
};

// Turns the card's control events on (subscribe 1) or off (0); 0 or a negative error.
int mixer_subscribe_events(mixer* mixer, int subscribe);
// 1 when an event is there to read, 0 at the time-out (milliseconds, -1 waits for ever), or a
// negative error.
int mixer_wait_event(mixer* mixer, int timeout);
// 1 with the next event in `event`, 0 when none is queued, or a negative error.
int mixer_read_event(mixer* mixer, mixer_ctl_event* event);
