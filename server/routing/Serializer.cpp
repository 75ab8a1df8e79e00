#include "Serializer.h"

void Serializer::Wait()
{
    m_Continue.exchange(false);
    m_Semaphore.Wait();
}

void Serializer::Notify()
{
    m_Semaphore.Signal();
}

void Serializer::Reset()
{
    while (m_Semaphore.TryWait())
    {
    }
    m_Continue.exchange(true);
}
