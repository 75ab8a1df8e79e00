#pragma once

#include <map>
#include <string>

#include <log4cpp/Category.hh>

#include "IZelHandler.h"

namespace ZEL
{
class COp;
}

// Stand-in of the firmware image handler: of its operations only the reboot is here, which the
// reset key asks for; the group "ImageUpdate", the image checks and the installation come later.
class CImageUpdate : public ZEL::IZelHandler
{
public:
    static constexpr const char* VERSION_FILE = "/rfs/active/etc/version";
    static constexpr const char* REBOOT_PROGRAM = "/usr/sbin/reboot.sh";

    CImageUpdate(ZEL::CServerDataEngine& engine, const std::string& versionFile);
    ~CImageUpdate() override;
    CImageUpdate(const CImageUpdate&) = delete;
    CImageUpdate& operator=(const CImageUpdate&) = delete;

    // Runs the handler registered for the operation's label.
    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;

    // Restarts the unit through its reboot program, whatever the operation's value.
    void RebootUnit(const ZEL::COp& op);
    void RebootUnit();

private:
    using OpHandler_t = void (CImageUpdate::*)(const ZEL::COp&);

    [[maybe_unused]] ZEL::CServerDataEngine& m_Engine;
    std::map<std::string, OpHandler_t> m_OpTable;
    log4cpp::Category& m_Log;
    std::string m_VersionFile;
};
