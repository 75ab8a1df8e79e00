/*
 * Adds identity registers and a command mailbox to the flash chip: a register write goes through
 * CLtFlashChip first, and a write flag on the home page is then acted on and echoed.
 */
#include "Lt86121exChip.h"

CLt86121exChip::CLt86121exChip(const std::string& flashFile, uint8_t firmwareMajor, uint8_t firmwareMinor)
    : CLtFlashChip("LT86121EX", FLASH_SIZE, flashFile)
{
    Set(0xE1, 0x00, 0x19);
    Set(0xE1, 0x01, 0x01);
    Set(0xE1, 0x02, 0xE2);
    Set(HOME_PAGE, 0x83, firmwareMajor);
    Set(HOME_PAGE, 0x84, firmwareMinor);
}

bool CLt86121exChip::WriteRegister(uint8_t reg, uint8_t value)
{
    CLtFlashChip::WriteRegister(reg, value);
    if (Page() != HOME_PAGE || reg != WRITE_FLAG_REG || m_Silent)
        return true;
    // Only 2 takes the mailbox; 1 is merely echoed. The echo follows even when TakeCommand rejects
    // the header, so it does not prove that a command was recorded.
    if (value == 2)
        TakeCommand();
    Set(HOME_PAGE, WRITE_FLAG_ECHO_REG, value);
    return true;
}

void CLt86121exChip::TakeCommand()
{
    uint8_t mailbox[MAILBOX_SIZE];
    for (size_t i = 0; i < MAILBOX_SIZE; ++i)
        mailbox[i] = Get(HOME_PAGE, static_cast<uint8_t>(MAILBOX_REG + i));
    if (mailbox[0] != 'W' || mailbox[1] != 'F' || mailbox[3] != ':')
        return;
    m_Commands.push_back({mailbox[2], std::vector<uint8_t>(mailbox + 4, mailbox + MAILBOX_SIZE)});
    const uint8_t header[4] = {'A', 'K', mailbox[2], ':'};
    // The 34 bytes from 0x85 end at 0xA6, short of the echo register 0xAE.
    for (size_t i = 0; i < MAILBOX_SIZE; ++i)
        Set(HOME_PAGE, static_cast<uint8_t>(RESPONSE_REG + i), i < 4 ? header[i] : mailbox[i]);
}

std::array<uint8_t, 14> CLt86121exChip::AudioInfoFrame() const
{
    std::array<uint8_t, 14> frame{};
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = Get(AUDIO_INFOFRAME_PAGE, static_cast<uint8_t>(0xB1 + i));
    return frame;
}
