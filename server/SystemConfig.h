#pragma once

#include "CMacAddress.h"
#include "CParam.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace log4cpp
{
class Category;
}

// The board description of the unit: its boards with their identification, the MAC addresses of
// the network ports and the unit-wide data. Read once, when the object is made; never written.
class SystemConfig
{
public:
    static constexpr char SYSTEM_CONFIG_FILE[] = "/tmp/systemconfig.json";
    static constexpr char BOARDS_NODE[] = "Boards";

    // A board's place in the unit, the key of its entry under "Boards".
    enum Location_e : int32_t
    {
        LOCATION_UNKNOWN = 0,
        LOCATION_MAIN_BOARD = 1,
        LOCATION_DAUGHTER_BOARD = 2,
    };

    // One board.
    struct Hardware_t
    {
        std::string assembly;
        std::string bcs;
        std::string board;  // the hardware board id, "0614" for example
        std::string pi;
        std::string rev;
        std::string run;
        std::string serial;
        std::string location;  // the location name of the entry's key
    };

    struct MacAddresses_t
    {
        QW::CMacAddress port1;
        QW::CMacAddress port2;
    };

    SystemConfig();

    // Entries under "Boards"; 0 when the file was not read.
    size_t GetBoardCount() const;
    // The board of entry number index, in file order.
    bool GetHwInfoAtIndex(unsigned index, Hardware_t& hw) const;
    // A copy of "Unit"/key.
    bool GetUnitData(const std::string& key, ZEL::CParam& out) const;
    bool GetUnitSerial(std::string& serial) const;
    bool GetProductId(std::string& productId) const;
    bool GetUndetectableOptions(ZEL::CParam& options) const;
    // The two port addresses of the first board; true when both are valid MAC texts.
    bool GetMacAddresses(MacAddresses_t& out) const;
    // A copy of the "Boards" node (null when the file was not read).
    ZEL::CParam GetHwInfo() const;

    static std::string GetLocationName(Location_e location);

    // Logs every board; true when the file was read and has "Boards".
    bool Initialize();

private:
    bool IsLoaded() const;
    // "Unit"/key as text.
    bool GetUnitText(const std::string& key, std::string& out) const;

    ZEL::CParam m_Config;
    log4cpp::Category& m_Log;
    bool m_Loaded = false;
};
