#pragma once

#include <cstdint>
#include <string>

#include "LtFlashChip.h"

// The LT8668SX HDMI and USB-C receiver bridge: a paged register chip (home page 0xE0) with its
// chip id 0x19 0x01 on page 0xE1, its firmware version in 0x82, 0x83 and its OSD version in 0xA6,
// 0xA7, an HDCP key in state 3 (page 0xF0, 0xAC) and no input (the status registers read 0 until a
// test sets them), and the flash controller of CLtFlashChip over a 512 KiB flash in a file of its
// own ("<state>/i2c-1-0x43.flash").
class CLt8668sxChip : public CLtFlashChip
{
public:
    static constexpr uint32_t FLASH_SIZE = 512 * 1024;

    // `flashFile` is a host path; empty keeps the flash in memory.
    CLt8668sxChip(const std::string& flashFile, uint8_t firmwareMajor, uint8_t firmwareMinor,
                  uint8_t osdMajor, uint8_t osdMinor);

    // A source on the HDMI connector: `plugged` drives its hot-plug line, `locked` adds the picture
    // the receiver measures, 1920x1080p60 (148.5 MHz, 2200x1125 total) YCbCr 4:2:2 10-bit, not
    // encrypted, with 48 kHz stereo 24-bit PCM. Neither: no source at all.
    void SetHdmiSource(bool plugged, bool locked);
    // A source on the USB-C connector (its hot-plug line only).
    void SetUsbcPlugged(bool plugged);
};
