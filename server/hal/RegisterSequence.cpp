#include "RegisterSequence.h"

#include "CMutex.h"
#include "Clock.h"

void RegisterSequence::Strobe(IMemAdapter& mem, uint32_t offset)
{
    mem.Write(offset, 1);
    mem.Write(offset, 0);
}

void RegisterSequence::Pulse(IMemAdapter& mem, uint32_t offset, uint64_t holdMs)
{
    mem.Write(offset, 1);
    QW::Clock::SleepMs(holdMs);
    mem.Write(offset, 0);
}

void RegisterSequence::WriteMasked(IMemAdapter& mem, uint32_t offset, uint32_t mask, uint32_t bits)
{
    mem.Write(offset, (mem.Read(offset) & ~mask) | bits);
}

void RegisterSequence::WriteBit(IMemAdapter& mem, uint32_t offset, uint32_t bit, bool set)
{
    const uint32_t mask = 1U << bit;
    WriteMasked(mem, offset, mask, set ? mask : 0);
}

uint32_t RegisterSequence::ReadSelected(IMemAdapter& mem, uint32_t selectOffset, uint32_t selection,
                                        uint32_t readOffset)
{
    static QW::CMutex selectMutex("RegisterSelect");
    QW::CMutex::Guard guard(selectMutex);
    mem.Write(selectOffset, selection);
    return mem.Read(readOffset);
}

void RegisterSequence::WriteAddress64(IMemAdapter& mem, uint32_t upperOffset, uint32_t lowerOffset,
                                      uint64_t address)
{
    mem.Write(upperOffset, static_cast<uint32_t>(address >> 32));
    mem.Write(lowerOffset, static_cast<uint32_t>(address));
}

void RegisterSequence::WriteTimingWords(IMemAdapter& mem, uint32_t base,
                                        const IpmxCommon::VideoTimingInfo_t& timing)
{
    const auto words = timing.GetRegisterWords();
    for (uint32_t n = 0; n < words.size(); ++n)
    {
        mem.Write(base + 4 * n, words[n]);
    }
}
