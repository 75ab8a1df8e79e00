#include "CReadWriteLock.h"

namespace ZEL
{
namespace
{
// The lock is held for short spans: a thread that finds it taken looks again for a little while
// before it sleeps, which costs less than a sleep and a wake when the holder is nearly done.
constexpr int SPINS = 100;

void Relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield" ::: "memory");
#endif
}
}  // namespace

// Every wait counts itself in m_Waiting before it looks at the state, and every change that may
// end a wait changes the state before it looks at m_Waiting (all in one order): an unlock either
// sees the waiter, or the waiter sees what the unlock did. The wake is under the gate, where the
// waiter looks and waits in one step.

void CReadWriteLock::LockSharedSlow()
{
    // Out of the writer's way first: the last reader out lets a waiting writer in.
    unlock_shared();
    for (int i = 0;; ++i)
    {
        if (i < SPINS)
        {
            Relax();
            if ((m_State.load(std::memory_order_relaxed) & WRITER) != 0)
            {
                continue;
            }
        }
        else
        {
            std::unique_lock<std::mutex> gate(m_Gate);
            m_Waiting.fetch_add(1, std::memory_order_seq_cst);
            m_Changed.wait(gate, [this] { return (m_State.load(std::memory_order_seq_cst) & WRITER) == 0; });
            m_Waiting.fetch_sub(1, std::memory_order_seq_cst);
        }
        if ((m_State.fetch_add(1, std::memory_order_seq_cst) & WRITER) == 0)
        {
            return;
        }
        unlock_shared();  // another writer came first
    }
}

void CReadWriteLock::LockSlow()
{
    for (int i = 0; i < SPINS; ++i)
    {
        Relax();
        uint32_t idle = 0;
        if (m_State.load(std::memory_order_relaxed) == 0 &&
            m_State.compare_exchange_weak(idle, WRITER, std::memory_order_seq_cst))
        {
            return;
        }
    }
    std::unique_lock<std::mutex> gate(m_Gate);
    m_Waiting.fetch_add(1, std::memory_order_seq_cst);
    // First the writer bit, once no other writer has it: from then on new readers stay out.
    uint32_t state = m_State.load(std::memory_order_seq_cst);
    for (;;)
    {
        if ((state & WRITER) != 0)
        {
            m_Changed.wait(gate);
            state = m_State.load(std::memory_order_seq_cst);
        }
        else if (m_State.compare_exchange_weak(state, state | WRITER, std::memory_order_seq_cst))
        {
            break;
        }
    }
    // Then the readers still in leave.
    m_Changed.wait(gate, [this] { return m_State.load(std::memory_order_seq_cst) == WRITER; });
    m_Waiting.fetch_sub(1, std::memory_order_seq_cst);
}

void CReadWriteLock::Wake()
{
    std::lock_guard<std::mutex> gate(m_Gate);
    m_Changed.notify_all();
}
}  // namespace ZEL
