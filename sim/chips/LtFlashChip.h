#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PagedRegisterChip.h"

// A bridge chip of the LT8668SX family with its flash (home page 0xE0): registers 0x58..0x5F of
// page 0xE0 are its flash controller:
//
//   0x5E mode: 0xDF the FIFO takes bytes from I2C and programs them, 0x5F it reads flash
//   0x59 FIFO input (a block write pushes every byte), 0x5F FIFO output (a block read pops)
//   0x5B, 0x5C, 0x5D the 24-bit flash address
//   0x5A command bits: 0x01 erase the 32 KiB block, 0x02 the 4 KiB sector at the address,
//        0x04 write enable, 0x08 write disable, 0x10 start (program the FIFO at the address, or
//        fill the FIFO from it), 0x20 empty the FIFOs
//
// As on a flash, erasing and programming need the write enable first, which each of them then
// clears, an erased byte is 0xFF and programming only clears bits. The flash lives in a file of the
// chip's own under the board's state folder, written through at every change, so what a server
// programmed is there at its next start; without a usable file the flash is kept in memory only.
// The receiver bridge and the HDMI output stage models derive from it.
class CLtFlashChip : public CPagedRegisterChip
{
public:
    static constexpr uint8_t HOME_PAGE = 0xE0;
    static constexpr size_t FIFO_SIZE = 32;

    // One erase or program the flash carried out.
    struct FlashOp_t
    {
        enum Kind_e
        {
            BlockErase,
            SectorErase,
            Program,
        } kind;
        uint32_t address;
        std::vector<uint8_t> data;  // what was programmed
    };

    // `flashFile` is a host path; empty keeps the flash in memory. `model` names the chip in logs.
    CLtFlashChip(const char* model, uint32_t flashSize, const std::string& flashFile);
    ~CLtFlashChip() override;
    CLtFlashChip(const CLtFlashChip&) = delete;
    CLtFlashChip& operator=(const CLtFlashChip&) = delete;

    bool WriteRegister(uint8_t reg, uint8_t value) override;
    bool ReadRegister(uint8_t reg, uint8_t& value) override;
    bool WriteBlock(uint8_t reg, const uint8_t* data, size_t count) override;
    bool ReadBlock(uint8_t reg, uint8_t* out, size_t count) override;

    const std::vector<uint8_t>& Flash() const { return m_Flash; }
    // The flash bytes from an address (cut at the end of the flash).
    std::vector<uint8_t> FlashBytes(uint32_t address, size_t count) const;
    // Erases and programs in order, and the pages read since the chip was made.
    const std::vector<FlashOp_t>& FlashOps() const { return m_Ops; }
    size_t PagesRead() const { return m_PagesRead; }
    // Erases and programs refused because the write enable was not set.
    size_t Refused() const { return m_Refused; }
    bool IsBacked() const { return m_Fd >= 0; }
    // A worn cell: programming leaves the byte at this address as it is (a test's fault).
    void FailProgramAt(uint32_t address) { m_Worn.push_back(address); }

private:
    bool IsController(uint8_t reg) const;
    void Command(uint8_t bits);
    uint32_t Address() const;
    void Erase(uint32_t size, FlashOp_t::Kind_e kind);
    void Program();
    void Fill();
    void Persist(uint32_t address, size_t count);

    const char* const m_Model;
    const uint32_t m_FlashSize;
    std::vector<uint8_t> m_Flash;
    int m_Fd = -1;
    bool m_WriteEnabled = false;
    std::vector<uint8_t> m_InFifo;
    std::vector<uint8_t> m_OutFifo;
    size_t m_OutNext = 0;
    std::vector<FlashOp_t> m_Ops;
    size_t m_PagesRead = 0;
    size_t m_Refused = 0;
    std::vector<uint32_t> m_Worn;
};
