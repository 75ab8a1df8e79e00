/*
 * Checks the adapter address, unit mode and active input reads of CommonInterface against a real
 * ZEL::CServerDataEngine. The fixture gives each test its own board root and an engine built from
 * a schema in the source tree, with the saved file placed under that root. A test first reads
 * while the rows or groups do not exist yet, then creates them, updates variables and reads again,
 * so the order of the steps within a test matters.
 */
#include "CommonInterface.h"

#include "LogCapture.h"

#include "CServerDataEngine.h"
#include "Path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace
{
// The reads of CommonInterface against the data-model engine itself.
class CommonInterfaceEngineTest : public ::testing::Test
{
protected:
    static ZEL::CEngineConfig Config(const std::string& saved)
    {
        ZEL::CEngineConfig config;
        config.schemaPaths = {std::string(KORVALEN_SOURCE_DIR) + "/tests/fixtures/core/commoninterface.json"};
        config.savedPath = saved;
        config.strict = true;
        return config;
    }

    // Inserts the row first and then sets its columns. The test creates the NetworkAdapter list
    // before the first call.
    void AddAdapter(const std::string& row, const std::string& index, const std::string& name,
                    const std::string& mac)
    {
        m_Engine.InsertRow("NetworkAdapter", ".0", row, ZEL::CParam(ZEL::CParam::PT_OBJECT));
        m_Engine.UpdateVar("networkadapterIndex", row, index);
        m_Engine.UpdateVar("networkadapterName", row, name);
        m_Engine.UpdateVar("networkadapterMacAddress", row, mac);
    }

    // Members are built in the order they are declared, and the engine's config calls m_Root for
    // the saved path, so the root has to stay ahead of the engine.
    QW::Path::CScopedRoot m_Root;
    ZEL::CServerDataEngine m_Engine{Config(m_Root("/saved.json"))};
    LogCapture m_Log{"test.commoninterface.engine"};
};

TEST_F(CommonInterfaceEngineTest, MacAddressOfTheRowWhoseIndexIsOneBelowTheConnector)
{
    EXPECT_EQ(CommonInterface::GetMacAddress(m_Engine, NetworkConnector_e(2)), "") << "no adapter rows yet";
    m_Engine.CreateList("NetworkAdapter", ".0", nullptr);
    // Rows need not be in index order.
    AddAdapter(".1", "2", "eth2", "02:00:00:00:00:03");
    AddAdapter(".2", "0", "eth0", "02:00:00:00:00:01");
    AddAdapter(".3", "1", "eth1", "aa:bb:cc:dd:ee:ff");
    // Connector 2 looks for index 2 - 1 = 1. That is row .3, so the row number plays no part, and
    // the colons of the address come back as dashes.
    EXPECT_EQ(CommonInterface::GetMacAddress(m_Engine, NetworkConnector_e(2)), "aa-bb-cc-dd-ee-ff");
    EXPECT_EQ(CommonInterface::GetMacAddress(m_Engine, NetworkConnector_e(1)), "02-00-00-00-00-01");
    EXPECT_EQ(CommonInterface::GetMacAddress(m_Engine, NetworkConnector_e(3)), "02-00-00-00-00-03");
    // Connector 4 would need index 3, which no row has.
    EXPECT_EQ(CommonInterface::GetMacAddress(m_Engine, NetworkConnector_e(4)), "");
}

TEST_F(CommonInterfaceEngineTest, UnitModeAndActiveInputFromTheGroups)
{
    for (const char* folder : {"/rfs", "/rfs/active", "/rfs/active/boot"})
    {
        ASSERT_EQ(::mkdir(m_Root(folder).c_str(), 0755), 0);
    }
    // The link dangles, since no image file is made: reading the mode needs only the target's
    // name. It goes with mode 2, so mode 1 set below reads as 0.
    ASSERT_EQ(::symlink("lite_transmit.bit", m_Root("/rfs/active/boot/system.bit").c_str()), 0);

    EXPECT_EQ(CommonInterface::GetUnitMode(m_Engine, m_Log.Category()), 0U) << "no unit group yet";
    m_Engine.CreateGroup("Unit", ".0", nullptr);
    EXPECT_EQ(CommonInterface::GetUnitMode(m_Engine, m_Log.Category()), 2U) << "the default";
    m_Engine.UpdateVar("unitMode", ".0", "1");
    EXPECT_EQ(CommonInterface::GetUnitMode(m_Engine, m_Log.Category()), 0U);

    EXPECT_EQ(CommonInterface::GetActiveInputType(m_Engine), 0U);
    m_Engine.CreateGroup("InputSelection", ZEL::COid(0), nullptr);
    m_Engine.UpdateVar("inputSelectionActive", ZEL::COid(0), "2");
    // The test has not set a secondary selection, so this 3 is a value the new group starts with.
    EXPECT_EQ(CommonInterface::GetActiveInputType(m_Engine), 3U);
    m_Engine.UpdateVar("inputSelectionActive", ZEL::COid(0), "1");
    m_Engine.UpdateVar("inputselectionPrimary", ZEL::COid(0), "2");
    EXPECT_EQ(CommonInterface::GetActiveInputType(m_Engine), 2U);
}
}  // namespace
