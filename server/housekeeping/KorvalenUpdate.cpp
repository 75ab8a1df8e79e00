/*
 * Wraps PerformUpdate in published progress: the completion code is reset before the work, and the
 * final code goes out before the done stage, so it is already there when that stage appears.
 */
#include "KorvalenUpdate.h"

KorvalenUpdate::KorvalenUpdate(ZEL::CServerDataEngine& engine)
    : CImageUpdate(engine, VERSION_FILE), m_Log(log4cpp::Category::getInstance("KorvalenUpdate"))
{
}

KorvalenUpdate::~KorvalenUpdate()
{
    // Called here because m_Log and the UpdateUnit override no longer exist once the base
    // destructor runs.
    StopWork();
}

uint32_t KorvalenUpdate::UpdateUnit()
{
    m_Log.debug("%s()", "UpdateUnit");
    PublishStage(UPDATE_STAGE_START);
    PublishCompletionCode(COMPLETION_NONE);
    const uint32_t code = PerformUpdate();
    PublishCompletionCode(code);
    PublishStage(UPDATE_STAGE_DONE);
    return code;
}
