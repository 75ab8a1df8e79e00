/*
 * Loads the JSON board description once in the constructor and answers queries from the tree kept
 * in memory. The instance queries first pass through IsLoaded, so after a failed load they return
 * false, 0 or the bare tree instead of looking up nodes. Board queries go by position under
 * "Boards", while the unit-wide ones share GetUnitData, which checks the node and the key before
 * it copies the value out.
 */
#include "SystemConfig.h"

#include <log4cpp/Category.hh>

#include <cerrno>
#include <cstdlib>
#include <iostream>

namespace
{
constexpr char UNIT_NODE[] = "Unit";

// The location of a board entry's key: a decimal number, anything else is no location.
SystemConfig::Location_e LocationOfKey(const std::string& key)
{
    // strtol reports an out-of-range number through errno and never resets it, so an older error
    // would otherwise be taken for one of this key.
    errno = 0;
    const long value = std::strtol(key.c_str(), nullptr, 10);
    // The upper bound matters where long has 64 bits, because the enum holds an int32_t. A key
    // without digits gives 0, which is LOCATION_UNKNOWN. A key "3" passes as a value without an
    // enumerator, and GetLocationName turns it into "Unknown".
    if (errno != 0 || value < 0 || value > INT32_MAX)
        return SystemConfig::LOCATION_UNKNOWN;
    return static_cast<SystemConfig::Location_e>(value);
}
}  // namespace

SystemConfig::SystemConfig() : m_Log(log4cpp::Category::getInstance("kvz.SystemConfig"))
{
    m_Loaded = m_Config.DeserializeFile(SYSTEM_CONFIG_FILE);
}

bool SystemConfig::IsLoaded() const
{
    // Logged at each query after a failed load, not only once at start, since the constructor
    // itself logs nothing.
    if (!m_Loaded)
        m_Log.debug("Deserialize config file failed");
    return m_Loaded;
}

size_t SystemConfig::GetBoardCount() const
{
    if (!IsLoaded())
        return 0;
    return m_Config[BOARDS_NODE].Length();
}

bool SystemConfig::GetHwInfoAtIndex(unsigned index, Hardware_t& hw) const
{
    m_Log.debug("%s", __func__);
    if (!IsLoaded())
        return false;
    // The node is tested before its length is asked for. With two boards, index 1 is the last one
    // accepted; on failure hw stays untouched.
    if (!m_Config.KeyExists(BOARDS_NODE) || index >= m_Config[BOARDS_NODE].Length())
    {
        m_Log.debug("Either index:%u out of range or no boards in SYSTEM_CONFIG_FILE.", index);
        return false;
    }
    const ZEL::CParam& boards = m_Config[BOARDS_NODE];
    // The entry's key is not part of "BoardInfo"; it is fetched by position because it carries the
    // board's location.
    const std::string key = boards.GetKey(index);
    const ZEL::CParam& info = boards[size_t{index}]["BoardInfo"];
    hw.assembly = info["Assembly"].ToString("");
    hw.bcs = info["BCS"].ToString("");
    hw.board = info["Board"].ToString("");
    hw.pi = info["PI"].ToString("");
    hw.rev = info["Rev"].ToString("");
    hw.run = info["Run"].ToString("");
    hw.serial = info["Serial"].ToString("");
    hw.location = GetLocationName(LocationOfKey(key));
    m_Log.debug("%s done.", __func__);
    return true;
}

// Writes to out only on success, so a caller's earlier value survives a missing file, node or key.
// Unlike the board queries, it logs a missing node or key as an error.
bool SystemConfig::GetUnitData(const std::string& key, ZEL::CParam& out) const
{
    m_Log.debug("%s", __func__);
    if (!IsLoaded())
        return false;
    if (!m_Config.KeyExists(UNIT_NODE))
    {
        m_Log.error("%s: unit node missing from SYSTEM_CONFIG_FILE.", __func__);
        return false;
    }
    const ZEL::CParam& unit = m_Config[UNIT_NODE];
    if (!unit.KeyExists(key))
    {
        m_Log.error("%s: %s missing from unit node. Validate SYSTEM_CONFIG_FILE.", __func__, key.c_str());
        return false;
    }
    out.Assign(unit[key]);
    return true;
}

bool SystemConfig::GetUnitText(const std::string& key, std::string& out) const
{
    // Read into a local first, so that out keeps its text when the lookup fails.
    ZEL::CParam value;
    if (!GetUnitData(key, value))
        return false;
    out = value.ToString("");
    return true;
}

bool SystemConfig::GetUnitSerial(std::string& serial) const
{
    m_Log.debug("%s", __func__);
    return GetUnitText("UnitSerial", serial);
}

bool SystemConfig::GetProductId(std::string& productId) const
{
    m_Log.debug("%s", __func__);
    return GetUnitText("ProductID", productId);
}

bool SystemConfig::GetUndetectableOptions(ZEL::CParam& options) const
{
    m_Log.debug("%s", __func__);
    return GetUnitData("Options", options);
}

bool SystemConfig::GetMacAddresses(MacAddresses_t& out) const
{
    m_Log.debug("%s", __func__);
    if (!IsLoaded())
        return false;
    if (!m_Config.KeyExists(BOARDS_NODE))
    {
        m_Log.debug("%s Key %s dosn't exsit.", __func__, BOARDS_NODE);
        return false;
    }
    const ZEL::CParam& boards = m_Config[BOARDS_NODE];
    if (boards.Length() == 0)
    {
        m_Log.debug("%s Key %s length should not be zero.", __func__, BOARDS_NODE);
        return false;
    }
    // Only the first entry in file order is consulted, whatever its location key says.
    const ZEL::CParam& first = boards[size_t{0}];
    if (!first.KeyExists("Configuration"))
    {
        m_Log.debug("Cannot find MAC configurations in SYSTEM_CONFIG_FILE.");
        return false;
    }
    const ZEL::CParam& configuration = first["Configuration"];
    if (!out.port1.Set(configuration["MAC"].ToString("")))
    {
        m_Log.debug("Invalid MAC address for Port 1.");
        return false;
    }
    // By now port1 has already been written, so the pair in out may be used only when the method
    // returns true.
    if (!out.port2.Set(configuration["MAC1"].ToString("")))
    {
        m_Log.debug("Invalid MAC address for Port 2.");
        return false;
    }
    m_Log.debug("%s done.", __func__);
    return true;
}

ZEL::CParam SystemConfig::GetHwInfo() const
{
    // Without a loaded file there is no "Boards" node to look up, so the tree itself is returned.
    if (!IsLoaded())
        return m_Config;
    return m_Config[BOARDS_NODE];
}

std::string SystemConfig::GetLocationName(Location_e location)
{
    switch (location)
    {
        case LOCATION_MAIN_BOARD:
            return "Main Board";
        case LOCATION_DAUGHTER_BOARD:
            return "Daughter Board";
        default:
            return "Unknown";
    }
}

// Loads nothing, as the constructor has done that; it checks and logs what was read. A "Boards"
// node without entries still counts as success, because the loop below simply does not run.
bool SystemConfig::Initialize()
{
    if (!IsLoaded())
        return false;
    if (!m_Config.KeyExists(BOARDS_NODE))
    {
        std::cerr << "Config file failed" << std::endl;
        m_Log.error("Config file failed");
        return false;
    }
    const ZEL::CParam& boards = m_Config[BOARDS_NODE];
    m_Log.debug("m_Config[BOARDS_NODE].Length() %zu", boards.Length());
    for (size_t i = 0; i < boards.Length(); ++i)
    {
        const std::string key = boards.GetKey(i);
        const ZEL::CParam& info = boards[i]["BoardInfo"];
        const std::string board = info["Board"].ToString("");
        const std::string assembly = info["Assembly"].ToString("");
        m_Log.debug("boardIndex %i", static_cast<int>(i));
        m_Log.debug("locStr %s", key.c_str());
        m_Log.debug("boardname %s", board.c_str());
        m_Log.debug("assembly %s", assembly.c_str());
        m_Log.debug("boardName %s assembly %s  rev %s pi %s", board.c_str(), assembly.c_str(),
                    info["Rev"].ToString("").c_str(), info["PI"].ToString("").c_str());
    }
    m_Log.debug("%s done", __func__);
    return true;
}
