#pragma once

#include <cstdint>

// The base of a firmware update: the installer reports how far it is with Progress(done, total)
// and keeps the stage it is in; the derived handler publishes both. The four values let it
// publish only what changed since it last did.
class CUpdate
{
public:
    enum UpdateStages_e : uint32_t
    {
        UPDATE_STAGE_START = 0,
        UPDATE_STAGE_INSTALL = 1,
        UPDATE_STAGE_VERIFY = 2,
        UPDATE_STAGE_DONE = 3,
    };

    CUpdate();
    virtual ~CUpdate();
    CUpdate(const CUpdate&) = delete;
    CUpdate& operator=(const CUpdate&) = delete;

    // Called by the installer at each step; `done` of `total`.
    virtual void Progress(unsigned done, unsigned total) = 0;

protected:
    // No value has been published when a handler starts, so the first report of each is.
    static constexpr uint32_t kNothingPublished = UINT32_MAX;

    uint32_t m_Percent = 0;
    uint32_t m_PublishedPercent = kNothingPublished;
    uint32_t m_Stage = UPDATE_STAGE_START;
    uint32_t m_PublishedStage = kNothingPublished;
};
