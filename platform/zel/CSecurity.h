#pragma once

#include "IZelHandler.h"

namespace ZEL
{
class CServerDataEngine;

// The management API's credentials: the bearer token in "/var/config/zel/api-token" (made with
// random content and mode 0600 when missing), whose place it publishes in securityTokenFile of
// the group "Security" at ".0" (the token itself never enters the data model). The access rules
// are the schema's: secret variables are write-only and status variables read-only for clients;
// every holder of the token acts as the unit's administrator.
class CSecurity : public IZelHandler
{
public:
    explicit CSecurity(CServerDataEngine& engine);
    ~CSecurity() override;
    CSecurity(const CSecurity&) = delete;
    CSecurity& operator=(const CSecurity&) = delete;

    // True when a token is in place.
    bool HasToken() const { return m_HasToken; }

private:
    CServerDataEngine& m_Engine;
    bool m_HasToken = false;
};
}  // namespace ZEL
