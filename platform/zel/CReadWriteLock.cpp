#include "CReadWriteLock.h"

namespace ZEL
{
// Every wait counts itself in m_Waiting before it looks at the state, and every change that may
// end a wait changes the state before it looks at m_Waiting (all in one order): an unlock either
// sees the waiter, or the waiter sees what the unlock did. The wake is under the gate, where the
// waiter looks and waits in one step.

void CReadWriteLock::LockSharedSlow()
{
    std::unique_lock<std::mutex> gate(m_Gate);
    m_Waiting.fetch_add(1, std::memory_order_seq_cst);
    for (;;)
    {
        // A writer has it or waits for it: step back (the last reader out lets a waiting writer
        // in; the gate is held here, so it is woken in place), and come in once it is done.
        if (m_State.fetch_sub(1, std::memory_order_seq_cst) == (WRITER | 1))
        {
            m_Changed.notify_all();
        }
        m_Changed.wait(gate, [this] { return (m_State.load(std::memory_order_seq_cst) & WRITER) == 0; });
        if ((m_State.fetch_add(1, std::memory_order_seq_cst) & WRITER) == 0)
        {
            break;
        }
    }
    m_Waiting.fetch_sub(1, std::memory_order_seq_cst);
}

void CReadWriteLock::LockSlow()
{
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
