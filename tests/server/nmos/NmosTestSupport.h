#pragma once

// The NMOS controller on a private board root: a data-model server on the checkout's schema
// (with declarations a test adds), the IP channel registers on a recording store, and a probe
// that opens the controller's records and library object to the test.

#include "IpFpgaHal.h"
#include "NmosSubsystemController.h"
#include "RecordingMemAdapter.h"

#include "CSchedule.h"
#include "CServerOpts.h"
#include "CZelServer.h"
#include "NmosLog.h"
#include "Path.h"

#include "../../support/ServerOptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace NmosTest
{
class ControllerProbe : public NmosSubsystemController
{
public:
    using NmosSubsystemController::NmosSubsystemController;
    using NmosSubsystemController::m_AncReceivers;
    using NmosSubsystemController::m_AncSenders;
    using NmosSubsystemController::m_AudioReceivers;
    using NmosSubsystemController::m_AudioSenders;
    using NmosSubsystemController::m_Device;
    using NmosSubsystemController::m_Is11Inputs;
    using NmosSubsystemController::m_Is11Outputs;
    using NmosSubsystemController::m_NmosConfigurator;
    using NmosSubsystemController::m_ResourceMutex;
    using NmosSubsystemController::m_VideoReceivers;
    using NmosSubsystemController::m_VideoSenders;
};

class ControllerFixture : public ::testing::Test
{
protected:
    // Declarations of the test's own, beside the checkout's schema (empty: none).
    virtual std::string ExtraSchema() const { return ""; }
    // Changes the test makes to its copy of the checkout's schema folder.
    virtual void EditSchema(const std::string& dir) const { (void)dir; }

    void SetUp() override
    {
        std::filesystem::create_directories(m_Root("/var/log/server"));
        m_SchemaDir = m_Root.Folder() + "-schema";
        std::filesystem::create_directories(m_SchemaDir);
        for (const auto& file : std::filesystem::directory_iterator(std::string(KORVALEN_SOURCE_DIR) + "/schema"))
        {
            if (file.path().extension() == ".json")
                std::filesystem::copy_file(file.path(), m_SchemaDir + "/" + file.path().filename().string());
        }
        if (!ExtraSchema().empty())
            std::ofstream(m_SchemaDir + "/zz-test.json") << ExtraSchema();
        EditSchema(m_SchemaDir);
        m_Opts = TestSupport::MakeServerOpts({"test", "--root", m_Root.Folder(), "--schema", m_SchemaDir});
        ASSERT_TRUE(m_Opts->IsValid()) << m_Opts->GetError();
        m_Server = std::make_unique<ZEL::CZelServer>(*m_Opts);
        m_Store.ClearRecord();
        m_Controller = std::make_unique<ControllerProbe>(*m_Server, m_Schedule, m_Hal);
    }

    void TearDown() override
    {
        m_Controller.reset();
        m_Server.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_SchemaDir, ec);
    }

    Nmos::NmosConfigurator& Library() { return m_Controller->m_NmosConfigurator; }

    std::string LogText() const
    {
        std::ifstream in(m_Root(Nmos::NmosLog::LOG_FILE), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    QW::Path::CScopedRoot m_Root;
    std::string m_SchemaDir;
    std::unique_ptr<ZEL::CServerOpts> m_Opts;
    std::unique_ptr<ZEL::CZelServer> m_Server;
    RecordingMemAdapter m_Store;
    IpFpgaHal m_Hal{m_Store};
    QW::CSchedule m_Schedule;
    std::unique_ptr<ControllerProbe> m_Controller;
};
}  // namespace NmosTest
