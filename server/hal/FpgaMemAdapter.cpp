#include "FpgaMemAdapter.h"

#include "RegisterSequence.h"

#include <atomic>

namespace
{
// The store the process-wide window uses, and the window once built.
std::atomic<IMemAdapter*> s_Store{nullptr};
std::atomic<FpgaMemAdapter*> s_Instance{nullptr};
}  // namespace

FpgaMemAdapter* FpgaMemAdapter::Instance()
{
    static FpgaMemAdapter instance(s_Store.load());
    s_Instance.store(&instance);
    return &instance;
}

void FpgaMemAdapter::UseStore(IMemAdapter* store)
{
    s_Store.store(store);
    if (FpgaMemAdapter* instance = s_Instance.load())
    {
        instance->ReplaceStore(store);
    }
}

FpgaMemAdapter::CScopedStore::CScopedStore(IMemAdapter& store) : m_Previous(s_Store.load())
{
    UseStore(&store);
}

FpgaMemAdapter::CScopedStore::~CScopedStore()
{
    UseStore(m_Previous);
}

FpgaMemAdapter::FpgaMemAdapter(IMemAdapter& store) : FpgaMemAdapter(&store) {}

FpgaMemAdapter::FpgaMemAdapter(IMemAdapter* store) : MemAdapter(WINDOW_BASE, WINDOW_SIZE, store) {}

FpgaMemAdapter::~FpgaMemAdapter()
{
    if (s_Instance.load() == this)
    {
        s_Instance.store(nullptr);
    }
}

void FpgaMemAdapter::ReplaceStore(IMemAdapter* store)
{
    QW::CMutex::Guard guard(m_Mutex);
    SetStore(store);
    m_SwitchUsers.clear();
    m_SwitchPolarity.clear();
}

uint32_t FpgaMemAdapter::Read(uint32_t offset)
{
    QW::CMutex::Guard guard(m_Mutex);
    return MemAdapter::Read(offset);
}

void FpgaMemAdapter::Write(uint32_t offset, uint32_t value)
{
    QW::CMutex::Guard guard(m_Mutex);
    MemAdapter::Write(offset, value);
}

bool FpgaMemAdapter::IsValid() const
{
    QW::CMutex::Guard guard(m_Mutex);
    return MemAdapter::IsValid();
}

uint32_t FpgaMemAdapter::ReadPhysicalAddr(uint32_t address)
{
    QW::CMutex::Guard guard(m_Mutex);
    return MemAdapter::ReadPhysicalAddr(address);
}

void FpgaMemAdapter::WritePhysicalAddr(uint32_t address, uint32_t value)
{
    QW::CMutex::Guard guard(m_Mutex);
    MemAdapter::WritePhysicalAddr(address, value);
}

void FpgaMemAdapter::WriteBitField(uint32_t offset, uint32_t bit, bool set)
{
    QW::CMutex::Guard guard(m_Mutex);
    if (bit > 31)
    {
        return;
    }
    RegisterSequence::WriteBit(*this, offset, bit, set);
}

void FpgaMemAdapter::RegisterCommonSwitchReg(uint32_t offset, const std::string& user, bool polarity)
{
    QW::CMutex::Guard guard(m_Mutex);
    m_SwitchUsers[offset].emplace(user, false);
    m_SwitchPolarity[offset] = polarity;
}

void FpgaMemAdapter::WriteCommonSwitchReg(uint32_t offset, const std::string& user, bool enable)
{
    QW::CMutex::Guard guard(m_Mutex);
    auto users = m_SwitchUsers.find(offset);
    if (users == m_SwitchUsers.end())
    {
        return;
    }
    auto vote = users->second.find(user);
    if (vote != users->second.end())
    {
        vote->second = enable;
    }
    const bool polarity = m_SwitchPolarity[offset];
    // AND polarity: the first user against ends it with 0; OR polarity: the first user for, with 1.
    uint32_t value = polarity ? 1 : 0;
    for (const auto& [name, enabled] : users->second)
    {
        if (enabled != polarity)
        {
            value = enabled ? 1 : 0;
            break;
        }
    }
    Write(offset, value);
}
