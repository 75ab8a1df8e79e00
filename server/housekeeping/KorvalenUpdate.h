#pragma once

#include <log4cpp/Category.hh>

#include "CImageUpdate.h"

// The unit's firmware-update handler: a CImageUpdate on the running image's version file whose
// installation publishes the stage and the completion code around PerformUpdate.
class KorvalenUpdate : public CImageUpdate
{
public:
    explicit KorvalenUpdate(ZEL::CServerDataEngine& engine);
    ~KorvalenUpdate() override;
    KorvalenUpdate(const KorvalenUpdate&) = delete;
    KorvalenUpdate& operator=(const KorvalenUpdate&) = delete;

    uint32_t UpdateUnit() override;

private:
    log4cpp::Category& m_Log;
};
