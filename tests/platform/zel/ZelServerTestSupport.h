#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CServerOpts.h"
#include "CZelServer.h"
#include "Path.h"
#include "../../support/ServerOptions.h"

namespace ZelTest
{
// A ZEL server on a private board root, built from the command line korvalen-server would get.
class CServerFixture : public ::testing::Test
{
protected:
    QW::Path::CScopedRoot m_Root;
    std::unique_ptr<ZEL::CServerOpts> m_Opts;
    std::unique_ptr<ZEL::CZelServer> m_Server;

    void TearDown() override { m_Server.reset(); }

    // Writes a board file (under the root), making its folders.
    void WriteBoardFile(const std::string& boardPath, const std::string& text)
    {
        const std::filesystem::path path = QW::Path::Resolve(boardPath);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    ZEL::CZelServer& Build(const std::string& schemaDir = std::string(KORVALEN_SOURCE_DIR) + "/schema",
                           const std::string& listen = "127.0.0.1:0")
    {
        m_Opts = TestSupport::MakeServerOpts(
            {"korvalen-server", "--root", m_Root.Folder(), "--schema", schemaDir, "--listen", listen});
        EXPECT_TRUE(m_Opts->IsValid()) << m_Opts->GetError();
        m_Server = std::make_unique<ZEL::CZelServer>(*m_Opts);
        return *m_Server;
    }

    ZEL::CServerDataEngine& Engine() { return m_Server->GetDataEngine(); }

    std::string Value(const std::string& label, const char* inst)
    {
        return Engine().GetVar("zel.server", label, inst).Val().ToString("<none>");
    }
};
}  // namespace ZelTest
