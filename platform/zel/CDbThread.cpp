#include "CDbThread.h"

#include "CServerDataEngine.h"

namespace ZEL
{
CDbThread::CDbThread(CServerDataEngine& engine, const QW::CFunctor<bool()>& body, int priority)
    : QW::CThread(QW::CFunctor<bool()>(this, &CDbThread::Pass), "ZelDbThread", priority, QW::CThread::GetPolicy()),
      m_Engine(engine),
      m_Body(body)
{
}

CDbThread::~CDbThread()
{
    Cancel();
}

bool CDbThread::Pass()
{
    // The attachment is per thread and counted; the first pass of each new thread takes it.
    if (!m_Engine.IsThreadAttached())
    {
        m_Engine.AttachThread();
    }
    return m_Body();
}
}  // namespace ZEL
