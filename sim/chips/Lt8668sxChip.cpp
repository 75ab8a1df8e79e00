#include "Lt8668sxChip.h"

CLt8668sxChip::CLt8668sxChip(const std::string& flashFile, uint8_t firmwareMajor, uint8_t firmwareMinor,
                             uint8_t osdMajor, uint8_t osdMinor)
    : CLtFlashChip("LT8668SX", FLASH_SIZE, flashFile)
{
    Set(0xE1, 0x00, 0x19);
    Set(0xE1, 0x01, 0x01);
    Set(HOME_PAGE, 0x82, firmwareMajor);
    Set(HOME_PAGE, 0x83, firmwareMinor);
    Set(HOME_PAGE, 0xA6, osdMajor);
    Set(HOME_PAGE, 0xA7, osdMinor);
    Set(0xF0, 0xAC, 3);
}
