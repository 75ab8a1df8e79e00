#pragma once

#include <log4cpp/Category.hh>

#include "CImageUpdate.h"

// Stand-in of the unit's firmware-update handler: a CImageUpdate on the running image's version
// file; the installation it adds comes later.
class KorvalenUpdate : public CImageUpdate
{
public:
    explicit KorvalenUpdate(ZEL::CServerDataEngine& engine);
    ~KorvalenUpdate() override;
    KorvalenUpdate(const KorvalenUpdate&) = delete;
    KorvalenUpdate& operator=(const KorvalenUpdate&) = delete;

private:
    log4cpp::Category& m_Log;
};
