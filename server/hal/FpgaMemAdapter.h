#pragma once

#include "MemAdapter.h"

#include "CMutex.h"

#include <cstdint>
#include <map>
#include <string>

// The process-wide register window over the FPGA (physical 0x80000000, 512 MiB). Every access holds
// one re-entrant mutex, so components on different threads can share registers; it also offers a
// read-modify-write of one bit and shared switch registers on which several named users vote.
class FpgaMemAdapter : public MemAdapter
{
public:
    static constexpr uint32_t WINDOW_BASE = 0x80000000;
    static constexpr uint32_t WINDOW_SIZE = 0x20000000;

    // Built on first use, kept until the process ends.
    static FpgaMemAdapter* Instance();

    // Routes the process-wide window to a store (tests of components that use Instance()), or
    // back to the device with nullptr; a new store starts with no shared-switch users. Installed
    // before the first Instance() call, the device is never opened.
    static void UseStore(IMemAdapter* store);

    // Installs a store for a scope and puts the previous routing back afterwards.
    class CScopedStore
    {
    public:
        explicit CScopedStore(IMemAdapter& store);
        ~CScopedStore();
        CScopedStore(const CScopedStore&) = delete;
        CScopedStore& operator=(const CScopedStore&) = delete;

    private:
        IMemAdapter* m_Previous;
    };

    // A private window over a store, with the same locking and shared switches (tests).
    explicit FpgaMemAdapter(IMemAdapter& store);
    ~FpgaMemAdapter() override;

    using MemAdapter::Read;
    using MemAdapter::Write;
    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;
    bool IsValid() const override;
    uint32_t ReadPhysicalAddr(uint32_t address) override;
    void WritePhysicalAddr(uint32_t address, uint32_t value) override;

    // Sets or clears bit `bit` (0..31) as one locked read-modify-write; a larger bit number writes
    // nothing.
    void WriteBitField(uint32_t offset, uint32_t bit, bool set);

    // Adds a user (disabled; an existing one keeps its vote) and sets the register's polarity for
    // every user: true makes the register the AND of the votes, false the OR. Writes nothing.
    void RegisterCommonSwitchReg(uint32_t offset, const std::string& user, bool polarity);
    // Records the user's vote (an unregistered name changes no vote) and writes the register, 0 or
    // 1, from all votes; a register never registered is not written.
    void WriteCommonSwitchReg(uint32_t offset, const std::string& user, bool enable);

private:
    explicit FpgaMemAdapter(IMemAdapter* store);
    void ReplaceStore(IMemAdapter* store);

    // Register offset -> user name -> vote.
    std::map<uint32_t, std::map<std::string, bool>> m_SwitchUsers;
    // Register offset -> polarity.
    std::map<uint32_t, bool> m_SwitchPolarity;
    // Guards every access and both tables; the innermost lock of the process.
    mutable QW::CMutex m_Mutex{"FpgaMemAdapter"};
};
