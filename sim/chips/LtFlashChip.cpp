/*
 * Emulates a flash controller behind a window of home-page registers. Writes are stored as plain
 * registers first, so a command finds its address and mode there; input bytes gather in one FIFO
 * and flash reads leave through another. Command dispatches to Erase, Program and Fill, and the
 * two that change the flash pass the changed range to Persist. The vector in memory is what all
 * reads use; the file is only a copy for the next start.
 */
#include "LtFlashChip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <log4cpp/Category.hh>

namespace
{
constexpr uint8_t REG_FIFO_IN = 0x59;
constexpr uint8_t REG_COMMAND = 0x5A;
constexpr uint8_t REG_ADDRESS = 0x5B;
constexpr uint8_t REG_MODE = 0x5E;
constexpr uint8_t REG_FIFO_OUT = 0x5F;
constexpr uint8_t MODE_PROGRAM = 0xDF;
constexpr uint8_t MODE_READ = 0x5F;
constexpr uint8_t CMD_BLOCK_ERASE = 0x01;
constexpr uint8_t CMD_SECTOR_ERASE = 0x02;
constexpr uint8_t CMD_WRITE_ENABLE = 0x04;
constexpr uint8_t CMD_WRITE_DISABLE = 0x08;
constexpr uint8_t CMD_START = 0x10;
constexpr uint8_t CMD_FIFO_RESET = 0x20;

log4cpp::Category& Log() { return log4cpp::Category::getInstance("sim.chips"); }

bool ReadWhole(int fd, std::vector<uint8_t>& bytes)
{
    return ::pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
}

bool WriteAt(int fd, const uint8_t* data, size_t count, off_t offset)
{
    return ::pwrite(fd, data, count, offset) == static_cast<ssize_t>(count);
}
}  // namespace

CLtFlashChip::CLtFlashChip(const char* model, uint32_t flashSize, const std::string& flashFile)
    : CPagedRegisterChip(HOME_PAGE), m_Model(model), m_FlashSize(flashSize), m_Flash(flashSize, 0xFF)
{
    if (flashFile.empty())
        return;

    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    m_Fd = ::open(flashFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    struct stat st{};
    if (m_Fd < 0 || ::fstat(m_Fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        Log().error("%s model: cannot use %s as its flash (%s); the flash is kept in memory", m_Model,
                    flashFile.c_str(), std::strerror(errno));
        if (m_Fd >= 0)
            ::close(m_Fd);
        // -1 means memory only: IsBacked, Persist and the destructor all test for it.
        m_Fd = -1;
        return;
    }
    // A file of another size is not this chip's flash: it starts erased.
    if (st.st_size == static_cast<off_t>(m_FlashSize) && ReadWhole(m_Fd, m_Flash))
        return;
    // Filled again because a short read may already have replaced part of the vector.
    std::fill(m_Flash.begin(), m_Flash.end(), 0xFF);
    if (::ftruncate(m_Fd, 0) != 0 || !WriteAt(m_Fd, m_Flash.data(), m_Flash.size(), 0))
        Log().error("%s model: cannot write %s; its flash may not outlive the server", m_Model, flashFile.c_str());
}

CLtFlashChip::~CLtFlashChip()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
}

bool CLtFlashChip::IsController(uint8_t reg) const
{
    return Page() == HOME_PAGE && reg >= 0x58 && reg <= REG_FIFO_OUT;
}

bool CLtFlashChip::WriteRegister(uint8_t reg, uint8_t value)
{
    CPagedRegisterChip::WriteRegister(reg, value);
    if (!IsController(reg))
        return true;
    // Bytes beyond the 32nd are dropped from the FIFO until a program or a FIFO reset empties it.
    if (reg == REG_FIFO_IN && m_InFifo.size() < FIFO_SIZE)
        m_InFifo.push_back(value);
    else if (reg == REG_COMMAND)
        Command(value);
    return true;
}

bool CLtFlashChip::ReadRegister(uint8_t reg, uint8_t& value)
{
    if (!IsController(reg) || reg != REG_FIFO_OUT)
        return CPagedRegisterChip::ReadRegister(reg, value);
    // Each read takes the next byte; an exhausted FIFO answers 0xFF and does not advance.
    value = m_OutNext < m_OutFifo.size() ? m_OutFifo[m_OutNext++] : 0xFF;
    return true;
}

bool CLtFlashChip::WriteBlock(uint8_t reg, const uint8_t* data, size_t count)
{
    // The FIFO's input takes the whole block; elsewhere the register pointer moves on.
    if (!IsController(reg) || reg != REG_FIFO_IN)
        return CChipModel::WriteBlock(reg, data, count);
    for (size_t i = 0; i < count; ++i)
        WriteRegister(reg, data[i]);
    return true;
}

bool CLtFlashChip::ReadBlock(uint8_t reg, uint8_t* out, size_t count)
{
    if (!IsController(reg) || reg != REG_FIFO_OUT)
        return CChipModel::ReadBlock(reg, out, count);
    for (size_t i = 0; i < count; ++i)
        ReadRegister(reg, out[i]);
    return true;
}

uint32_t CLtFlashChip::Address() const
{
    // Most significant byte first: 0x01, 0x20, 0x00 in 0x5B..0x5D give 0x012000.
    return (uint32_t(Get(HOME_PAGE, REG_ADDRESS)) << 16) | (uint32_t(Get(HOME_PAGE, REG_ADDRESS + 1)) << 8) |
           Get(HOME_PAGE, REG_ADDRESS + 2);
}

void CLtFlashChip::Command(uint8_t bits)
{
    // The bits are handled in a fixed order, so one value can combine them: 0x05 enables writing
    // and then erases a block. With both 0x04 and 0x08 set, the disable wins.
    if (bits & CMD_FIFO_RESET)
    {
        m_InFifo.clear();
        m_OutFifo.clear();
        m_OutNext = 0;
    }
    if (bits & CMD_WRITE_ENABLE)
        m_WriteEnabled = true;
    if (bits & CMD_WRITE_DISABLE)
        m_WriteEnabled = false;
    if (bits & CMD_BLOCK_ERASE)
        Erase(32 * 1024, FlashOp_t::BlockErase);
    if (bits & CMD_SECTOR_ERASE)
        Erase(4 * 1024, FlashOp_t::SectorErase);
    if (bits & CMD_START)
    {
        const uint8_t mode = Get(HOME_PAGE, REG_MODE);
        if (mode == MODE_PROGRAM)
            Program();
        else if (mode == MODE_READ)
            Fill();
    }
}

void CLtFlashChip::Erase(uint32_t size, FlashOp_t::Kind_e kind)
{
    if (!m_WriteEnabled)
    {
        ++m_Refused;
        return;
    }
    // One enable pays for one operation, even one whose address lies beyond the flash.
    m_WriteEnabled = false;
    // Rounds down to the start of the unit, which needs a power of two: address 0x00A123 gives
    // 0x8000 for a 32 KiB block and 0xA000 for a 4 KiB sector.
    const uint32_t start = Address() & ~(size - 1);
    m_Ops.push_back({kind, start, {}});
    if (start >= m_FlashSize)
        return;
    // Stays in range only while the flash size is a multiple of the erase size; the 64 KiB and 512
    // KiB chips meet this.
    std::fill_n(m_Flash.begin() + start, size, uint8_t(0xFF));
    Persist(start, size);
}

void CLtFlashChip::Program()
{
    if (!m_WriteEnabled)
    {
        ++m_Refused;
        return;
    }
    m_WriteEnabled = false;
    const uint32_t address = Address();
    m_Ops.push_back({FlashOp_t::Program, address, m_InFifo});
    // Bytes past the end of the flash are cut off, not wrapped to its start. The operation
    // recorded above still holds the whole FIFO.
    const size_t count = address < m_FlashSize ? std::min<size_t>(m_InFifo.size(), m_FlashSize - address) : 0;
    for (size_t i = 0; i < count; ++i)
    {
        if (std::find(m_Worn.begin(), m_Worn.end(), address + i) == m_Worn.end())
            m_Flash[address + i] &= m_InFifo[i];
    }
    // Emptied so that the next page starts clean. A refused program returns earlier and keeps its
    // bytes.
    m_InFifo.clear();
    Persist(address, count);
}

void CLtFlashChip::Fill()
{
    m_OutFifo = FlashBytes(Address(), FIFO_SIZE);
    // Past the end of the flash the FIFO is padded as if erased, so a fill always yields 32 bytes.
    m_OutFifo.resize(FIFO_SIZE, 0xFF);
    m_OutNext = 0;
    ++m_PagesRead;
}

std::vector<uint8_t> CLtFlashChip::FlashBytes(uint32_t address, size_t count) const
{
    if (address >= m_FlashSize)
        return {};
    const size_t available = std::min<size_t>(count, m_FlashSize - address);
    return std::vector<uint8_t>(m_Flash.begin() + address, m_Flash.begin() + address + available);
}

void CLtFlashChip::Persist(uint32_t address, size_t count)
{
    // The count test comes first because `address` may lie outside the flash when nothing was
    // programmed, and indexing there would be invalid.
    if (m_Fd >= 0 && count > 0 && !WriteAt(m_Fd, &m_Flash[address], count, address))
        Log().error("%s model: writing its flash file failed: %s", m_Model, std::strerror(errno));
}
