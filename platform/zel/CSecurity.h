#pragma once

#include <string>

#include "IZelHandler.h"

namespace ZEL
{
class CServerDataEngine;

// The management API's credentials: the bearer token in "/var/config/zel/api-token" (made with
// random content and mode 0600 when missing), whose place it publishes in securityTokenFile of
// the group "Security" at ".0" (the token itself never enters the data model). The access rules
// are the schema's: secret variables are write-only and status variables read-only for clients,
// and a variable with a write role takes writes only from a requester holding that role. Every
// holder of the token acts as the unit's administrator; no other requester holds a role.
class CSecurity : public IZelHandler
{
public:
    explicit CSecurity(CServerDataEngine& engine);
    ~CSecurity() override;
    CSecurity(const CSecurity&) = delete;
    CSecurity& operator=(const CSecurity&) = delete;

    // Whether the requester of a transaction holds the role (CSchema::ROLE_ADMINISTRATOR).
    static bool HasRole(const std::string& requester, const std::string& role);

    // True when a token is in place.
    bool HasToken() const { return m_HasToken; }

private:
    CServerDataEngine& m_Engine;
    bool m_HasToken = false;
};
}  // namespace ZEL
