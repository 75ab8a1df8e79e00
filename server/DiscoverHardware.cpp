#include "DiscoverHardware.h"

#include "CommonInterface.h"
#include "ProductConstants.h"
#include "UnitInfo.h"

#include "CEnvBlock.h"
#include "CServerDataEngine.h"
#include "CZelFile.h"

#include <log4cpp/Category.hh>

namespace
{
const ZEL::COid UNIT_INST(".0");
}  // namespace

DiscoverHardware::DiscoverHardware(ZEL::CServerDataEngine& engine)
    : m_Engine(engine), m_Log(log4cpp::Category::getInstance("kvz.DiscoverHardware"))
{
    m_Engine.CreateList("ModelTable", UNIT_INST, this, nullptr, ZEL::CParam(), ZEL::CParam());
    m_Engine.CreateList("HardwareTable", UNIT_INST, this, nullptr, ZEL::CParam(), ZEL::CParam());
    m_Engine.CreateGroup("Unit", UNIT_INST, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    Initialize();
}

DiscoverHardware::~DiscoverHardware()
{
    m_Engine.UnregisterHandler(this);
}

void DiscoverHardware::Initialize()
{
    SetUnitSerial();
    UpdateHardwareTable();
    UpdateModelTable();
    SetUnitComplianceStatus();  // reads the hardware table filled above
}

void DiscoverHardware::DiscoverOptionCards() {}

std::string DiscoverHardware::GetSoftwareProductId() const
{
    return QW::CEnvBlock(VERSION_FILE).GetValue("productId", "");
}

std::string DiscoverHardware::GetUnitModel() const
{
    const std::string productId = GetSoftwareProductId();
    if (productId.empty() || productId == PRODUCT_ID_LITE)
        return MODEL_KTRV4;
    return productId;
}

void DiscoverHardware::SetUnitSerial()
{
    std::string serial;
    if (!m_SystemConfig.GetUnitSerial(serial))
    {
        m_Log.debug("%s Get unit seriral number failed", __func__);
        return;
    }
    m_Engine.UpdateVar("unitSerialNumber", UNIT_INST, serial, false, ZEL::CParam(ZEL::CParam::PT_NULL), true);
}

void DiscoverHardware::UpdateHardwareTable()
{
    const size_t count = m_SystemConfig.GetBoardCount();
    for (size_t i = 0; i < count; ++i)
    {
        SystemConfig::Hardware_t hw;
        if (!m_SystemConfig.GetHwInfoAtIndex(static_cast<unsigned>(i), hw))
            continue;  // its row number stays free
        ZEL::CParam row(ZEL::CParam::PT_OBJECT);
        row["hardwareAssembly"] = hw.assembly;
        row["hardwareBcs"] = hw.bcs;
        row["hardwareName"] = hw.board;
        row["hardwarePI"] = hw.pi;
        row["hardwareRev"] = hw.rev;
        row["hardwareRun"] = hw.run;
        row["hardwareSerial"] = hw.serial;
        row["hardwareLocation"] = hw.location;
        m_Log.debug("%s: Adding new hardware %s into HardwareTable", __func__, hw.board.c_str());
        m_Engine.InsertRow("HardwareTable", UNIT_INST, ZEL::COid(uint64_t{i + 1}), row, ZEL::CParam(),
                           ZEL::CParam());
    }
}

void DiscoverHardware::UpdateModelTable()
{
    const ZEL::CZelFile file(MODELS_FILE);  // a missing or malformed file is logged where it is read
    const ZEL::CParam& modules = file.Body()["Modules"];
    if (file.IsLoaded() && !file.Body().KeyExists("Modules"))
        m_Log.warn("%s: %s holds no Modules, the model table stays empty", __func__, MODELS_FILE);
    const size_t count = m_SystemConfig.GetBoardCount();
    for (size_t i = 0; i < count; ++i)
    {
        SystemConfig::Hardware_t hw;
        if (!m_SystemConfig.GetHwInfoAtIndex(static_cast<unsigned>(i), hw))
            continue;
        for (size_t m = 0; m < modules.Length(); ++m)
        {
            const ZEL::CParam& module = modules[m];
            if (module["HardwareId"].ToString("") != hw.board)
                continue;
            ZEL::CParam row(ZEL::CParam::PT_OBJECT);
            row["modelId"] = module["Key"].ToString("");
            row["modelName"] = module["Model"].ToString("");
            row["modelType"] = module["Description"].ToString("");
            m_Log.debug("%s: Adding new model %s into ModelTable", __func__,
                        module["Key"].ToString("").c_str());
            // Two modules of one board name the same row: the later one's columns stay.
            m_Engine.InsertRow("ModelTable", UNIT_INST, ZEL::COid(uint64_t{i + 1}), row, ZEL::CParam(),
                               ZEL::CParam());
        }
    }
}

void DiscoverHardware::SetUnitComplianceStatus()
{
    const std::string softwarePid = GetSoftwareProductId();

    // Without the unit's own record the software's product id stands in, so only the board can fail.
    std::string unitPid = softwarePid;
    ZEL::CParam unitInfo;
    if (unitInfo.DeserializeFile(UNIT_INFO_FILE) && unitInfo.KeyExists("Unit"))
        unitPid = unitInfo["Unit"]["ProductID"].ToString("");

    const std::string boardId =
        m_Engine.GetVar(DB_AUTH_USER, "hardwareName", ZEL::COid(uint64_t{1}), true).Val().ToString("");

    const bool productOk = CommonInterface::IsProductIdMatch(softwarePid, unitPid);
    const bool boardOk = CommonInterface::IsHardwareBoardIdMatch(boardId, softwarePid);
    UnitCompliance_e status = UNIT_PRODUCT_MISMATCH;
    if (productOk)
        status = boardOk ? UNIT_COMPLIANT : UNIT_BOARD_MISMATCH;
    m_Log.debug("%s: software %s unit %s board %s: status %u", __func__, softwarePid.c_str(), unitPid.c_str(),
                boardId.c_str(), static_cast<unsigned>(status));
    m_Engine.UpdateVar("unitComplianceStatus", UNIT_INST, std::to_string(status), false,
                       ZEL::CParam(ZEL::CParam::PT_NULL), true);
}
