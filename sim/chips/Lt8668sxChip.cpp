/*
 * Presents fixed identity registers and lets a test switch the input status registers on and off;
 * paging and flash come from CLtFlashChip.
 */
#include "Lt8668sxChip.h"

CLt8668sxChip::CLt8668sxChip(const std::string& flashFile, uint8_t firmwareMajor, uint8_t firmwareMinor,
                             uint8_t osdMajor, uint8_t osdMinor)
    : CLtFlashChip("LT8668SX", FLASH_SIZE, flashFile)
{
    // Set names the page itself, so the page selected at start stays the home page.
    Set(0xE1, 0x00, 0x19);
    Set(0xE1, 0x01, 0x01);
    Set(HOME_PAGE, 0x82, firmwareMajor);
    Set(HOME_PAGE, 0x83, firmwareMinor);
    Set(HOME_PAGE, 0xA6, osdMajor);
    Set(HOME_PAGE, 0xA7, osdMinor);
    Set(0xF0, 0xAC, 3);
}

void CLt8668sxChip::SetHdmiSource(bool plugged, bool locked)
{
    // The hot-plug flag does not depend on `locked`: plugged without locked is a source with no
    // picture measured.
    Set(HOME_PAGE, 0xA5, plugged ? 1 : 0);
    struct Register_t
    {
        uint8_t reg;
        uint8_t value;
    };
    // Active size, pixel clock in kHz and totals, big-endian; depth, chroma, HDCP; audio channel
    // count code, sample frequency (bits 4..2) and size (bits 1..0), allocation, coding type.
    static const Register_t picture[] = {
        {0x8C, 0x07}, {0x8D, 0x80}, {0x8E, 0x04}, {0x8F, 0x38},
        {0x85, 0x02}, {0x86, 0x44}, {0x87, 0xD4}, {0x88, 0x08},
        {0x89, 0x98}, {0x8A, 0x04}, {0x8B, 0x65}, {0xA1, 0x02},
        {0xA2, 0x01}, {0x92, 0x00}, {0x9A, 0x01}, {0x9B, 0x03 << 2 | 0x03},
        {0x9D, 0x00}, {0x94, 0x00},
    };
    // Without a lock the same registers go to 0, so no earlier picture remains. With one, 0x8C and
    // 0x8D hold 0x0780, a width of 1920.
    for (const Register_t& entry : picture)
    {
        Set(HOME_PAGE, entry.reg, locked ? entry.value : 0);
    }
}

void CLt8668sxChip::SetUsbcPlugged(bool plugged)
{
    Set(HOME_PAGE, 0x95, plugged ? 1 : 0);
}
