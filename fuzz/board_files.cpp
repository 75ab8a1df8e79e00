// The board files the server reads at start: the board description, the model table, the unit
// information, the installed software's version file, the feature list and the network settings
// (the saved copy and the factory one). Each part of the input is one file; an empty part leaves
// that file out.

#include "CNetworkSettings.h"
#include "CSchedule.h"
#include "DiscoverFeatures.h"
#include "DiscoverHardware.h"
#include "FuzzServer.h"
#include "SystemConfig.h"
#include "UnitInfo.h"

#include <list>

namespace
{
class CFeatures : public DiscoverFeatures
{
public:
    CFeatures() = default;
};

struct CBoard
{
    FuzzSupport::CServer server{"board_files"};
    QW::CSchedule schedule;
};

const char* const FILES[] = {
    SystemConfig::SYSTEM_CONFIG_FILE,    DiscoverHardware::MODELS_FILE,   UNIT_INFO_FILE,
    DiscoverHardware::VERSION_FILE,      DiscoverFeatures::FEATURES_FILE, ZEL::CNetworkSettings::SAVE_FILE,
    ZEL::CNetworkSettings::FACTORY_FILE,
};
constexpr size_t FILE_COUNT = sizeof FILES / sizeof FILES[0];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CBoard& board = *new CBoard;  // never destroyed, as in api_session
    const auto parts = FuzzSupport::Parts(data, size, FILE_COUNT);
    for (size_t i = 0; i < FILE_COUNT; ++i)
    {
        FuzzSupport::PutOrRemove(FILES[i], i < parts.size() ? parts[i] : "");
    }

    SystemConfig config;
    config.Initialize();
    SystemConfig::Hardware_t hw;
    for (unsigned i = 0; i <= config.GetBoardCount(); ++i)
    {
        FUZZ_CHECK(config.GetHwInfoAtIndex(i, hw) == (i < config.GetBoardCount()));
    }
    std::string text;
    config.GetUnitSerial(text);
    config.GetProductId(text);
    ZEL::CParam param;
    config.GetUndetectableOptions(param);
    config.GetUnitData("UnitSerial", param);
    SystemConfig::MacAddresses_t macs;
    if (config.GetMacAddresses(macs))
    {
        FUZZ_CHECK(macs.port1.IsValid() && macs.port2.IsValid());
    }

    {
        DiscoverHardware hardware(board.server.Get().GetDataEngine());
        hardware.GetUnitModel();
    }

    CFeatures features;
    features.Init();
    for (unsigned f = 0; f <= DiscoverFeatures::FEATURE_COUNT; ++f)
    {
        features.IsFeatureSupported(static_cast<DiscoverFeatures::Feature_e>(f));
    }

    // Adapters that no machine has: the settings are read, nothing is applied to a real one.
    ZEL::CNetworkSettings network(board.server.Get(), board.schedule, QW::CIpAddress("192.0.2.10"),
                                  {"kvfuzz0", "kvfuzz1"}, {});
    return 0;
}
