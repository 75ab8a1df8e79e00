#pragma once

#include "CFunctor.h"
#include "CThread.h"

namespace ZEL
{
class CServerDataEngine;

// A thread attached to a data engine for its whole life, running its body again and again from
// Run() to Cancel() (QW::CThread: a body that returns false parks the thread until the next Run).
// Named "ZelDbThread"; it takes the scheduling policy of the thread that builds it.
class CDbThread : public QW::CThread
{
public:
    CDbThread(CServerDataEngine& engine, const QW::CFunctor<bool()>& body, int priority);
    // Ends the thread before the body's holder can go.
    ~CDbThread();

    CServerDataEngine& GetEngine() const { return m_Engine; }

private:
    bool Pass();

    CServerDataEngine& m_Engine;
    const QW::CFunctor<bool()> m_Body;
};
}  // namespace ZEL
